// The Vandry PCI chip and its line side, the Wendrick.
#include "hardware/chips/chip_sets.h"
#include "hardware/chips/idle_power.h"
#include "hardware/families.h"
#include "hardware/rings.h"

namespace {

struct VandryState {
    IdleTimer idle;
    bool running;
    /// Interrupts, and so milliseconds, since pulse dialling began. Counted on any processor.
    std::atomic<uint32_t> pulseTicks;
    uint32_t daaModeBits;
};

constexpr RingLayout RINGS = {.bufferBytes = 8192, .rxRing = 4096, .txRing = 0, .blocks = 20};

constexpr Register32 DMA_CONTROL{0x00}, INTERRUPT_STATUS{0x04}, POSITION{0x14}, EVENT_CONTROL{0x28};
constexpr uint32_t DMA_ENABLE = Bit(8), ENGINES = DMA_ENABLE | Bit(18) | Bit(19);
constexpr uint32_t CAUSES = 0x1FF, LINE_EVENT = Bit(6), RESETTING = Bit(23);

struct Engine {
    Register32 start, end, nextInterrupt;
    uint32_t cause;
    uint32_t HwContext::*ring;
};
constexpr Engine ENGINE_TABLE[] = {
    {{0x18}, {0x1C}, {0x20}, Bit(1), &HwContext::txRingPhysical},
    {{0x08}, {0x0C}, {0x10}, Bit(2), &HwContext::rxRingPhysical},
};

// The Wendrick's registers.
constexpr Register8 SPEAKER_PATH{0x31}, LINK_SETUP{0x32}, SLEEP_CONTROL{0x33}, SLEEP_CLOCK{0x34}, HOOK{0x35};
constexpr Register8 LINE_CONTROL{0x36}, SAMPLE_RATE{0x37}, LOOP_CURRENT{0x3C};
constexpr Register8 TERMINATION{0x40}, LINE_HOLD{0x41}, LINE_OPTIONS{0x42}, WAKE_CONTROL{0x48};
constexpr uint32_t FIRST_LINE_REGISTER = 0x31, LAST_LINE_REGISTER = 0x4F;
constexpr uint32_t LOOP_CLOSED = Bit(0), CALLER_ID_PATH = Bit(3), RINGING = Bit(2) | Bit(5);
constexpr uint32_t FAST_MAKE = Bit(5), WAKE_ENABLE = Bit(7);
constexpr uint32_t SPEAKER_GAIN = 0x63, SPEAKER_MUTED = 0x60;

VandryState& Vandry(HwContext& hw)
{
    return hw.backEnd.As<VandryState>();
}

RegisterBank Ports(HwContext& hw)
{
    return PortBank(hw.ioBase);
}

// The line side.

uint8_t VandryRingStatus(HwContext& hw)
{
    return Ports(hw)[HOOK].HasAll(RINGING);
}

bool WendrickInit(HwContext& hw)
{
    constexpr uint32_t RESET_LINE_SIDE = 0x0300'0000, RESET_MS = 300;
    constexpr std::pair<Register8, uint8_t> SETUP[] = {
        {SAMPLE_RATE, 1}, {LINE_CONTROL, 0}, {LINK_SETUP, 3}, {TERMINATION, 8}, {LINE_HOLD, 0}, {LINE_OPTIONS, 0},
    };
    const RegisterBank ports = Ports(hw);
    ports[EVENT_CONTROL].Write(RESET_LINE_SIDE);
    HwAwait(hw, RESET_MS, [&] { return !ports[INTERRUPT_STATUS].Has(RESETTING); });
    for (const auto& [name, value] : SETUP)
        ports[name].Write(value);
    ports[WAKE_CONTROL].Clear(WAKE_ENABLE);
    return true;
}

bool WendrickConfigureCountry(HwContext& hw, uint32_t country)
{
    constexpr BitField LINE_VOLTAGE{3, 2};
    const uint32_t mode = Vandry(hw).daaModeBits;
    Ports(hw)[TERMINATION].Write(DaaMode::TerminationByte(mode));
    Ports(hw)[LINE_OPTIONS].Update(LINE_VOLTAGE.Mask(), LINE_VOLTAGE.Placed(DaaMode::LineVoltageCode(mode)));
    return ShortenAmericanFlash(hw, country);
}

int32_t WendrickOffHookPoll(HwContext& hw)
{
    constexpr int32_t FULL_SCALE = 0x1F, STEP_MA = 3;
    const int32_t steps = Ports(hw)[LOOP_CURRENT].Read() & FULL_SCALE;
    return steps == FULL_SCALE && !(hw.codecFlags & CodecFlag::IGNORE_OVERCURRENT) ? OFF_SCALE_MA : steps * STEP_MA;
}

void WendrickSpeaker(HwContext& hw, uint8_t on, uint32_t level)
{
    constexpr uint32_t BOTH_DIRECTIONS = 0x28;
    Ports(hw)[SPEAKER_PATH].Write(on ? BOTH_DIRECTIONS : 0);
    Ports(hw)[LINE_CONTROL].Update(SPEAKER_GAIN, !on                      ? SPEAKER_MUTED
                                                 : level == MEDIUM_VOLUME ? 0x63
                                                 : level == HIGH_VOLUME   ? 0
                                                                          : 0x03);
}

void WendrickHookSwitch(HwContext& hw, int32_t state)
{
    if (state != OFF_HOOK) {
        Ports(hw)[LINE_HOLD].Clear(FAST_MAKE);
        hw.ops.offHookPoll = nullptr;
        Vandry(hw).idle.Restart();
        WendrickSpeaker(hw, false, 0);
    } else if (hw.pulseRelay) {
        Ports(hw)[LINE_HOLD].Set(FAST_MAKE);
    } else {
        hw.ops.offHookPoll = WendrickOffHookPoll;
    }
    Ports(hw)[HOOK].Assign(LOOP_CLOSED, state == OFF_HOOK);
}

void WendrickCallerIdOn(HwContext& hw)
{
    Ports(hw)[HOOK].Set(CALLER_ID_PATH);
}

void WendrickCallerIdOff(HwContext& hw)
{
    Ports(hw)[HOOK].Clear(CALLER_ID_PATH);
}

/// Taken at the next country.
void WendrickSetDaaMode(HwContext& hw, uint32_t mode)
{
    Vandry(hw).daaModeBits = mode;
}

void WendrickSleep(HwContext& hw)
{
    constexpr uint32_t WAKE_FLAG = Bit(29), ASLEEP = Bit(7), CODEC_DOWN = Bit(3), LINE_SIDE_DOWN = Bit(4);
    const RegisterBank ports = Ports(hw);
    ports[SAMPLE_RATE].Write(1);
    ports[SLEEP_CLOCK].Write(0);
    ports[SLEEP_CONTROL].Write(ASLEEP);
    if (hw.codecFlags & WAKE_FLAG)
        ports[WAKE_CONTROL].Set(WAKE_ENABLE);
    ports[LINE_CONTROL].Update(LINE_SIDE_DOWN, CODEC_DOWN);
}

void PrintLineRegisters(HwContext& hw, const char* format, uint32_t first, uint32_t last)
{
    for (uint32_t offset = first; offset <= last; ++offset)
        HwPrint(hw, format, offset, Ports(hw)[Register8{offset}].Read());
}

void WendrickDumpRegisters(HwContext& hw)
{
    DrvPrint(hw, "\r\nWendrick registers dump:\r\n");
    PrintLineRegisters(hw, "%02X: %02X\r\n", FIRST_LINE_REGISTER, LAST_LINE_REGISTER);
}

void WendrickPokeRegister(HwContext& hw, uint32_t code)
{
    enum { READ = 1, WRITE = 2, READ_ALL = 3, READ_DMA = 6 };
    constexpr const char* VALUE = "\r\nRegister 0x%02X = 0x%02X\r\n";
    const auto onLineSide = [](uint8_t offset) {
        return offset >= FIRST_LINE_REGISTER && offset <= LAST_LINE_REGISTER;
    };
    const uint8_t high = code >> 8, low = code;
    const uint32_t command = code >> 16;
    if (command == READ && onLineSide(low)) {
        PrintLineRegisters(hw, VALUE, low, low);
    } else if (command == WRITE && onLineSide(high)) {
        Ports(hw)[Register8{high}].Write(low);
        HwPrint(hw, "\r\nWrite Codec reg (%02X): %02X\r\n", high, low);
    } else if (command == READ_ALL) {
        PrintLineRegisters(hw, VALUE, FIRST_LINE_REGISTER, LAST_LINE_REGISTER);
    } else if (command == READ_DMA) {
        for (uint32_t offset = 0; offset <= EVENT_CONTROL.offset; offset += sizeof(uint32_t))
            HwPrint(hw, "\r\nRead DMA register(%02X): %08X\r\n", offset, Ports(hw)[Register32{offset}].Read());
    }
}

// The engines.

/// The bytes between interrupts; the DMA ring is 20 such steps.
uint32_t InterruptStep(const HwContext& hw)
{
    return hw.pulseRelay == 1 ? SLOT_BLOCK_BYTES / BLOCK_MS : SLOT_BLOCK_BYTES;
}

// The interrupt routine moves the engines' next interrupts on from where they are.
void VandryProgramDma(HwContext& hw)
{
    const HwInterruptsHeld held(hw);
    const RegisterBank ports = Ports(hw);
    hw.rxIndex = 0;
    for (const Engine& engine : ENGINE_TABLE) {
        const uint32_t start = hw.*engine.ring;
        ports[engine.start].Write(start);
        ports[engine.end].Write(start + RINGS.blocks * InterruptStep(hw) - sizeof(uint32_t));
        ports[engine.nextInterrupt].Write(start + InterruptStep(hw));
    }
    ports[DMA_CONTROL].Write(ENGINES);
    Vandry(hw).running = true;
}

void VandryHaltDma(HwContext& hw)
{
    constexpr uint32_t LIMIT_MS = 200;
    const auto control = Ports(hw)[DMA_CONTROL];
    Vandry(hw).running = false;
    control.Clear(ENGINES);
    HwAwait(hw, LIMIT_MS, [&] { return !control.Has(ENGINES); });
}

uint32_t VandryDmaPosition(HwContext& hw)
{
    constexpr BitField SAMPLE_BYTES{1, 11};
    return Vandry(hw).running ? SAMPLE_BYTES.Of(Ports(hw)[POSITION].Read()) : 0;
}

uint32_t VandryInterruptCheck(HwContext& hw)
{
    constexpr uint32_t REARM_EVENTS = 0x0100'03FF;
    const RegisterBank ports = Ports(hw);
    const uint32_t status = ports[INTERRUPT_STATUS].Read();
    if (!(status & CAUSES) || status == DEVICE_GONE)
        return 0;
    ports[INTERRUPT_STATUS].Write(CAUSES);
    if (status & LINE_EVENT)
        ports[EVENT_CONTROL].Update(UINT32_MAX, REARM_EVENTS);
    Vandry(hw).pulseTicks += hw.pulseRelay == 1;
    // The next mark goes round the ring with the engine: one at the end of the ring too, or the last block of each
    // lap would wait for the next one's interrupt, and a lap of pulse ticks would last one tick more.
    const uint32_t step = InterruptStep(hw);
    for (const Engine& engine : ENGINE_TABLE) {
        if (status & engine.cause) {
            const uint32_t start = hw.*engine.ring, next = ports[engine.nextInterrupt].Read() + step;
            ports[engine.nextInterrupt].Write(start + (next - start) % (RINGS.blocks * step));
        }
    }
    Vandry(hw).idle.wakeRequested = true;
    return INTERRUPT_NEEDS_SERVICE;
}

void SetPulseMode(HwContext& hw, bool pulsing)
{
    VandryHaltDma(hw);
    const HwInterruptsHeld held(hw);
    hw.pulseRelay = pulsing;
    Vandry(hw).pulseTicks = 0;
    VandryProgramDma(hw);
}

/// Dial pulses are timed in interrupts of a millisecond each.
void VandryBeginPulseMode(HwContext& hw)
{
    SetPulseMode(hw, true);
}

void VandryEndPulseMode(HwContext& hw)
{
    SetPulseMode(hw, false);
}

uint32_t VandryPulseTickCount(HwContext& hw)
{
    return Vandry(hw).pulseTicks;
}

uint32_t VandryElapsedSinceMark(HwContext& hw, uint32_t mark)
{
    return (Vandry(hw).pulseTicks - mark) * 1000;
}

void VandryGoOnHook(HwContext& hw)
{
    if (std::exchange(hw.offHook, false))
        WendrickHookSwitch(hw, ON_HOOK);
}

// Brazil's line-event watch needs codec registers that this chip does not have, and so is left out.
void WendrickHandleMessage(HwContext& hw, StatusRecord& record)
{
    if (record.code == Status::OVERCURRENT_CHECK_DONE)
        hw.ops.offHookPoll = nullptr;
}

void VandryNotifyStatus(HwContext& hw, StatusRecord& record)
{
    if (record.code == VANDRY_QUERY)
        record.Set(1, VANDRY_QUERY);
    hw.ops.chipHandleMessage(hw, record);
}

// Power.

void Wake(HwContext& hw)
{
    WendrickInit(hw);
    VandryProgramDma(hw);
    WendrickConfigureCountry(hw, hw.countryCode);
    Vandry(hw).idle.MarkAwake(hw);
}

void VandryWatchdog(HwContext& hw, int32_t)
{
    IdleTimer& idle = Vandry(hw).idle;
    if (hw.samplesAsleep && VandryRingStatus(hw))
        idle.wakeRequested = true;
    else if (!hw.samplesAsleep && !Ports(hw)[DMA_CONTROL].Has(DMA_ENABLE))
        Ports(hw)[DMA_CONTROL].Set(DMA_ENABLE);
    idle.Watch(hw, VandryHaltDma, Wake);
}

void VandryStopDma(HwContext& hw)
{
    if (hw.samplesAsleep)
        Wake(hw);
    VandryHaltDma(hw);
}

bool VandrySetPowerState(HwContext& hw, PowerLevel level)
{
    if (level == PowerLevel::D0) {
        Wake(hw);
        Ports(hw)[SLEEP_CLOCK].Write(0);
    } else {
        VandryStopDma(hw);
        WendrickSleep(hw);
    }
    return true;
}

bool VandryInit(HwContext& hw)
{
    if (hw.resources.portCount != 1 || hw.resources.interruptCount == 0)
        return false;
    hw.ioBase = hw.resources.portBase[0];
    hw.offHook = false;
    Vandry(hw).idle.MarkAwake(hw);
    if (!HwAllocateRings(hw, RINGS, Option::EXTRA_LEAD.Of(hw.hwOptions)) || !HwInitSampleDpcs(hw)) {
        HwFreeRings(hw);
        return false;
    }
    hw.ops.offHookPoll = WendrickOffHookPoll;
    return WendrickInit(hw);
}

} // namespace

void VandryInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.init = VandryInit;
    ops.shutdown = HwFreeRings;
    ops.startDma = VandryProgramDma;
    ops.stopDma = VandryStopDma;
    ops.setPowerState = VandrySetPowerState;
    ops.watchdog = VandryWatchdog;
    ops.interruptCheck = VandryInterruptCheck;
    ops.getRxDmaPosition = ops.getTxDmaPosition = VandryDmaPosition;
    ops.processSampleBlock = HwExchangeSlotBlock<0>;
    ops.clearTxBlocks = VandryClearTxBlocks;
    ops.resetDmaDescriptors = VandryBeginPulseMode;
    ops.rebuildDmaRing = VandryEndPulseMode;
    ops.markPosition = VandryPulseTickCount;
    ops.elapsedSinceMark = VandryElapsedSinceMark;
    ops.hookSwitchOff = Ac97GoOffHook;
    ops.hookSwitchOn = VandryGoOnHook;
    ops.lineStatus = VandryRingStatus;
    ops.notifyStatus = VandryNotifyStatus;

    ops.chipInit = WendrickInit;
    ops.chipHookSwitch = WendrickHookSwitch;
    ops.chipHandleMessage = WendrickHandleMessage;
    ops.callerIdCircuitOn = WendrickCallerIdOn;
    ops.callerIdCircuitOff = WendrickCallerIdOff;
    ops.configureCountry = WendrickConfigureCountry;
    ops.selectLinePath = WendrickSpeaker;
    ops.setDaaMode = WendrickSetDaaMode;
    ops.dumpRegisters = WendrickDumpRegisters;
    ops.pokeRegister = WendrickPokeRegister;
    hw.chipMode = 5;
}
