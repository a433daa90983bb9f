// The Jarnell and the Falburn on HD Audio: the AC'97 twins with their registers renumbered.
#include "hardware/chips/gpio_codec.h"
#include "hardware/hda/hda.h"

namespace {

enum : uint16_t {
    LINE_RATE = 3,
    STREAMS = 4,
    GPIO_DIRECTION = 5,
    GPIO_POLARITY = 6,
    GPIO_STICKY = 7,
    GPIO_WAKE = 8,
    REVISION = 12,
    CONTROL = 13,
    LINE_STATUS = 14,
    OPTIONS = 15,
    LIMITER = 16, ///< on the Jarnell, the hook control
    JARNELL_TRIM = 18,
    JARNELL_WAKE = 20,
    LAST_REGISTER = 21,
};

constexpr uint16_t PIN_RING = Bit(2), PIN_OFF_HOOK = Bit(8), PIN_CALLER_ID = Bit(9);
constexpr uint16_t WATCHING_FOR_RINGS = 0xF20F;
constexpr uint8_t FALBURN_MODE = 7, JARNELL_MODE = 8;

bool IsFalburn(const HwContext& hw)
{
    return hw.chipMode == FALBURN_MODE;
}

uint8_t RingStatus(HwContext& hw)
{
    return (hw.ops.readGpio(hw) & PIN_RING) != 0;
}

// Above passive level the outputs cannot be read back, so the hook is taken from what was last written.
template <bool ON>
void SetCallerIdPin(HwContext& hw)
{
    SettleGpio(hw, (Hda(hw).gpioOutputs & ~PIN_CALLER_ID) | (ON ? PIN_CALLER_ID : 0));
}

void HookSwitch(HwContext& hw, int32_t state)
{
    hw.ops.writeGpio(hw, state == OFF_HOOK ? PIN_OFF_HOOK : 0);
}

uint16_t JarnellOptionsFor(uint16_t options, uint32_t mode)
{
    constexpr uint16_t TERMINATIONS[] = {0x0000, 0x0100, 0x0300, 0x0302};
    return (options & ~TERMINATIONS[DaaMode::DC_CURRENT_LIMITED]) | TERMINATIONS[DaaMode::DC_TERMINATION.Of(mode)];
}

void SetDaaMode(HwContext& hw, uint32_t mode)
{
    if (HwDeferred<SetDaaMode>(hw, mode))
        return;
    GpioCodecState& codec = GpioCodec(hw);
    const uint16_t options = CodecRegister(hw, OPTIONS).Read();
    codec.codecControlShadow =
        DaaControlFor(codec.codecControlShadow, IsFalburn(hw) ? mode : mode & ~DaaMode::DC_TERMINATION.Mask());
    CodecRegister(hw, CONTROL).Write(codec.codecControlShadow);
    CodecRegister(hw, OPTIONS).Write((IsFalburn(hw) ? DaaOptionsFor : JarnellOptionsFor)(options, mode));
    codec.daaModeBits = mode;
}

void DisarmRingWake(HwContext& hw)
{
    HwRunSequence(hw, {{GPIO_STICKY, 0}, {GPIO_WAKE, 0}});
}

void PowerUp(HwContext& hw, uint16_t control)
{
    constexpr uint16_t ALL_READY = 0x000F, INPUT_PINS = 12;
    constexpr uint32_t LIMIT_MS = 1000, STEP_MS = 30;
    const uint16_t streams = Hda(hw).render.streamId << 12 | (Hda(hw).capture.streamId & 0xF) << 4;
    GpioCodec(hw).codecControlShadow = control;
    HwRunSequence(hw, {{HDA_MODEM_MISC, 0}, {LINE_RATE, CODEC_RATE_HZ}, {STREAMS, streams}, {HDA_LINE_POWER, 0}});
    PollUntil(LIMIT_MS, [&] {
        HwDelayMs(hw, STEP_MS);
        return CodecRegister(hw, HDA_LINE_POWER).HasAll(ALL_READY);
    });
    CodecRegister(hw, GPIO_DIRECTION).Write(INPUT_PINS);
    DisarmRingWake(hw);
    SetDaaMode(hw, GpioCodec(hw).daaModeBits);
    SetCallerIdPin<false>(hw);
}

void Shutdown(HwContext& hw)
{
    constexpr uint16_t FALBURN_OFF = 0xFD40, JARNELL_OFF = 0x0F00;
    hw.ops.writeGpio(hw, 0);
    DisarmRingWake(hw);
    CodecRegister(hw, HDA_LINE_POWER).Write(IsFalburn(hw) ? FALBURN_OFF : JARNELL_OFF);
}

void DumpRegisters(HwContext& hw)
{
    if (HwDeferred<DumpRegisters>(hw))
        return;
    HwPrint(hw, "\r\n%s HDA registers dump:\r\n", IsFalburn(hw) ? "Falburn" : "Jarnell");
    for (uint32_t number = HDA_LINE_POWER; number <= LAST_REGISTER; ++number)
        PrintCodecRegister(hw, number, HDA_GPIO_STATUS);
}

void PokeRegister(HwContext& hw, uint32_t code)
{
    if (!HwDeferred<PokeRegister>(hw, code))
        PokeByCommand(hw, code, [](uint32_t) { return true; });
}

// The Jarnell.

bool JarnellIdentify(HwContext& hw)
{
    hw.chipName = "HDA, KW";
    return true;
}

bool JarnellInit(HwContext& hw)
{
    PowerUp(hw, DaaControl::POWER_UP & ~DaaControl::SPEAKER.Mask());
    CodecRegister(hw, JARNELL_TRIM).Write(0x0400);
    return JarnellIdentify(hw);
}

bool JarnellPower(HwContext& hw, PowerLevel level)
{
    constexpr uint16_t WAKE_ENABLE = Bit(15);
    if (level == PowerLevel::D0) {
        DisarmRingWake(hw);
    } else {
        CodecRegister(hw, JARNELL_WAKE).Set(WAKE_ENABLE);
        HwRunSequence(hw, {{GPIO_WAKE, PIN_RING}, {HDA_LINE_POWER, WATCHING_FOR_RINGS}});
    }
    return true;
}

void JarnellSetRelays(HwContext& hw, uint32_t value)
{
    constexpr uint16_t FAST_MAKE = 0x2C00;
    if (!HwDeferred<JarnellSetRelays>(hw, value))
        CodecRegister(hw, LIMITER).Write(value ? FAST_MAKE : 0);
}

int32_t JarnellOffHookPoll(HwContext&)
{
    constexpr int32_t ASSUMED_MA = 50;
    return ASSUMED_MA;
}

void JarnellHandleMessage(HwContext& hw, StatusRecord& record)
{
    if (record.code == Status::MANUAL_OFF_HOOK)
        GpioCodec(hw).watching |= hw.countryCode == T35::BRAZIL;
    else if (record.code == Status::OVERCURRENT_CHECK_DONE && !GpioCodec(hw).watching)
        hw.ops.offHookPoll = nullptr;
}

// The Falburn. Its gauge needs verbs, so the watchdog reads it and the sample service reports the last reading.

bool FalburnIdentify(HwContext& hw)
{
    constexpr uint16_t LATE_SILICON = Bit(15);
    const uint16_t revision = CodecRegister(hw, REVISION).Read();
    NameByRevision(hw, "HDA", revision,
                   SILICON_REVISION.Of(revision) == REVISION_F && CodecRegister(hw, OPTIONS).Has(LATE_SILICON));
    return true;
}

bool FalburnInit(HwContext& hw)
{
    if (std::exchange(hw.chipReinitPending, false))
        HdaSetCodecPower(hw, PowerLevel::D0);
    PowerUp(hw, DaaControl::POWER_UP);
    GpioCodec(hw).relayTick = 0;
    return FalburnIdentify(hw);
}

int32_t FalburnOffHookPoll(HwContext& hw)
{
    return GpioCodec(hw).lineValue;
}

void FalburnHookSwitch(HwContext& hw, int32_t state)
{
    if (state == OFF_HOOK)
        hw.ops.offHookPoll = FalburnOffHookPoll;
    else
        GpioCodec(hw).relayTick = DrvTickMs();
    HookSwitch(hw, state);
}

// The opening of the loop looks like a ring.
uint8_t FalburnLineStatus(HwContext& hw)
{
    constexpr uint32_t RELAY_SETTLING_MS = 800;
    const uint32_t opened = GpioCodec(hw).relayTick;
    return (opened == 0 || DrvTickMs() - opened >= RELAY_SETTLING_MS) && RingStatus(hw);
}

// Powering down sets the sticky ring pin, which would wake the system at once.
bool FalburnPower(HwContext& hw, PowerLevel level)
{
    constexpr uint32_t LIMIT_MS = 5000;
    if (level == PowerLevel::D0) {
        DisarmRingWake(hw);
        return true;
    }
    HwRunSequence(
        hw,
        {{HDA_LINE_POWER, WATCHING_FOR_RINGS}, {GPIO_POLARITY, 0xFFFF}, {GPIO_STICKY, PIN_RING}, {HDA_GPIO_STATUS, 0}});
    if (PollUntil(LIMIT_MS, [&] { return FalburnLineStatus(hw); }))
        for (const uint32_t start = DrvTickMs(); FalburnLineStatus(hw) && DrvTickMs() - start <= LIMIT_MS;)
            HwRunSequence(hw, {{HDA_GPIO_STATUS, 0, 70}});
    CodecRegister(hw, GPIO_WAKE).Write(PIN_RING);
    return true;
}

void FalburnMonitorLine(HwContext& hw)
{
    const int32_t current = GaugedLoopCurrent(hw, LINE_STATUS, OPTIONS, LIMITER);
    if (LineHasDied(GpioCodec(hw), current)) {
        FalburnHookSwitch(hw, ON_HOOK);
        AwaitReinitialisation(hw);
        Hda(hw).chipWatchdogHook = nullptr;
        Shutdown(hw);
        HdaSetCodecPower(hw, PowerLevel::D3);
    }
    GpioCodec(hw).lineValue = ReportedLoopCurrent(hw, current);
}

void FalburnHandleMessage(HwContext& hw, StatusRecord& record)
{
    GpioCodecState& codec = GpioCodec(hw);
    if (record.code == Status::MANUAL_OFF_HOOK) {
        Hda(hw).chipWatchdogHook = FalburnMonitorLine;
        codec.lineValue = codec.faultCount = 0;
        codec.watching = true;
    } else if (record.code == Status::OVERCURRENT_CHECK_DONE && codec.faultCount == 0) {
        Hda(hw).chipWatchdogHook = nullptr;
        hw.ops.offHookPoll = nullptr;
    }
}

void InstallSharedOps(HwContext& hw, uint8_t chipMode)
{
    HwOps& ops = hw.ops;
    ops.chipShutdown = Shutdown;
    ops.callerIdCircuitOn = SetCallerIdPin<true>;
    ops.callerIdCircuitOff = SetCallerIdPin<false>;
    ops.setDaaMode = SetDaaMode;
    ops.dumpRegisters = DumpRegisters;
    ops.pokeRegister = PokeRegister;
    hw.chipMode = chipMode;
    hw.chipKind = ChipKind::HDA_CODEC;
}

} // namespace

void JarnellHdaInstallOps(HwContext& hw)
{
    InstallSharedOps(hw, JARNELL_MODE);
    HwOps& ops = hw.ops;
    ops.chipInit = JarnellInit;
    ops.chipIdentify = JarnellIdentify;
    ops.chipHookSwitch = HookSwitch;
    ops.chipPower = JarnellPower;
    ops.chipSetRelays = JarnellSetRelays;
    ops.lineStatus = ops.chipLineStatus = RingStatus;
    ops.chipHandleMessage = JarnellHandleMessage;
    ops.configureCountry = JarnellConfigureCountry;
    ops.offHookPoll = JarnellOffHookPoll;
}

void FalburnInstallOps(HwContext& hw)
{
    InstallSharedOps(hw, FALBURN_MODE);
    HwOps& ops = hw.ops;
    ops.chipInit = FalburnInit;
    ops.chipIdentify = FalburnIdentify;
    ops.chipHookSwitch = FalburnHookSwitch;
    ops.chipPower = FalburnPower;
    ops.chipSetRelays = HwNoOp;
    ops.lineStatus = ops.chipLineStatus = FalburnLineStatus;
    ops.chipHandleMessage = FalburnHandleMessage;
    ops.configureCountry = HwSucceed;
    ops.offHookPoll = FalburnOffHookPoll;
}
