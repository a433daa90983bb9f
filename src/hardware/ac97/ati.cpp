// The ATI IXP controller: memory-mapped, with linked descriptors and a 32-bit slot for each sample.
#include "hardware/ac97/family.h"

namespace {

struct Descriptor {
    uint32_t address;
    uint16_t status, slots;
    uint32_t next, own;
};

constexpr RingLayout RINGS = {.bufferBytes = 16384, .rxRing = 1024, .txRing = 7168, .blocks = 32};
constexpr uint32_t RX_LIST_OFFSET = 0, TX_LIST_OFFSET = 512, WINDOW_BYTES = 256;
constexpr int SAMPLE_SHIFT = 16;

constexpr Register32 INTERRUPT_STATUS{0x00}, INTERRUPT_ENABLE{0x04}, COMMAND{0x08};
constexpr Register32 CODEC_COMMAND{0x0C}, CODEC_RESULT{0x10}, FRAME_COUNTER{0x18};
constexpr Register32 RX_THRESHOLD{0x1C}, RX_LIST{0x20}, RX_ADDRESS{0x2C}, TX_THRESHOLD{0x34}, TX_LIST{0x38},
    TX_ADDRESS{0x4C};
constexpr Register32 GPIO_OUT{0x74}, GPIO_IN{0x78}, MODEM_POWERED{0x7C};
constexpr Register8 AUDIO_POWERED{0x80};

// Interrupts.
constexpr uint32_t RX_BLOCK = Bit(1), TX_BLOCKS = Bit(3) | Bit(5), CODEC_EVENTS = Bit(8) | Bit(9),
                   SLOT_0_NOT_READY = Bit(10);
// Commands.
constexpr uint32_t POWER_DOWN = Bit(0), CHANNELS = Bit(1) | Bit(2), ENGINES = Bit(8) | Bit(9), MODEM_PRESENT = Bit(20);
constexpr uint32_t BURST = Bit(27), LINK_ACTIVE = Bit(28), SOFT_RESET = Bit(29), SYNC = Bit(30), OUT_OF_RESET = Bit(31);
constexpr uint32_t LIST_ENABLE = Bit(0);
// The codec's command and result.
constexpr uint32_t CODEC_READ = Bit(2), CODEC_PENDING = Bit(8);
constexpr BitField CODEC_INDEX{9, 7}, CODEC_DATA{16, 16};

RegisterBank Registers(HwContext& hw)
{
    return MemoryBank(Ac97Link(hw).window);
}

// The link.

void AbandonCodecAccess(HwContext& hw)
{
    Registers(hw)[CODEC_COMMAND].Write(0);
    Registers(hw)[INTERRUPT_STATUS].Write(CODEC_EVENTS);
}

bool AtiWaitCodecIdle(HwContext& hw)
{
    if (HwAwait(hw, LINK_TIMEOUT_MS, [&] { return !Registers(hw)[CODEC_COMMAND].Has(CODEC_PENDING); }))
        return true;
    AbandonCodecAccess(hw);
    return false;
}

bool AtiWaitCodecReady(HwContext& hw)
{
    const RegisterBank registers = Registers(hw);
    const bool ready = HwAwait(hw, LINK_TIMEOUT_MS, [&] {
        return registers[CODEC_RESULT].Has(CODEC_PENDING) || registers[INTERRUPT_STATUS].Has(CODEC_PENDING);
    });
    ready ? registers[INTERRUPT_STATUS].Write(CODEC_EVENTS) : AbandonCodecAccess(hw);
    return ready;
}

bool SendCommand(HwContext& hw, uint32_t number, uint32_t command)
{
    Registers(hw)[INTERRUPT_STATUS].Write(CODEC_EVENTS);
    const bool idle = AtiWaitCodecIdle(hw);
    Registers(hw)[CODEC_COMMAND].Write(command | CODEC_INDEX.Placed(number) | CODEC_PENDING | Ac97Link(hw).codecIndex);
    return idle;
}

void AtiWriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    SendCommand(hw, number, CODEC_DATA.Placed(value));
}

uint16_t AtiReadCodec(HwContext& hw, uint32_t number)
{
    if (!SendCommand(hw, number, CODEC_READ) || !AtiWaitCodecIdle(hw) || !AtiWaitCodecReady(hw))
        return 0;
    const uint32_t result = Registers(hw)[CODEC_RESULT].Read();
    return CODEC_INDEX.Of(result) == number ? CODEC_DATA.Of(result) : 0;
}

uint16_t AtiReadGpio(HwContext& hw)
{
    constexpr BitField PINS{4, 16};
    return PINS.Of(Registers(hw)[GPIO_IN].Read());
}

// A slot passes in 1.6 us of the 20.8-us frame, less than the pause between the reads of HwAwait, which could step
// over it frame after frame. So the counter is read back to back.
void AwaitSlot(HwContext& hw, uint32_t slot)
{
    constexpr BitField LINK_SLOT{0, 4};
    const HwBusyScope busy(hw);
    const InterruptsEnabled enabled;
    for (const uint32_t start = DrvTickMs(); LINK_SLOT.Of(Registers(hw)[FRAME_COUNTER].Read()) != slot;)
        if (DrvTickMs() - start > LINK_TIMEOUT_MS)
            return;
}

// The pins travel in the last slot of a link frame, and must stand for a whole one.
void AtiWriteGpio(HwContext& hw, uint16_t value)
{
    constexpr BitField PINS{5, 12};
    constexpr uint32_t GPIO_SLOT = 12, SEND = Bit(0);
    AwaitSlot(hw, GPIO_SLOT);
    Registers(hw)[GPIO_OUT].Write(PINS.Placed(value) | SEND);
    AwaitSlot(hw, 0);
    AwaitSlot(hw, GPIO_SLOT);
}

bool AtiWaitInterruptStatus(HwContext& hw, uint32_t mask)
{
    const auto status = Registers(hw)[INTERRUPT_STATUS];
    const bool seen = HwAwait(hw, LINK_TIMEOUT_MS, [&] { return status.Has(mask); });
    status.Write(mask);
    return seen;
}

bool AtiWaitLinkActivity(HwContext& hw)
{
    constexpr BitField BIT_CLOCK{8, 5};
    const auto clock = [&] { return BIT_CLOCK.Of(Registers(hw)[FRAME_COUNTER].Read()); };
    const uint32_t first = clock();
    return HwAwait(hw, LINK_TIMEOUT_MS, [&] { return clock() != first; });
}

void WriteCommands(HwContext& hw, uint32_t pauseMs, std::initializer_list<uint32_t> values)
{
    for (const uint32_t value : values) {
        Registers(hw)[COMMAND].Write(value);
        HwDelayMs(hw, pauseMs);
    }
}

enum class LinkReset { SOFT, COLD };

// A cold reset must bring the link's clock back.
bool AtiResetLink(HwContext& hw, LinkReset kind)
{
    const uint32_t command = Registers(hw)[COMMAND].Read();
    if (kind == LinkReset::SOFT) {
        WriteCommands(hw, 1, {command | SOFT_RESET, command});
        return true;
    }
    const uint32_t released = command | OUT_OF_RESET;
    WriteCommands(hw, 1, {released, released & ~OUT_OF_RESET, released});
    return AtiWaitLinkActivity(hw);
}

bool StartLink(HwContext& hw)
{
    const auto command = Registers(hw)[COMMAND];
    command.Set(BURST | OUT_OF_RESET);
    if ((!AtiWaitLinkActivity(hw) || !command.Has(LINK_ACTIVE)) && !AtiResetLink(hw, LinkReset::COLD))
        return false;
    AtiResetLink(hw, LinkReset::SOFT);
    Registers(hw)[INTERRUPT_STATUS].Write(UINT32_MAX);
    if (command.Has(MODEM_PRESENT))
        AtiWaitInterruptStatus(hw, SLOT_0_NOT_READY);
    if (!command.Has(BURST))
        command.Set(BURST);
    return true;
}

bool AtiBindCodecOps(HwContext& hw)
{
    constexpr int ATTEMPTS = 5;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt)
        if (Ac97KnownVendor(hw))
            return Ac97BindChipSet(hw);
    return false;
}

bool FindCodec(HwContext& hw)
{
    for (const uint8_t slot : {1, 0}) {
        Ac97Link(hw).codecIndex = slot;
        if (!AtiWaitInterruptStatus(hw, SLOT_0_NOT_READY << slot) && AtiBindCodecOps(hw))
            return true;
    }
    return false;
}

// The engines.

void BuildList(HwContext& hw, uint32_t listOffset, uint32_t ring, uint16_t slots)
{
    auto* list = reinterpret_cast<Descriptor*>(hw.dmaBuffer.memory + listOffset);
    const auto addressOf = [&](uint32_t index) -> uint32_t {
        return hw.dmaBuffer.physical + listOffset + index % RINGS.blocks * sizeof(Descriptor);
    };
    for (uint32_t i = 0; i < RINGS.blocks; ++i)
        list[i] = {ring + i * SLOT_BLOCK_BYTES, 0, slots, addressOf(i + 1), addressOf(i)};
}

void AtiBuildLists(HwContext& hw, uint16_t txSlots)
{
    BuildList(hw, RX_LIST_OFFSET, hw.rxRingPhysical, BLOCK_SAMPLES);
    BuildList(hw, TX_LIST_OFFSET, hw.txRingPhysical, txSlots);
}

void AtiStartDma(HwContext& hw)
{
    const RegisterBank registers = Registers(hw);
    hw.rxIndex = 0;
    const InterruptsDisabled disabled;
    registers[RX_THRESHOLD].Write(0);
    registers[TX_THRESHOLD].Write(0);
    registers[INTERRUPT_ENABLE].Write(RX_BLOCK);
    registers[COMMAND].Set(ENGINES);
    registers[RX_LIST].Write((hw.dmaBuffer.physical + RX_LIST_OFFSET) | LIST_ENABLE);
    registers[TX_LIST].Write((hw.dmaBuffer.physical + TX_LIST_OFFSET) | LIST_ENABLE);
    registers[COMMAND].Set(CHANNELS);
}

void AtiStopDma(HwContext& hw)
{
    const RegisterBank registers = Registers(hw);
    const InterruptsDisabled disabled;
    registers[INTERRUPT_STATUS].Write(UINT32_MAX);
    registers[COMMAND].Clear(CHANNELS);
    registers[INTERRUPT_ENABLE].Write(0);
    registers[INTERRUPT_STATUS].Write(UINT32_MAX);
    registers[COMMAND].Clear(ENGINES);
    registers[RX_LIST].Clear(LIST_ENABLE);
    registers[TX_LIST].Clear(LIST_ENABLE);
}

void RestartWithDescriptors(HwContext& hw, uint16_t txSlots)
{
    AtiStopDma(hw);
    AtiBuildLists(hw, txSlots);
    AtiStartDma(hw);
}

/// Dial pulses are timed on the transmit position, which then moves every millisecond.
void AtiShortenTxDescriptors(HwContext& hw)
{
    RestartWithDescriptors(hw, BLOCK_SAMPLES / BLOCK_MS);
}

void AtiRebuildLists(HwContext& hw)
{
    RestartWithDescriptors(hw, BLOCK_SAMPLES);
}

// While it fetches a descriptor the register shows that one's address. The end of one ring is the start of what
// lies behind it, and so no position in this one; the sample service takes the ring's length for no data.
uint32_t PositionIn(HwContext& hw, Register32 address, uint32_t ring)
{
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt)
        if (const uint32_t position = (Registers(hw)[address].Read() - ring) / 2; position < hw.ringBytes)
            return position;
    return hw.ringBytes;
}

uint32_t AtiGetRxDmaPosition(HwContext& hw)
{
    return PositionIn(hw, RX_ADDRESS, hw.rxRingPhysical);
}

uint32_t AtiGetTxDmaPosition(HwContext& hw)
{
    return PositionIn(hw, TX_ADDRESS, hw.txRingPhysical);
}

bool AtiCheckDmaSync(HwContext& hw)
{
    constexpr uint32_t TOLERANCE_BYTES = 16;
    return HwRestartIfApart(hw, TOLERANCE_BYTES);
}

uint32_t AtiCheckInterrupt(HwContext& hw)
{
    constexpr uint32_t CAUSES = 0x7FFF;
    const uint32_t status = Registers(hw)[INTERRUPT_STATUS].Read();
    if (status == DEVICE_GONE)
        return 0;
    for (uint32_t pending = status & CAUSES; pending != 0; pending &= pending - 1)
        Registers(hw)[INTERRUPT_STATUS].Write(pending & -pending);
    return status & (RX_BLOCK | TX_BLOCKS) ? INTERRUPT_NEEDS_SERVICE : 0;
}

// Power.

void AtiPowerUp(HwContext& hw)
{
    constexpr int PASSES = 11;
    constexpr uint32_t STEP_MS = 10;
    const auto command = Registers(hw)[COMMAND];
    const auto wakesWith = [&](uint32_t value, uint32_t steps = 1) {
        WriteCommands(hw, steps * STEP_MS, {value});
        return command.Has(LINK_ACTIVE);
    };
    bool awake = wakesWith(command.Read() & ~POWER_DOWN, 2);
    for (int pass = 1; !awake && pass < PASSES && !wakesWith(command.Read() | SYNC); ++pass) {
        wakesWith(command.Read() & ~OUT_OF_RESET);
        awake = wakesWith(command.Read() | OUT_OF_RESET);
    }
    command.Set(OUT_OF_RESET);
    const uint32_t running = command.Read() & ~SOFT_RESET;
    WriteCommands(hw, STEP_MS, {running | SOFT_RESET, running, running | SYNC});
}

void PowerDownAudioCodec(HwContext& hw)
{
    constexpr uint16_t CONVERTERS_AND_MIXER_OFF = 0x8F0F;
    const OtherCodecScope audio(hw);
    for (const uint16_t link : {uint16_t{0}, Ac97::LINK_OFF}) {
        AtiWaitInterruptStatus(hw, SLOT_0_NOT_READY);
        CodecRegister(hw, Ac97::POWER_DOWN).Update(UINT16_MAX, CONVERTERS_AND_MIXER_OFF | link);
    }
}

bool AtiSetPowerState(HwContext& hw, PowerLevel level)
{
    const RegisterBank registers = Registers(hw);
    if (level == PowerLevel::D0) {
        AtiPowerUp(hw);
        registers[COMMAND].Set(BURST);
        Ac97PowerUpCodec(hw);
        registers[MODEM_POWERED].Write(1);
        AtiStartDma(hw);
        return true;
    }
    Ac97Quiesce(hw);
    const bool audioPowered = registers[AUDIO_POWERED].Has(1);
    registers[MODEM_POWERED].Write(0);
    if (HwWakeOnRingWanted(hw)) {
        hw.ops.chipPower(hw, level);
        if (hw.systemPowerState != PowerSystemHibernate)
            registers[COMMAND].Set(POWER_DOWN);
    }
    Ac97TurnOffCodec(hw);
    // A modem in the first slot has the link to itself.
    if (Ac97Link(hw).codecIndex != 0 && (hw.systemPowerState == PowerSystemSleeping1 || !audioPowered))
        PowerDownAudioCodec(hw);
    return true;
}

void AtiShutdown(HwContext& hw)
{
    hw.ops.selectLinePath(hw, 0, 0);
    hw.ops.chipShutdown(hw);
    Registers(hw)[MODEM_POWERED].Write(0);
    AtiStopDma(hw);
    Ac97Release(hw);
}

bool AtiInit(HwContext& hw)
{
    constexpr uint32_t BAR_FLAGS = 0xF;
    const uint32_t base = PciReadConfigDword(hw.controllerConfigAddress, PCI_FIRST_BAR) & ~BAR_FLAGS;
    if (!Ac97HasResources(hw, 0, 1) || !Ac97Link(hw).window.Map(base, WINDOW_BYTES))
        return false;
    if (!StartLink(hw) || !FindCodec(hw) || !Ac97AllocateRings(hw, RINGS)) {
        Ac97Release(hw);
        return false;
    }
    AtiBuildLists(hw, BLOCK_SAMPLES);
    if (!HwInitSampleDpcs(hw)) {
        AtiShutdown(hw);
        return false;
    }
    hw.ops.chipInit(hw);
    IntelGoOnHook(hw);
    hw.ops.selectLinePath = Ac97SelectCodecLinePath;
    Registers(hw)[MODEM_POWERED].Write(1);
    return true;
}

} // namespace

void AtiInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = AtiInit;
    ops.shutdown = AtiShutdown;
    ops.startDma = AtiStartDma;
    ops.stopDma = AtiStopDma;
    ops.setPowerState = AtiSetPowerState;
    ops.interruptCheck = AtiCheckInterrupt;
    ops.getRxDmaPosition = ops.markPosition = AtiGetRxDmaPosition;
    ops.getTxDmaPosition = AtiGetTxDmaPosition;
    ops.processSampleBlock = HwExchangeSlotBlock<SAMPLE_SHIFT>;
    ops.clearTxBlocks = VandryClearTxBlocks;
    ops.checkDmaSync = AtiCheckDmaSync;
    ops.resetDmaDescriptors = AtiShortenTxDescriptors;
    ops.rebuildDmaRing = AtiRebuildLists;
    ops.readCodecRegister = AtiReadCodec;
    ops.writeCodecRegister = AtiWriteCodec;
    ops.readGpio = AtiReadGpio;
    ops.writeGpio = AtiWriteGpio;
}
