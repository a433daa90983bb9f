// The operations through which the shell and the common sample service reach a bus back-end and its line-interface
// chip. Selection fills every slot that is not marked "may be null" with a harmless default.
#pragma once

#include "base/status.h"

#include <optional>

struct HwContext;

/// The bits of HwOps::interruptCheck's answer. An interrupt that needs service is claimed unless only disclaimed.
constexpr uint32_t INTERRUPT_NEEDS_SERVICE = Bit(0);
constexpr uint32_t INTERRUPT_DISCLAIMED = Bit(30);
constexpr uint32_t INTERRUPT_CLAIMED = Bit(31);

enum class PowerLevel { D0, D1, D2, D3 };

/// Where in the transmit ring a block belongs; nowhere while the lead is being cut, and the block is thrown away.
using TxOffset = std::optional<uint32_t>;

struct HwOps {
    // The bus back-end.
    /// At a full open. False fails the open, and must leave nothing for `shutdown` to release.
    bool (*init)(HwContext&);
    void (*shutdown)(HwContext&);
    void (*startDma)(HwContext&);
    void (*stopDma)(HwContext&);
    /// At passive level, as are the four above. False when the hardware did not come back to D0; going down to D1-D3
    /// cannot fail.
    bool (*setPowerState)(HwContext&, PowerLevel);
    /// Every 10 ms, under the core lock.
    void (*watchdog)(HwContext&, int32_t msSinceService);
    uint32_t (*interruptCheck)(HwContext&);
    void (*interruptEnd)(HwContext&);

    // The sample rings. Positions and offsets count bytes of 16-bit samples.
    /// True while there may be more to do.
    bool (*serviceSampleBlocks)(HwContext&);
    uint32_t (*getRxDmaPosition)(HwContext&);
    uint32_t (*getTxDmaPosition)(HwContext&);
    void (*processSampleBlock)(HwContext&, uint32_t rxOffset, TxOffset);
    void (*clearTxBlocks)(HwContext&, uint32_t firstBlock, uint32_t count);
    /// True when the rings had to be restarted.
    bool (*checkDmaSync)(HwContext&);

    // Pulse dialling by the host.
    void (*setRelays)(HwContext&, uint32_t value);
    void (*resetDmaDescriptors)(HwContext&);
    void (*rebuildDmaRing)(HwContext&);
    uint32_t (*markPosition)(HwContext&);
    /// In microseconds.
    uint32_t (*elapsedSinceMark)(HwContext&, uint32_t mark);
    /// Keeps a transport without DMA fed while the rings are not serviced.
    void (*feedWhilePulsing)(HwContext&);

    // The line.
    void (*hookSwitchOff)(HwContext&); ///< goes off hook
    void (*hookSwitchOn)(HwContext&);  ///< goes on hook
    /// Non-zero while the line rings.
    uint8_t (*lineStatus)(HwContext&);
    /// The loop current in mA, negative for nothing to report. May be null.
    int32_t (*offHookPoll)(HwContext&);
    void (*selectLinePath)(HwContext&, uint8_t speaker, uint32_t level);
    void (*callerIdCircuitOn)(HwContext&);
    void (*callerIdCircuitOff)(HwContext&);
    bool (*configureCountry)(HwContext&, uint32_t country);
    void (*setDaaMode)(HwContext&, uint32_t mode);
    /// Sees every status record before it is acted on.
    void (*notifyStatus)(HwContext&, StatusRecord&);

    // Registers. Each of these may be null.
    uint16_t (*readCodecRegister)(HwContext&, uint32_t number);
    void (*writeCodecRegister)(HwContext&, uint32_t number, uint16_t value);
    uint16_t (*readGpio)(HwContext&);
    void (*writeGpio)(HwContext&, uint16_t value);
    bool (*waitGpio)(HwContext&, uint16_t value);
    void (*dumpRegisters)(HwContext&);
    void (*pokeRegister)(HwContext&, uint32_t code);

    // The chip set, which only its back-end calls. Null until a chip set is bound.
    bool (*chipInit)(HwContext&);
    void (*chipShutdown)(HwContext&);
    bool (*chipIdentify)(HwContext&);
    /// OFF_HOOK or ON_HOOK.
    void (*chipHookSwitch)(HwContext&, int32_t state);
    bool (*chipPower)(HwContext&, PowerLevel);
    void (*chipSetRelays)(HwContext&, uint32_t value);
    uint8_t (*chipLineStatus)(HwContext&);
    void (*chipHandleMessage)(HwContext&, StatusRecord&);
    void (*chipExtra)(HwContext&);
    void (*codecLinePath)(HwContext&, uint8_t speaker, uint32_t level);
};

/// Fits any slot: does nothing, and answers zero or false.
template <typename Result, typename... Arguments>
Result HwNoOp(HwContext&, Arguments...)
{
    return Result();
}

/// Fits a slot whose work a chip does not need.
template <typename... Arguments>
bool HwSucceed(HwContext&, Arguments...)
{
    return true;
}
