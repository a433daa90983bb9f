// The Pellask codec, on AC'97 or on HD Audio.
#include "hardware/chips/ac97_registers.h"
#include "hardware/chips/line_side.h"

namespace {

using namespace Ac97;

enum : uint16_t {
    ANALOGUE_SETUP = 0x5A,
    CLOCK_SETUP = 0x5C,
    ANALOGUE_POWER = 0x5E,
    HOOK = 0x60,
    TRIM = 0x68,
    SILICON = 0x6C,
    RING_CONTROL = 0x70,
    TEST_CONTROL = 0x7A,
};

constexpr LineSideMap LINE_SIDE = {0x62, 0x64, 0x66, TRIM, 0x6E, RING_CONTROL, 0x72, 0x74, 0x76, 0x78};

// In ANALOGUE_POWER, beside the base word.
constexpr uint16_t WAKE_SUPPLY = Bit(4), ISOLATE = Bit(5), BIAS = Bit(6), BARRIER_CLOCK = Bit(7);
constexpr uint16_t RINGING = Bit(2);
constexpr int32_t FAULT_CURRENT_MA = 150;

struct PellaskState {
    uint16_t analogBase;
    uint32_t offHookTick;
    bool lineFault;
    bool brazilArmed;
    char identity[28];
};

PellaskState& Pellask(HwContext& hw)
{
    return hw.chip.As<PellaskState>();
}

LineSide Line(HwContext& hw)
{
    return {hw, LINE_SIDE};
}

bool OnHdAudio(const HwContext& hw)
{
    return hw.codecType == CodecType::HD_AUDIO;
}

bool IsSecondModel(HwContext& hw)
{
    return CodecRegister(hw, VENDOR_ID_2).Has(Bit(4));
}

RegisterStep Analogue(HwContext& hw, uint16_t bits, uint8_t pauseMs = 0)
{
    return {ANALOGUE_POWER, static_cast<uint16_t>(Pellask(hw).analogBase | BIAS | bits), pauseMs};
}

bool PellaskIdentify(HwContext& hw)
{
    constexpr uint16_t VARIANT_5 = Bit(13), LATER = Bit(5);
    const uint16_t silicon = CodecRegister(hw, SILICON).Read();
    const char revision = '2' + (silicon & LATER ? 1 : 0) - (silicon & VARIANT_5 ? 1 : 0);
    TextWriter(Pellask(hw).identity)
        .Format("%s, %s%c S-Rev:%c L-Rev: ", OnHdAudio(hw) ? "HDA" : "AC97", IsSecondModel(hw) ? "KU" : "KT",
                silicon & VARIANT_5 ? '5' : ' ', revision);
    hw.chipName = Pellask(hw).identity;
    return true;
}

void PellaskShutdown(HwContext& hw)
{
    if (HwDeferred<PellaskShutdown>(hw))
        return;
    HwRunSequence(hw, {{TRIM, TRIM_POWERED_DOWN}, {RING_CONTROL, 0}});
    hw.ops.writeGpio(hw, 0);
    HwRunSequence(hw, {{GPIO_WAKE, 0}, {ANALOGUE_POWER, 0x0604}});
}

bool PellaskInit(HwContext& hw)
{
    static constexpr RegisterStep ANALOGUE_PAGE[] = {
        {PAGE, 2},      {0x60, 7},      {0x62, 0xFFFE}, {0x6A, 0x1313},           {0x68, 0x9F02},
        {0x66, 0x01C0}, {0x66, 0x41C0}, {PAGE, 0},      {ANALOGUE_SETUP, 0x11FF}, {TEST_CONTROL, 5},
    };
    if (HwDeferred<PellaskInit>(hw))
        return false;
    if (!OnHdAudio(hw))
        CodecRegister(hw, MODEM_MISC).Write(0);
    Pellask(hw).analogBase = IsSecondModel(hw) ? 0x0400 : OnHdAudio(hw) ? 0x0704 : 0x0707;
    if (CodecRegister(hw, ANALOGUE_POWER).HasAll(WAKE_SUPPLY | ISOLATE)) {
        HwRunSequence(hw, {Analogue(hw, BARRIER_CLOCK | WAKE_SUPPLY | ISOLATE, 5),
                           Analogue(hw, BARRIER_CLOCK | WAKE_SUPPLY, 5), Analogue(hw, BARRIER_CLOCK)});
        PellaskShutdown(hw);
    }
    HwRunSequence(hw, {{RING_CONTROL, 0}, {GPIO_WAKE, 0}, {PAGE, 0}});
    if (OnHdAudio(hw))
        HwRunSequence(hw, {{CLOCK_SETUP, 0xBE17}, {HOOK, 2}});
    else
        HwRunSequence(hw, {{CLOCK_SETUP, 0x8E04}});
    HwRunSequence(hw, ANALOGUE_PAGE);
    PollUntil(LINE_SIDE_WAKING_MS, [&] {
        HwRunSequence(hw, {Analogue(hw, 0, 5), Analogue(hw, BARRIER_CLOCK, 5)});
        return Line(hw).Kick();
    });
    Line(hw).TrimByMeanGauge();
    HwRunSequence(hw, {{LINE_LEVEL, 0}, {TEST_CONTROL, 0}});
    hw.chipMode = CHIP_MODE_PELLASK;
    Pellask(hw).lineFault = false;
    return PellaskIdentify(hw);
}

uint8_t PellaskLineStatus(HwContext& hw)
{
    return (hw.ops.readGpio(hw) & RINGING) != 0;
}

void PellaskCallerIdOn(HwContext& hw)
{
    if (!HwDeferred<PellaskCallerIdOn>(hw))
        Line(hw).SetCallerIdPath(true);
}

void PellaskCallerIdOff(HwContext& hw)
{
    if (!HwDeferred<PellaskCallerIdOff>(hw))
        Line(hw).SetCallerIdPath(false);
}

void PellaskSetDaaMode(HwContext& hw, uint32_t mode)
{
    if (HwDeferred<PellaskSetDaaMode>(hw, mode))
        return;
    Line(hw).SetDaaMode(mode, 0x07);
    HwDelayMs(hw, 5);
}

bool PellaskConfigureCountry(HwContext& hw, uint32_t country)
{
    constexpr uint8_t GAIN = 0x0E;
    if (HwDeferred<PellaskConfigureCountry>(hw, country))
        return true;
    const LineSide line = Line(hw);
    line.Start();
    hw.chipVariant = line.Read(LineReg::REVISION);
    line.Enable(GAIN);
    line.SetRingTiming(country);
    PellaskSetDaaMode(hw, HwReadCoreRegister(hw, Reg::HARDWARE_CONFIGURATION));
    line.PublishRevision(Pellask(hw).identity);
    return true;
}

void PellaskHookSwitch(HwContext& hw, int32_t state);

void RecoverFromFault(HwContext& hw)
{
    Pellask(hw).lineFault = true;
    Pellask(hw).brazilArmed = false;
    PellaskConfigureCountry(hw, hw.countryCode);
}

int32_t PellaskOffHookPoll(HwContext& hw)
{
    constexpr uint32_t BRAZIL_SETTLING_MS = 100;
    constexpr uint16_t LINE_FAULT = Bit(5);
    if (HwDeferred<PellaskOffHookPoll>(hw))
        return 0;
    const bool brazil = hw.countryCode == T35::BRAZIL;
    if (brazil && DrvTickMs() - Pellask(hw).offHookTick < BRAZIL_SETTLING_MS)
        return NOMINAL_LOOP_CURRENT_MA;
    if (Pellask(hw).lineFault)
        return FAULT_CURRENT_MA;
    if (brazil && Line(hw).Has(LINE_SIDE_FAULT)) {
        PellaskHookSwitch(hw, ON_HOOK);
        hw.offHook = false;
        RecoverFromFault(hw);
    } else if (!brazil && Line(hw).ReadOnce(LineReg::FAULTS) & LINE_FAULT) {
        RecoverFromFault(hw);
        return FAULT_CURRENT_MA;
    }
    return NOMINAL_LOOP_CURRENT_MA;
}

void WriteHook(HwContext& hw, int32_t state)
{
    if (OnHdAudio(hw))
        hw.ops.writeGpio(hw, state == OFF_HOOK ? Bit(8) : 0);
    else
        CodecRegister(hw, HOOK).Write(state == OFF_HOOK);
}

void PellaskHookSwitchBrazil(HwContext& hw, int32_t state)
{
    if (HwDeferredInTurn<PellaskHookSwitchBrazil>(hw, state))
        return;
    if (state != OFF_HOOK) {
        Line(hw).ReleaseBrazilSeizure();
        Pellask(hw).brazilArmed = false;
        return WriteHook(hw, state);
    }
    Line(hw).PrepareBrazilSeizure();
    WriteHook(hw, state);
    if (Pellask(hw).brazilArmed)
        Line(hw).LatchBrazilSeizure();
    Pellask(hw).offHookTick = DrvTickMs();
    hw.ops.offHookPoll = PellaskOffHookPoll;
}

void PellaskHookSwitch(HwContext& hw, int32_t state)
{
    Pellask(hw).lineFault = false;
    hw.ops.offHookPoll = nullptr;
    if (hw.countryCode == T35::BRAZIL)
        return PellaskHookSwitchBrazil(hw, state);
    if (state == OFF_HOOK) {
        HwAwait(hw, LONGEST_RING_MS, [&] { return !PellaskLineStatus(hw); });
        hw.ops.offHookPoll = PellaskOffHookPoll;
    }
    WriteHook(hw, state);
}

bool PellaskPower(HwContext& hw, PowerLevel level)
{
    constexpr uint8_t WATCH_FOR_RINGS = 0x02;
    if (HwDeferred<PellaskPower>(hw, level))
        return true;
    if (level == PowerLevel::D0) {
        PellaskShutdown(hw);
        PellaskInit(hw);
        HwDelayMs(hw, 5);
        return PellaskConfigureCountry(hw, hw.countryCode);
    }
    CodecRegister(hw, TEST_CONTROL).Write(0x25);
    Line(hw).Write(LineReg::POWER, WATCH_FOR_RINGS);
    HwRunSequence(hw, {{RING_CONTROL, RING_DETECTOR_ON},
                       {GPIO_WAKE, RINGING},
                       Analogue(hw, BARRIER_CLOCK | WAKE_SUPPLY, 5),
                       Analogue(hw, BARRIER_CLOCK | WAKE_SUPPLY | ISOLATE, 5),
                       {TRIM, TRIM_POWERED_DOWN, 50},
                       Analogue(hw, WAKE_SUPPLY | ISOLATE)});
    return true;
}

void PellaskHandleMessage(HwContext& hw, StatusRecord& record)
{
    LineSideRequests<LINE_SIDE>::Handle(hw, record);
    if (record.code == Status::MANUAL_OFF_HOOK) {
        Pellask(hw).brazilArmed = true;
    } else if (record.code == Status::OVERCURRENT_CHECK_DONE && hw.countryCode != T35::BRAZIL) {
        hw.ops.offHookPoll = nullptr;
        Pellask(hw).lineFault = false;
    }
}

void PellaskDumpRegisters(HwContext& hw)
{
    if (HwDeferred<PellaskDumpRegisters>(hw))
        return;
    const auto dumpPage = [&](uint32_t page, uint32_t first, uint32_t last) {
        HwPrint(hw, "\r\nPage %d:\r\n", page);
        CodecRegister(hw, PAGE).Write(page);
        for (uint32_t number = first; number <= last; number += 2)
            HwPrint(hw, "%02X:%04X ", number, number == GPIO_STATUS ? hw.ops.readGpio(hw) : Line(hw).Codec(number));
    };
    DrvPrint(hw, "\r\nPellask registers dump:");
    dumpPage(0, 0x3A, VENDOR_ID_2);
    dumpPage(1, HOOK, SILICON);
    dumpPage(2, HOOK, SILICON);
    DrvPrint(hw, "\r\n");
    CodecRegister(hw, PAGE).Write(0);
}

void PellaskPokeRegister(HwContext& hw, uint32_t code)
{
    if (IsRegister(code >> 16) && !HwDeferred<PellaskPokeRegister>(hw, code))
        CodecRegister(hw, code >> 16).Write(code);
}

} // namespace

void PellaskInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.chipInit = PellaskInit;
    ops.chipShutdown = PellaskShutdown;
    ops.chipIdentify = PellaskIdentify;
    ops.chipHookSwitch = PellaskHookSwitch;
    ops.chipPower = PellaskPower;
    ops.chipSetRelays = HwNoOp;
    ops.chipHandleMessage = PellaskHandleMessage;
    ops.callerIdCircuitOn = PellaskCallerIdOn;
    ops.callerIdCircuitOff = PellaskCallerIdOff;
    ops.setDaaMode = PellaskSetDaaMode;
    ops.configureCountry = PellaskConfigureCountry;
    ops.offHookPoll = PellaskOffHookPoll;
    ops.lineStatus = ops.chipLineStatus = PellaskLineStatus;
    ops.selectLinePath = ops.codecLinePath = HwNoOp;
    ops.dumpRegisters = PellaskDumpRegisters;
    ops.pokeRegister = PellaskPokeRegister;
    hw.chipKind = ChipKind::PELLASK;
}
