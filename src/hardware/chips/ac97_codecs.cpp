// The Jarnell and the Si3038/3048: twin modem codecs on the AC'97 register set.
#include "hardware/chips/ac97_registers.h"
#include "hardware/chips/gpio_codec.h"

namespace {

using namespace Ac97;

enum : uint16_t {
    REVISION = 0x5A,
    CONTROL = 0x5C,
    LINE_STATUS = 0x5E,
    OPTIONS = 0x62,
    LIMITER = 0x64, ///< on the Jarnell's page 2, the hook control
    SI3038_CALIBRATION = 0x66,
    JARNELL_SPEAKER = 0x6A,
    JARNELL_WAKE = 0x6C,
    JARNELL_TRIM = 0x6E,
};

constexpr uint16_t LINE_SIDE_READY = 0x7000;

void WriteControl(HwContext& hw, uint16_t value)
{
    CodecRegister(hw, CONTROL).Write(GpioCodec(hw).codecControlShadow = value);
}

void UpdateControl(HwContext& hw, uint16_t clear, uint16_t set)
{
    WriteControl(hw, (GpioCodec(hw).codecControlShadow & ~clear) | set);
}

void SetDaaMode(HwContext& hw, uint32_t mode)
{
    const uint16_t options = CodecRegister(hw, OPTIONS).Read();
    WriteControl(hw, DaaControlFor(GpioCodec(hw).codecControlShadow, mode));
    CodecRegister(hw, OPTIONS).Write(DaaOptionsFor(options, mode));
    GpioCodec(hw).daaModeBits = mode;
}

void SetRelays(HwContext& hw, uint32_t value)
{
    const bool pulsing = static_cast<uint8_t>(value) != 0;
    const uint32_t mode = GpioCodec(hw).daaModeBits;
    uint16_t control = GpioCodec(hw).codecControlShadow;
    if (mode & DaaMode::LOW_VOLTAGE_WHILE_PULSING)
        control = DaaControl::DC_TERMINATION.With(control,
                                                  pulsing ? DaaMode::DC_LOW_VOLTAGE : DaaMode::DC_TERMINATION.Of(mode));
    if (mode & DaaMode::SLOW_ON_HOOK_WHILE_PULSING) {
        control &= ~DaaControl::SLOW_ON_HOOK;
        if (pulsing || mode & DaaMode::SLOW_ON_HOOK)
            control |= DaaControl::SLOW_ON_HOOK;
    }
    if (control != GpioCodec(hw).codecControlShadow)
        WriteControl(hw, control);
}

void ArmRingWake(HwContext& hw)
{
    CodecRegister(hw, GPIO_STICKY).Write(PIN_RING);
    SettleGpio(hw, hw.ops.readGpio(hw) & ~PIN_RING);
    CodecRegister(hw, GPIO_WAKE).Write(PIN_RING);
}

void DisarmRingWake(HwContext& hw)
{
    HwRunSequence(hw, {{GPIO_STICKY, 0}, {GPIO_WAKE, 0}});
}

void PowerUp(HwContext& hw, std::initializer_list<RegisterStep> pins)
{
    constexpr uint32_t LIMIT_MS = 1000;
    GpioCodec(hw).codecControlShadow = DaaControl::POWER_UP;
    HwRunSequence(hw, {{MODEM_MISC, 0}, {LINE_RATE, CODEC_RATE_HZ}, {LINE_LEVEL, 0}});
    const CodecRegister power(hw, MODEM_POWER);
    const uint16_t off = power.Read() | ALL_OFF, on = off & ~ALL_OFF;
    PollUntil(LIMIT_MS, [&] {
        HwRunSequence(hw, {{MODEM_POWER, off, 20}, {MODEM_POWER, on, 40}});
        return power.HasAll(ALL_READY);
    });
    HwRunSequence(hw, pins);
    DisarmRingWake(hw);
    SetDaaMode(hw, GpioCodec(hw).daaModeBits);
}

uint8_t Ac97CodecRingStatus(HwContext& hw)
{
    return (hw.ops.readGpio(hw) & (PIN_OFF_HOOK | PIN_RING)) == PIN_RING;
}

void CallerIdPinOn(HwContext& hw)
{
    SettleGpio(hw, hw.ops.readGpio(hw) | PIN_CALLER_ID);
}

void CallerIdPinOff(HwContext& hw)
{
    SettleGpio(hw, hw.ops.readGpio(hw) & ~PIN_CALLER_ID);
}

void SwitchHookPin(HwContext& hw, uint16_t pins, int32_t state)
{
    if (state == OFF_HOOK && pins & PIN_CALLER_ID)
        SettleGpio(hw, pins &= ~PIN_CALLER_ID);
    pins = state == OFF_HOOK ? pins | PIN_OFF_HOOK : pins & ~PIN_OFF_HOOK;
    if (hw.pulseRelay)
        hw.ops.writeGpio(hw, pins);
    else
        SettleGpio(hw, pins);
}

void SetSpeakerGain(HwContext& hw, uint32_t gain)
{
    WriteControl(hw, DaaControl::SPEAKER.With(GpioCodec(hw).codecControlShadow, gain));
}

void Dump(HwContext& hw, std::initializer_list<uint8_t> numbers)
{
    for (const uint8_t number : numbers)
        PrintCodecRegister(hw, number, GPIO_STATUS);
}

// The Jarnell. In Brazil it watches for line events, and hangs up at the fourth.

constexpr uint16_t LINE_EVENT = Bit(11), LINE_EVENT_ENABLE = Bit(15);

void JarnellHookSwitch(HwContext& hw, int32_t state);

void RearmLineEvent(HwContext& hw, uint16_t clear)
{
    CodecRegister(hw, LINE_STATUS).Clear(clear);
    CodecRegister(hw, LINE_STATUS).Set(LINE_EVENT_ENABLE);
}

int32_t JarnellOffHookPoll(HwContext& hw)
{
    constexpr int FATAL_EVENTS = 4;
    constexpr uint16_t HALF_STEP = Bit(7), HAS_LIMITER = Bit(8);
    constexpr int32_t FULL_SCALE = 31, LIMIT_MA = 66;
    GpioCodecState& codec = GpioCodec(hw);
    const CodecRegister lineStatus(hw, LINE_STATUS);
    if (codec.watching && lineStatus.Has(LINE_EVENT)) {
        if (++codec.faultCount >= FATAL_EVENTS)
            JarnellHookSwitch(hw, ON_HOOK);
        else
            RearmLineEvent(hw, LINE_EVENT | LINE_EVENT_ENABLE);
    }
    const uint16_t status = lineStatus.Read();
    const int32_t steps = LOOP_CURRENT_GAUGE.Of(status) * 2 + (status & HALF_STEP ? 1 : 0);
    const int32_t current = steps * 33 / 10;
    const bool overloaded =
        steps == FULL_SCALE ||
        (current >= LIMIT_MA && CodecRegister(hw, OPTIONS).HasAll(DaaOptions::CURRENT_LIMIT) &&
         CodecRegister(hw, REVISION).Has(HAS_LIMITER) && !CodecRegister(hw, LIMITER).Has(CURRENT_LIMIT_WAIVED));
    return ReportedLoopCurrent(hw, overloaded ? OVERLOAD_MA : current);
}

void JarnellHookSwitch(HwContext& hw, int32_t state)
{
    constexpr uint16_t FAST_MAKE = 0x2C00;
    GpioCodecState& codec = GpioCodec(hw);
    const uint16_t pins = hw.ops.readGpio(hw) & ~PIN_LINE_SENSE;
    if (!hw.pulseRelay)
        CodecRegister(hw, GPIO_DIRECTION).Assign(PIN_LINE_SENSE, state != OFF_HOOK);
    if (state != OFF_HOOK) {
        HwRunSequence(hw, {{LIMITER, 0}, {PAGE, 0}});
        if (std::exchange(codec.watching, false))
            CodecRegister(hw, LINE_STATUS).Clear(LINE_EVENT_ENABLE);
    } else if (hw.pulseRelay) {
        HwRunSequence(hw, {{PAGE, 2}, {LIMITER, FAST_MAKE}});
    } else {
        hw.ops.offHookPoll = JarnellOffHookPoll;
    }
    SwitchHookPin(hw, pins, state);
    if (codec.watching && !hw.pulseRelay) {
        HwDelayMs(hw, 15);
        RearmLineEvent(hw, LINE_EVENT_ENABLE);
    }
}

void JarnellDumpRegisters(HwContext& hw)
{
    DrvPrint(hw, "\r\nJarnell registers dump:\r\n");
    Dump(hw, {0x24, 0x3C, 0x3E, 0x40, 0x42, 0x46, 0x48, 0x4C, 0x4E, 0x50, 0x52, 0x54,
              0x56, 0x5A, 0x5C, 0x5E, 0x62, 0x64, 0x6A, 0x6C, 0x6E, 0x7C, 0x7E});
}

void JarnellPokeRegister(HwContext& hw, uint32_t code)
{
    PokeByCommand(hw, code, IsRegister);
}

bool JarnellIdentify(HwContext& hw)
{
    constexpr uint8_t MODEL = 0x52, CHIP_MODE = 2;
    const uint16_t id = CodecRegister(hw, VENDOR_ID_2).Read();
    if (CodecRegister(hw, VENDOR_ID_1).Read() != VENDOR_NORVA || id >> 8 != MODEL)
        return false;
    TextWriter(GpioCodec(hw).identity).Format("AC97, KW REV:0x%02X", id & UINT8_MAX);
    hw.chipName = GpioCodec(hw).identity;
    hw.chipMode = CHIP_MODE;
    return CodecRegister(hw, OPTIONS).HasAll(LINE_SIDE_READY);
}

bool JarnellInit(HwContext& hw)
{
    PowerUp(hw, {{GPIO_DIRECTION, 0x28AA}});
    CallerIdPinOff(hw);
    HwRunSequence(hw, {{PAGE, 2}, {JARNELL_TRIM, 0x0400}, {PAGE, 0}});
    return true;
}

void JarnellShutdown(HwContext& hw)
{
    hw.ops.writeGpio(hw, 0);
    DisarmRingWake(hw);
    CodecRegister(hw, MODEM_POWER).Set(ANALOGUE_OFF);
}

bool JarnellPower(HwContext& hw, PowerLevel level)
{
    constexpr uint16_t WAKE_ENABLE = Bit(15);
    if (level == PowerLevel::D0) {
        DisarmRingWake(hw);
    } else {
        CodecRegister(hw, JARNELL_WAKE).Set(WAKE_ENABLE);
        ArmRingWake(hw);
    }
    return true;
}

void JarnellSpeaker(HwContext& hw, uint8_t on, uint32_t level)
{
    constexpr uint16_t SPEAKER_ON = Bit(15);
    CodecRegister(hw, JARNELL_SPEAKER).Write(on ? SPEAKER_ON : 0);
    SetSpeakerGain(hw, !on ? 0xA : level == MEDIUM_VOLUME ? 0xF : level == HIGH_VOLUME ? 0x0 : 0x5);
}

void JarnellHandleMessage(HwContext& hw, StatusRecord& record)
{
    GpioCodecState& codec = GpioCodec(hw);
    if (record.code == Status::MANUAL_OFF_HOOK && hw.countryCode == T35::BRAZIL) {
        codec.watching = true;
        codec.faultCount = 0;
    } else if (record.code == Status::OVERCURRENT_CHECK_DONE && !codec.watching) {
        hw.ops.offHookPoll = nullptr;
    }
}

// The Si3038/3048. After a manual off-hook it gives up a line without current, and powers down.

void Si3038HookSwitch(HwContext& hw, int32_t state);

void Si3038Shutdown(HwContext& hw)
{
    constexpr uint16_t EVERYTHING_OFF = 0xFF00;
    hw.ops.writeGpio(hw, 0);
    DisarmRingWake(hw);
    CodecRegister(hw, MODEM_POWER).Write(EVERYTHING_OFF);
}

int32_t Si3038OffHookPoll(HwContext& hw)
{
    const int32_t current = GaugedLoopCurrent(hw, LINE_STATUS, OPTIONS, LIMITER);
    if (LineHasDied(GpioCodec(hw), current)) {
        Si3038HookSwitch(hw, ON_HOOK);
        Si3038Shutdown(hw);
        AwaitReinitialisation(hw);
    }
    return ReportedLoopCurrent(hw, current);
}

bool RingingPauses(HwContext& hw)
{
    constexpr int SIGHTINGS = 10;
    constexpr uint32_t PAUSE_MS = 20;
    for (int sighting = 0; sighting < SIGHTINGS; ++sighting)
        if (!HwAwait(hw, PAUSE_MS, [&] { return Ac97CodecRingStatus(hw) != 0; }))
            return true;
    return false;
}

void Si3038HookSwitch(HwContext& hw, int32_t state)
{
    constexpr uint16_t OFF_HOOK_ONLY = DaaControl::LINE_MONITOR | Bit(8) | Bit(6);
    constexpr uint16_t CALIBRATED = Bit(0), AUTOMATIC = Bit(1), MANUAL = Bit(2), CLEAR_CALIBRATION = 0x0060;
    const CodecRegister options(hw, OPTIONS);
    if (state != OFF_HOOK) {
        UpdateControl(hw, OFF_HOOK_ONLY, 0);
        SwitchHookPin(hw, hw.ops.readGpio(hw), state);
        options.Clear(CALIBRATED);
        GpioCodec(hw).watching = false;
        hw.ops.offHookPoll = nullptr;
        return;
    }
    if (!hw.pulseRelay && GpioCodec(hw).watching && !RingingPauses(hw))
        return;
    UpdateControl(hw, 0, DaaControl::LINE_MONITOR);
    SwitchHookPin(hw, hw.ops.readGpio(hw), state);
    if (hw.pulseRelay)
        return;
    hw.ops.offHookPoll = Si3038OffHookPoll;
    options.Update(AUTOMATIC, MANUAL | CALIBRATED);
    CodecRegister(hw, SI3038_CALIBRATION).Set(CLEAR_CALIBRATION);
    CodecRegister(hw, SI3038_CALIBRATION).Clear(CLEAR_CALIBRATION);
    options.Update(AUTOMATIC | MANUAL, CALIBRATED);
}

void Si3038DumpRegisters(HwContext& hw)
{
    constexpr BitField PART{5, 3};
    constexpr uint32_t SI3048 = 2;
    DrvPrint(hw, "\r\nSi3038/3048 registers dump:\r\n");
    Dump(hw, {0x3C, 0x3E, 0x40, 0x42, 0x46, 0x48, 0x4C, 0x4E, 0x50, 0x52, 0x54, 0x56, 0x5A, 0x5C, 0x5E, 0x62, 0x64});
    if (PART.Of(CodecRegister(hw, VENDOR_ID_2).Read()) == SI3048)
        Dump(hw, {0x6A, 0x6C, 0x6E, 0x70, 0x72, 0x74, 0x76, 0x78});
    Dump(hw, {VENDOR_ID_1, VENDOR_ID_2});
}

void Si3038PokeRegister(HwContext& hw, uint32_t code)
{
    if (IsRegister(code >> 16))
        CodecRegister(hw, code >> 16).Write(code);
}

bool Si3038Identify(HwContext& hw)
{
    constexpr uint8_t MODEL = 0x4C, CHIP_MODE = 1, LATE_SILICON = 0x0F;
    const uint16_t vendor = CodecRegister(hw, VENDOR_ID_1).Read();
    HwDelayMs(hw, 5);
    const uint16_t id = CodecRegister(hw, VENDOR_ID_2).Read();
    if (vendor != VENDOR_SILABS || id >> 8 != MODEL)
        return false;
    const uint16_t revision = CodecRegister(hw, REVISION).Read();
    NameByRevision(hw, "AC97", revision,
                   SILICON_REVISION.Of(revision) == REVISION_F && (id & LATE_SILICON) == LATE_SILICON);
    hw.chipMode = CHIP_MODE;
    return CodecRegister(hw, OPTIONS).HasAll(LINE_SIDE_READY);
}

bool Si3038Init(HwContext& hw)
{
    PowerUp(hw, {{GPIO_DIRECTION, 0x288A}, {GPIO_POLARITY, 0xFFFF}});
    hw.chipReinitPending = false;
    Si3038Identify(hw);
    return true;
}

bool Si3038Power(HwContext& hw, PowerLevel level)
{
    (level == PowerLevel::D0 ? DisarmRingWake : ArmRingWake)(hw);
    return true;
}

void Si3038CallerIdOn(HwContext& hw)
{
    UpdateControl(hw, 0, DaaControl::LINE_MONITOR);
    CallerIdPinOn(hw);
}

void Si3038CallerIdOff(HwContext& hw)
{
    UpdateControl(hw, DaaControl::LINE_MONITOR, 0);
    CallerIdPinOff(hw);
}

void Si3038Speaker(HwContext& hw, uint8_t on, uint32_t level)
{
    SetSpeakerGain(hw, !on ? 0xF : level == MEDIUM_VOLUME ? 0x5 : level == HIGH_VOLUME ? 0x0 : 0xA);
}

void Si3038HandleMessage(HwContext& hw, StatusRecord& record)
{
    GpioCodecState& codec = GpioCodec(hw);
    if (record.code == Status::MANUAL_OFF_HOOK) {
        codec.watching = true;
        codec.faultCount = 0;
    } else if (record.code == Status::OVERCURRENT_CHECK_DONE && codec.faultCount == 0) {
        hw.ops.offHookPoll = nullptr;
    }
}

void InstallSharedOps(HwOps& ops)
{
    ops.chipSetRelays = SetRelays;
    ops.setDaaMode = SetDaaMode;
    ops.lineStatus = ops.chipLineStatus = Ac97CodecRingStatus;
}

} // namespace

bool JarnellConfigureCountry(HwContext& hw, uint32_t)
{
    constexpr uint32_t THRESHOLD_SCALE = 270;
    DrvPost(hw, Message::SET_REGISTER, Reg::RATE_THRESHOLD_SCALE, THRESHOLD_SCALE);
    return true;
}

bool Si3038PowerDirect(HwContext& hw, PowerLevel level)
{
    if (level == PowerLevel::D0)
        DisarmRingWake(hw);
    else
        HwRunSequence(
            hw, {{GPIO_POLARITY, WAKE_POLARITY}, {GPIO_STICKY, PIN_RING}, {GPIO_WAKE, PIN_RING}, {GPIO_STATUS, 0}});
    return true;
}

void JarnellInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    InstallSharedOps(ops);
    ops.chipInit = JarnellInit;
    ops.chipShutdown = JarnellShutdown;
    ops.chipIdentify = JarnellIdentify;
    ops.chipHookSwitch = JarnellHookSwitch;
    ops.chipPower = JarnellPower;
    ops.chipHandleMessage = JarnellHandleMessage;
    ops.callerIdCircuitOn = CallerIdPinOn;
    ops.callerIdCircuitOff = CallerIdPinOff;
    ops.configureCountry = JarnellConfigureCountry;
    ops.offHookPoll = JarnellOffHookPoll;
    ops.selectLinePath = ops.codecLinePath = JarnellSpeaker;
    ops.dumpRegisters = JarnellDumpRegisters;
    ops.pokeRegister = JarnellPokeRegister;
    hw.chipKind = ChipKind::JARNELL;
}

void Si3038InstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    InstallSharedOps(ops);
    ops.chipInit = Si3038Init;
    ops.chipShutdown = Si3038Shutdown;
    ops.chipIdentify = Si3038Identify;
    ops.chipHookSwitch = Si3038HookSwitch;
    ops.chipPower = Si3038Power;
    ops.chipHandleMessage = Si3038HandleMessage;
    ops.callerIdCircuitOn = Si3038CallerIdOn;
    ops.callerIdCircuitOff = Si3038CallerIdOff;
    ops.configureCountry = HwSucceed;
    ops.offHookPoll = Si3038OffHookPoll;
    ops.selectLinePath = ops.codecLinePath = Si3038Speaker;
    ops.dumpRegisters = Si3038DumpRegisters;
    ops.pokeRegister = Si3038PokeRegister;
    hw.chipKind = ChipKind::SI3038;
}
