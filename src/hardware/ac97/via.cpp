// The VIA 3068 controller: looping scatter-gather tables, and a link that is controlled in configuration space.
#include "hardware/ac97/family.h"
#include "hardware/sample_service.h"
#include "hardware/status_handler.h"

namespace {

struct ViaState : Ac97State {
    uint32_t desyncCount;
    /// The engines were stopped for being out of step, and the watchdog is to start them.
    bool restartPending;
};

struct TableEntry {
    uint32_t address, control;
};
constexpr BitField BYTE_COUNT{0, 24};
constexpr uint32_t REPORT_BLOCK = Bit(30), END_OF_LIST = Bit(31);

constexpr RingLayout RINGS = {.bufferBytes = 4096, .rxRing = 2048, .txRing = 256, .blocks = 16};

struct Engine {
    uint32_t unit, tableOffset;
    uint8_t type;
    uint32_t blockInterrupt, listInterrupt;
};
constexpr Engine RX = {0x50, 128, 0x97, Bit(17), Bit(21)};
constexpr Engine TX = {0x40, 0, 0x96, Bit(16), Bit(20)};

// An engine's registers.
constexpr Register8 STATUS{0x00}, CONTROL{0x01}, TYPE{0x02};
constexpr Register32 TABLE{0x04}, COUNT{0x0C};
constexpr uint32_t BLOCK_DONE = Bit(0), LIST_DONE = Bit(1), TERMINATE = Bit(6), START = Bit(7),
                   TYPE_WITHOUT_REPORTS = 0x94;

constexpr Register32 CODEC_ACCESS{0x80}, INTERRUPT_STATUS{0x84}, GPIO{0x88}, GPIO_INTERRUPTS{0x8C};
constexpr Register8 CODEC_FLAGS{0x83};
constexpr BitField CODEC_INDEX{16, 7}, CODEC_NUMBER{30, 2}, GPIO_EVENTS{16, 16};
constexpr uint32_t CODEC_READ = Bit(23), CODEC_BUSY = Bit(24), PRIMARY_VALID = Bit(25), SECONDARY_VALID = Bit(27);

// In configuration space.
constexpr Register8 LINK_STATUS{0x40}, LINK_CONTROL{0x41}, MODEM_CONTROL{0x44};
constexpr uint32_t PRIMARY_READY = Bit(0), SECONDARY_READY = Bit(2), WARM_RESET = Bit(5), LINK_ENABLED = 0xC0;
constexpr uint32_t SECONDARY_ENABLE = Bit(6), MODEM_ENABLE = Bit(7);

ViaState& Via(HwContext& hw)
{
    return hw.backEnd.As<ViaState>();
}

RegisterBank Ports(HwContext& hw, uint32_t unit = 0)
{
    return PortBank(hw.ioBase).Unit(unit);
}

RegisterBank Config(HwContext& hw)
{
    return ConfigBank(hw.controllerConfigAddress);
}

// The link.

bool ViaWaitCodecIdle(HwContext& hw)
{
    return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return !Ports(hw)[CODEC_ACCESS].Has(CODEC_BUSY); });
}

bool SendCommand(HwContext& hw, uint8_t codec, uint32_t number, uint32_t command)
{
    if (!ViaWaitCodecIdle(hw))
        return false;
    Ports(hw)[CODEC_ACCESS].Write(CODEC_NUMBER.Placed(codec) | CODEC_INDEX.Placed(number) | command);
    return true;
}

bool ViaWaitCodecValid(HwContext& hw, uint32_t valid)
{
    return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return Ports(hw)[CODEC_ACCESS].Has(valid); });
}

void WriteCodec(HwContext& hw, uint8_t codec, uint32_t number, uint16_t value)
{
    if (SendCommand(hw, codec, number, value))
        ViaWaitCodecIdle(hw);
}

// An answer for another register than the one asked for is not trusted.
uint16_t ReadCodec(HwContext& hw, uint8_t codec, uint32_t number)
{
    const uint32_t valid = codec == 0 ? PRIMARY_VALID : SECONDARY_VALID;
    if (!SendCommand(hw, codec, number, CODEC_READ) || !ViaWaitCodecValid(hw, valid))
        return 0;
    const uint32_t answer = Ports(hw)[CODEC_ACCESS].Read();
    Ports(hw)[CODEC_FLAGS].Write(valid >> 24);
    return CODEC_INDEX.Of(answer) == number ? answer : 0;
}

void ViaWriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    WriteCodec(hw, Via(hw).codecIndex, number, value);
}

uint16_t ViaReadCodec(HwContext& hw, uint32_t number)
{
    return ReadCodec(hw, Via(hw).codecIndex, number);
}

/// The primary codec, whether or not it is the modem.
void ViaWritePrimaryCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    WriteCodec(hw, 0, number, value);
}

uint16_t ViaReadPrimaryCodec(HwContext& hw, uint32_t number)
{
    return ReadCodec(hw, 0, number);
}

void EnableLink(HwContext& hw)
{
    Config(hw)[LINK_CONTROL].Clear(LINK_ENABLED);
    Config(hw)[LINK_CONTROL].Set(LINK_ENABLED);
    HwDelayMs(hw, 500);
}

// A secondary codec that has turned its link off wakes only with a warm reset.
void ViaResetSecondaryLink(HwContext& hw)
{
    constexpr uint16_t MUST_SLEEP_FIRST = 0x4144;
    if (Via(hw).codecIndex != 1 || !CodecRegister(hw, Ac97::MODEM_MISC).Has(Ac97::LINK_OFF))
        return;
    if (ViaReadPrimaryCodec(hw, Ac97::VENDOR_ID_1) == MUST_SLEEP_FIRST) {
        ViaReadPrimaryCodec(hw, Ac97::POWER_DOWN);
        ViaWritePrimaryCodec(hw, Ac97::POWER_DOWN, Ac97::LINK_OFF);
        ViaReadPrimaryCodec(hw, Ac97::POWER_DOWN);
    }
    for (const bool asserted : {true, false}) {
        Config(hw)[LINK_CONTROL].Assign(WARM_RESET, asserted);
        HwDelayMs(hw, 100);
    }
}

bool FindCodec(HwContext& hw)
{
    const auto ready = [&](uint32_t codec) {
        return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return Config(hw)[LINK_STATUS].Has(codec); });
    };
    const auto answers = [&](uint8_t index) {
        Via(hw).codecIndex = index;
        return Ac97HasLine(hw);
    };
    if (!Config(hw)[LINK_STATUS].Has(PRIMARY_READY))
        EnableLink(hw);
    const bool primary = ready(PRIMARY_READY), secondary = ready(SECONDARY_READY);
    if (!primary && !secondary)
        return false;
    Config(hw)[MODEM_CONTROL].Set(MODEM_ENABLE | (secondary ? SECONDARY_ENABLE : 0));
    if (!answers(0) && !answers(1))
        return false;
    CodecRegister(hw, Ac97::MODEM_ID).Write(0);
    ViaResetSecondaryLink(hw);
    return true;
}

// The engines.

void BuildTable(HwContext& hw, const Engine& engine, uint32_t ring, uint32_t control)
{
    const std::span table(reinterpret_cast<TableEntry*>(hw.dmaBuffer.memory + engine.tableOffset), RINGS.blocks);
    for (uint32_t block = 0; block < RINGS.blocks; ++block)
        table[block] = {ring + block * BLOCK_BYTES, control};
    table.back().control |= END_OF_LIST;
}

void ViaBuildTables(HwContext& hw, uint32_t rxEntryBytes)
{
    BuildTable(hw, TX, hw.txRingPhysical, BLOCK_BYTES);
    BuildTable(hw, RX, hw.rxRingPhysical, REPORT_BLOCK | rxEntryBytes);
}

void ViaStartDma(HwContext& hw)
{
    hw.rxIndex = 0;
    Via(hw).desyncCount = 0;
    Via(hw).restartPending = false;
    Ports(hw)[GPIO_INTERRUPTS].Write(0);
    for (const Engine& engine : {RX, TX}) {
        const RegisterBank unit = Ports(hw, engine.unit);
        unit[TABLE].Write(hw.dmaBuffer.physical + engine.tableOffset);
        unit[TYPE].Write(hw.hwOptions & Option::POLLED_RINGS ? TYPE_WITHOUT_REPORTS : engine.type);
        unit[STATUS].Write(BLOCK_DONE | LIST_DONE);
    }
    const InterruptsDisabled disabled;
    for (const Engine& engine : {RX, TX})
        Ports(hw, engine.unit)[CONTROL].Write(START);
}

void ViaStopDma(HwContext& hw)
{
    const InterruptsDisabled disabled;
    for (const Engine& engine : {TX, RX})
        Ports(hw, engine.unit)[CONTROL].Write(TERMINATE);
    HwDelayMs(hw, 10);
    for (const Engine& engine : {TX, RX})
        Ports(hw, engine.unit)[STATUS].Write(BLOCK_DONE | LIST_DONE);
}

void RestartWithEntries(HwContext& hw, uint32_t rxEntryBytes)
{
    ViaStopDma(hw);
    ViaBuildTables(hw, rxEntryBytes);
    ViaStartDma(hw);
}

/// Dial pulses need a receive entry, and so an interrupt, every millisecond.
void ViaShortenRxBlocks(HwContext& hw)
{
    constexpr uint32_t PULSE_ENTRY_BYTES = 8;
    RestartWithEntries(hw, PULSE_ENTRY_BYTES);
}

void ViaRebuildTables(HwContext& hw)
{
    RestartWithEntries(hw, BLOCK_BYTES);
}

// The table register names the entry after the one in use.
uint32_t PositionOf(HwContext& hw, const Engine& engine)
{
    constexpr int ATTEMPTS = 100;
    const RegisterBank unit = Ports(hw, engine.unit);
    uint32_t next, remaining;
    int attempt = 0;
    do {
        next = unit[TABLE].Read();
        remaining = BYTE_COUNT.Of(unit[COUNT].Read());
    } while (next != unit[TABLE].Read() && ++attempt < ATTEMPTS);
    const uint32_t entries = (next - hw.dmaBuffer.physical - engine.tableOffset) / sizeof(TableEntry);
    return entries == 0 || next == 0 ? 0 : entries * BLOCK_BYTES - remaining;
}

uint32_t ViaGetRxDmaPosition(HwContext& hw)
{
    return PositionOf(hw, RX);
}

uint32_t ViaGetTxDmaPosition(HwContext& hw)
{
    return PositionOf(hw, TX);
}

uint16_t ViaReadGpio(HwContext& hw)
{
    return Ports(hw)[GPIO].Read();
}

void ViaWriteGpio(HwContext& hw, uint16_t value)
{
    Ports(hw)[GPIO].Write(value);
}

uint32_t ViaCheckInterrupt(HwContext& hw)
{
    const uint32_t status = Ports(hw)[INTERRUPT_STATUS].Read();
    if (status == DEVICE_GONE)
        return 0;
    bool ours = false;
    for (const Engine& engine : {RX, TX}) {
        if (status & engine.blockInterrupt)
            Ports(hw, engine.unit)[STATUS].Write(BLOCK_DONE);
        if (status & engine.listInterrupt)
            Ports(hw, engine.unit)[STATUS].Write(LIST_DONE);
        ours |= (status & (engine.blockInterrupt | engine.listInterrupt)) != 0;
    }
    if (const uint32_t gpio = Ports(hw)[GPIO].Read(); GPIO_EVENTS.Of(gpio) != 0) {
        Ports(hw)[GPIO].Write(gpio);
        ours = true;
    }
    return ours ? INTERRUPT_NEEDS_SERVICE : 0;
}

bool ViaCheckDmaSync(HwContext& hw)
{
    constexpr uint32_t TOLERANCE_BYTES = 16;
    if (hw.pulseRelay)
        return false;
    const uint32_t gap = HwSamplePositions(hw).gap;
    if (gap <= TOLERANCE_BYTES) {
        Via(hw).desyncCount = 0;
        return false;
    }
    if (++Via(hw).desyncCount >= 2) {
        ViaStopDma(hw);
        Via(hw).restartPending = true;
        HwReportCodecStatus(hw, CodecEvent::DMA_DESYNCHRONISED, gap, 0);
    }
    return true;
}

void ViaWatchdog(HwContext& hw, int32_t)
{
    HwWakeChipOnRequest(hw);
    if (Via(hw).restartPending)
        ViaStartDma(hw);
}

bool ViaSetPowerState(HwContext& hw, PowerLevel level)
{
    if (level != PowerLevel::D0) {
        ViaStopDma(hw);
        Ac97PowerDownCodec(hw, level);
        Config(hw)[LINK_CONTROL].Clear(LINK_ENABLED);
        return true;
    }
    if (!Config(hw)[LINK_CONTROL].HasAll(LINK_ENABLED))
        EnableLink(hw);
    ViaResetSecondaryLink(hw);
    if (!Config(hw)[MODEM_CONTROL].Has(MODEM_ENABLE))
        Config(hw)[MODEM_CONTROL].Set(MODEM_ENABLE);
    Ac97PowerUpCodec(hw);
    Ports(hw)[GPIO_INTERRUPTS].Clear(GPIO_EVENTS.Placed(Ac97::PIN_RING));
    ViaStartDma(hw);
    return true;
}

void ViaShutdown(HwContext& hw)
{
    ViaStopDma(hw);
    HwCancelSampleDpcs(hw);
    hw.ops.chipShutdown(hw);
    Ac97Release(hw);
}

// The codec clicks as it powers up.
void InitChipQuietly(HwContext& hw)
{
    const uint16_t volume = ViaReadPrimaryCodec(hw, Ac97::PHONE_VOLUME);
    ViaWritePrimaryCodec(hw, Ac97::PHONE_VOLUME, volume | Ac97::MUTE);
    hw.ops.chipInit(hw);
    ViaWritePrimaryCodec(hw, Ac97::PHONE_VOLUME, volume);
}

bool ViaInit(HwContext& hw)
{
    if (!Ac97HasResources(hw, 1, 0))
        return false;
    hw.ioBase = hw.resources.portBase[0];
    if (!FindCodec(hw) || !Ac97BindChipSet(hw))
        return false;
    Ports(hw)[GPIO_INTERRUPTS].Write(0);
    hw.offHook = true;
    IntelGoOnHook(hw);
    if (!Ac97AllocateRings(hw, RINGS) || !HwInitSampleDpcs(hw)) {
        ViaShutdown(hw);
        return false;
    }
    ViaBuildTables(hw, BLOCK_BYTES);
    InitChipQuietly(hw);
    return true;
}

} // namespace

void ViaInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = ViaInit;
    ops.shutdown = ViaShutdown;
    ops.startDma = ViaStartDma;
    ops.stopDma = ViaStopDma;
    ops.setPowerState = ViaSetPowerState;
    ops.watchdog = ViaWatchdog;
    ops.interruptCheck = ViaCheckInterrupt;
    ops.getRxDmaPosition = ViaGetRxDmaPosition;
    ops.getTxDmaPosition = ViaGetTxDmaPosition;
    ops.checkDmaSync = ViaCheckDmaSync;
    ops.setRelays = HwForwardSetRelays;
    ops.resetDmaDescriptors = ViaShortenRxBlocks;
    ops.rebuildDmaRing = ViaRebuildTables;
    ops.readCodecRegister = ViaReadCodec;
    ops.writeCodecRegister = ViaWriteCodec;
    ops.readGpio = ViaReadGpio;
    ops.writeGpio = ViaWriteGpio;
}
