// The AC-link of the Intel, AMD, nVidia and SiS controllers. The codecs' registers have a port range of their own, and
// a semaphore keeps the modem's driver and the audio driver apart.
#pragma once

#include "hardware/ac97/list_engine.h"

struct IchState : ListEngineState {
    /// An audio controller shares the link.
    bool audioPresent;
    /// The nForce loses writes to one register while the audio side is down; this is the value held back, or 0.
    uint16_t pendingCodec74;
};

inline IchState& Ich(HwContext& hw)
{
    return hw.backEnd.As<IchState>();
}

namespace IchControl {
constexpr uint32_t LINK_RUNNING = Bit(1), WARM_RESET = Bit(2), LINK_SHUT_OFF = Bit(3);
}

namespace IchStatus {
constexpr uint32_t GPIO_CHANGED = Bit(0), RX_INTERRUPT = Bit(1), TX_INTERRUPT = Bit(2);
constexpr uint32_t PRIMARY_READY = Bit(8), SECONDARY_READY = Bit(9);
constexpr uint32_t PRIMARY_RESUMED = Bit(10), SECONDARY_RESUMED = Bit(11);
constexpr uint32_t READ_TIMED_OUT = Bit(15), AUDIO_DOWN = Bit(16), MODEM_DOWN = Bit(17);
} // namespace IchStatus

inline auto IchGlobalControl(HwContext& hw)
{
    return PortBank(hw.ioBase)[Register32{0x3C}];
}

inline auto IchGlobalStatus(HwContext& hw)
{
    return PortBank(hw.ioBase)[Register32{0x40}];
}

/// Stores the operations on the codec's registers and pins.
void IchLinkInstallOps(HwContext& hw);

void IchResetLink(HwContext& hw);
/// False when no modem codec answers.
bool IchSelectCodec(HwContext& hw);
bool IntelAudioPresent(HwContext& hw);

void NvidiaFlushHeldWrite(HwContext& hw);

/// Whether this nForce is one whose line pins follow the audio function's copy of them.
bool NvidiaMirrorsGpio(HwContext& hw);
/// Writes the pins into both codec banks and into the audio function's copy.
void NvidiaWriteGpioMirrored(HwContext& hw, uint16_t value);

/// Tells the SiS's audio driver whether the modem needs the link; answers whether the audio side does.
bool SisSetLinkSemaphore(HwContext& hw, bool inUse);

/// Writes the secondary codec's GPIO register through the nForce's audio function, even while that is powered down
/// or has no resources.
void NvidiaWriteAudioRegister(uint16_t value);
