// The chip sets of the two USB modems: the Brisell with its Quillon line side, and the second one.
#include "hardware/usb/usb_codecs.h"

#include "hardware/chips/line_side.h"
#include "hardware/rings.h"

#include <algorithm>

namespace {

using namespace UsbCodec;
using namespace UsbRegister;

constexpr uint16_t TRIM = 208;
constexpr LineSideMap LINE_SIDE = {196, 200, 204, TRIM, 220, RING_CONTROL, 228, 232, 236, 240};
using Requests = LineSideRequests<LINE_SIDE>;

/// Entries of UsbDeviceContext::statusBytes.
enum StatusByte : uint16_t { LOOP_VOLTAGE = 21, IDLE_VOLTAGE = 22, RINGING = 26 };

/// Of Reg::BREAK_OPTIONS.
constexpr uint32_t DETECT_LINE_IN_USE = Bit(0), DETECT_EXTENSION = Bit(1);

/// A reading, and since when it has stood.
struct SteadyValue {
    uint8_t value;
    uint32_t since;
};

struct UsbCodecState {
    /// The call ended in a way that may have left the stream out of step.
    bool restartWanted;

    // The Brisell.
    bool gentleSeizure;
    uint32_t detection;
    uint32_t seizedAt;
    SteadyValue reference, current;
    int reportsToIgnore;
    char identity[24];

    /// The second set's calibration words, once a debug code has replaced them.
    std::optional<uint16_t> calibration;
};

UsbCodecState& State(HwContext& hw)
{
    return hw.chip.As<UsbCodecState>();
}

LineSide Line(HwContext& hw)
{
    return {hw, LINE_SIDE};
}

void ResetIsochronousClock(HwContext& hw)
{
    constexpr UsbAddress CLOCK_RECOVERY{0x7000, 0x1020};
    uint32_t words[] = {24, 0};
    if (!hw.usb.bulk)
        UsbVendorRequest(hw, UsbRequest::WRITE_MEMORY, CLOCK_RECOVERY.offset, CLOCK_RECOVERY.page, words, sizeof words);
}

void DumpPages(HwContext& hw, uint32_t first, uint32_t lastPage, uint32_t lastPaged)
{
    constexpr uint32_t LAST = 252, FIRST_PAGED = 192, STEP = 4;
    for (uint32_t page = 0; page <= lastPage; ++page) {
        if (page != 0)
            HwPrint(hw, "\r\nPage %d:\r\n", page);
        UsbWriteCodec(hw, PAGE, page);
        for (uint32_t number = page ? FIRST_PAGED : first; number <= (page ? lastPaged : LAST); number += STEP)
            HwPrint(hw, "%02X:%04X ", page << 8 | number, UsbReadCodec(hw, number));
    }
    UsbWriteCodec(hw, PAGE, 0);
}

// The Brisell.

bool BrisellInit(HwContext& hw)
{
    constexpr uint16_t BARRIER_ON = 5, BARRIER_RESET = 7;
    static constexpr RegisterStep ANALOGUE_PAGE[] = {
        {172, 0},      {PAGE, 2},     {704, 7},      {708, 0xFFFE}, {724, 0x1411},
        {720, 0x9F02}, {716, 0x01C0}, {716, 0x41C0}, {PAGE, 0},     {ANALOGUE_SETUP, 0x11FF},
    };
    UsbStartClocks(hw, CODEC_CLOCK_OFF | SUSPEND_CLOCK);
    UsbWrite(hw, BARRIER, BARRIER_ON);
    HwRunSequence(hw, ANALOGUE_PAGE);
    PollUntil(LINE_SIDE_WAKING_MS, [&] {
        UsbWriteCodec(hw, CLOCK, 0);
        for (const uint16_t step : {BARRIER_RESET, BARRIER_ON}) {
            UsbWrite(hw, BARRIER, step);
            HwDelayMs(hw, 5);
        }
        return Line(hw).Kick();
    });
    Line(hw).TrimByMeanGauge();
    UsbWriteCodec(hw, LEVEL, 0);
    UsbProgramStreamMode(hw, UsbStreamMode::ACTIVE);
    TextWriter(State(hw).identity).Put("KZ S-Rev:2  L-Rev: ");
    hw.chipName = State(hw).identity;
    hw.chipMode = CHIP_MODE_PELLASK;
    return true;
}

void BrisellShutdown(HwContext& hw)
{
    UsbProgramStreamMode(hw, UsbStreamMode::IDLE);
    HwRunSequence(hw, {{TRIM, TRIM_POWERED_DOWN, 100}});
}

uint8_t BrisellLineStatus(HwContext& hw)
{
    return hw.usb.statusBytes[RINGING] != 0;
}

// An extension that goes off hook lowers the loop's voltage from the level at which it had settled.
void MonitorLine(HwContext& hw)
{
    constexpr uint32_t SEIZURE_MS = 500, REFERENCE_MS = 200, DROP_MS = 500;
    UsbCodecState& state = State(hw);
    const uint32_t now = DrvTickMs();
    const auto follow = [&](SteadyValue& steady) {
        if (const uint8_t voltage = hw.usb.statusBytes[LOOP_VOLTAGE]; voltage != steady.value)
            steady = {voltage, now};
    };
    if (hw.pulseRelay == 1) {
        state.reference.since = state.current.since = now;
    } else if (now - state.seizedAt < SEIZURE_MS) {
        state.reference.since = now;
    } else if (now - state.reference.since < REFERENCE_MS) {
        follow(state.reference);
    } else {
        follow(state.current);
        if (now - state.current.since > DROP_MS && state.current.value < state.reference.value) {
            state.current.value = state.reference.value = 0;
            DrvPost(hw, Message::EXTENSION_OFF_HOOK);
        }
    }
}

int32_t OffHookPoll(HwContext& hw)
{
    if (hw.usb.bulk && State(hw).detection & DETECT_EXTENSION)
        MonitorLine(hw);
    return NOMINAL_LOOP_CURRENT_MA;
}

bool LineInUse(HwContext& hw)
{
    constexpr uint8_t LOWEST_IN_USE = 119, HIGHEST_IN_USE = 135;
    UsbCodecState& state = State(hw);
    state.detection = HwReadCoreRegister(hw, Reg::BREAK_OPTIONS) & (DETECT_LINE_IN_USE | DETECT_EXTENSION);
    if (!hw.usb.bulk)
        return false;
    UsbSendCommand(hw, UsbCommand::FLUSH_BULK);
    if (state.detection) {
        UsbSendCommand(hw, UsbCommand::REPORT_STATUS_BYTE, Raw(LineReg::IDLE_VOLTAGE));
        UsbSendCommand(hw, UsbCommand::REPORT_STATUS_BYTE, Raw(LineReg::LOOP_VOLTAGE));
        state.seizedAt = state.reference.since = state.current.since = DrvTickMs();
    }
    if (!(state.detection & DETECT_LINE_IN_USE))
        return false;
    HwDelayMs(hw, 40);
    return hw.usb.statusBytes[IDLE_VOLTAGE] >= LOWEST_IN_USE && hw.usb.statusBytes[IDLE_VOLTAGE] <= HIGHEST_IN_USE;
}

void BrisellHookSwitch(HwContext& hw, int32_t state)
{
    if (hw.pulseRelay || HwDeferredInTurn<BrisellHookSwitch>(hw, state))
        return;
    hw.ops.offHookPoll = nullptr;
    if (state != OFF_HOOK) {
        UsbWriteCodec(hw, HOOK, 0);
        UsbUpdate(hw, CONTROL, OFF_HOOK_BIT, 0);
        UsbEndTraffic(hw);
        return ResetIsochronousClock(hw);
    }
    HwAwait(hw, LONGEST_RING_MS, [&] { return !BrisellLineStatus(hw); });
    if (LineInUse(hw)) {
        DrvPost(hw, Message::EXTENSION_OFF_HOOK);
        return;
    }
    if (State(hw).gentleSeizure)
        Line(hw).Write(LineReg::SEIZURE, 0);
    hw.ops.offHookPoll = OffHookPoll;
    UsbWriteCodec(hw, HOOK, 1);
    UsbUpdate(hw, CONTROL, 0, OFF_HOOK_BIT);
    if (State(hw).gentleSeizure)
        Line(hw).Write(LineReg::SEIZURE, 3);
}

template <bool ON>
void SetCallerIdPath(HwContext& hw)
{
    if (!HwDeferred<SetCallerIdPath<ON>>(hw))
        Line(hw).SetCallerIdPath(ON);
}

void BrisellSetDaaMode(HwContext& hw, uint32_t mode)
{
    if (HwDeferred<BrisellSetDaaMode>(hw, mode))
        return;
    State(hw).gentleSeizure = Line(hw).SetDaaMode(mode, 0x04) == LineSide::Termination::THIRD;
    HwDelayMs(hw, 5);
}

uint8_t ReadSettled(HwContext& hw, LineReg number)
{
    constexpr int READINGS = 10;
    for (int reading = 1; reading < READINGS; ++reading)
        Line(hw).ReadAfter(number, 5);
    return Line(hw).ReadAfter(number, 5);
}

bool BrisellConfigureCountry(HwContext& hw, uint32_t country)
{
    constexpr uint8_t GAIN = 0x0A;
    if (HwDeferred<BrisellConfigureCountry>(hw, country))
        return true;
    const LineSide line = Line(hw);
    line.Start();
    HwDelayMs(hw, 5);
    hw.chipVariant = ReadSettled(hw, LineReg::REVISION);
    line.Enable(GAIN);
    line.SetRingTiming(country);
    BrisellSetDaaMode(hw, HwReadCoreRegister(hw, Reg::HARDWARE_CONFIGURATION));
    ReadSettled(hw, LineReg::FAULTS);
    line.PublishRevision(State(hw).identity);
    return true;
}

bool BrisellPower(HwContext& hw, PowerLevel level)
{
    constexpr uint16_t DISCHARGE = Bit(2), WAKE_SOURCES = 244;
    if (level == PowerLevel::D0) {
        BrisellShutdown(hw);
        HwDelayMs(hw, 100);
        BrisellInit(hw);
        HwDelayMs(hw, 5);
        return BrisellConfigureCountry(hw, hw.countryCode);
    }
    UsbWriteCodec(hw, TRIM, TRIM_POWERED_DOWN);
    UsbUpdate(hw, WAKE_CONTROL, 0, DISCHARGE);
    HwDelayMs(hw, 300);
    UsbUpdate(hw, WAKE_CONTROL, DISCHARGE, 0);
    UsbProgramStreamMode(hw, UsbStreamMode::WATCHING);
    UsbWriteCodec(hw, WAKE_SOURCES, UINT8_MAX);
    return true;
}

void FollowTraffic(HwContext& hw, const StatusRecord& record)
{
    constexpr int FIRST_REPORTS = 5, LINK_START_CALLS = 60'000, TRAFFIC_CALLS = 500;
    constexpr uint32_t HEAVY_CHARACTERS = 10'000;
    int& toIgnore = State(hw).reportsToIgnore;
    if (record.Is(Status::FRAMING, FramingEvent::FLAGS_DETECTED)) {
        UsbReportTraffic(hw, UsbTraffic::LIGHT, LINK_START_CALLS);
    } else if (record.Is(Status::CONNECTION_INFO, ConnectionItem::INITIAL_DATA_RATE)) {
        toIgnore = FIRST_REPORTS;
    } else if (record.Is(Status::CONNECTION_INFO, ConnectionItem::TERMINATION_CAUSE)) {
        UsbEndTraffic(hw);
    } else if (record.Is(Status::CONNECTION_INFO, ConnectionItem::CHARACTERS)) {
        const uint32_t characters = record.Get<uint32_t>(2) + record.Get<uint32_t>(3);
        if (characters != 0 && (toIgnore = std::max(toIgnore - 1, 0)) == 0)
            UsbReportTraffic(hw, characters < HEAVY_CHARACTERS ? UsbTraffic::LIGHT : UsbTraffic::HEAVY, TRAFFIC_CALLS);
    }
}

void BrisellHandleMessage(HwContext& hw, StatusRecord& record)
{
    Requests::Handle(hw, record);
    FollowTraffic(hw, record);
    if (record.code == Status::OVERCURRENT_CHECK_DONE && !(State(hw).detection & DETECT_EXTENSION))
        hw.ops.offHookPoll = nullptr;
}

void BrisellDumpRegisters(HwContext& hw)
{
    if (HwDeferred<BrisellDumpRegisters>(hw))
        return;
    DrvPrint(hw, "\r\nBrisell Quillon registers dump:\r\nPage 0:\r\n");
    DumpPages(hw, 108, 2, 220);
    DrvPrint(hw, "\r\nOK\r\n");
}

void BrisellPokeRegister(HwContext& hw, uint32_t code)
{
    if (!HwDeferred<BrisellPokeRegister>(hw, code))
        UsbWriteCodec(hw, code >> 16, code);
}

// The second set.

bool SecondInit(HwContext& hw)
{
    constexpr uint16_t CALIBRATION_STATUS = 732, CALIBRATION_WORD = 964, CALIBRATION_STEP = 976, DONE = Bit(0);
    constexpr uint32_t STEP_MS = 200;
    static constexpr RegisterStep SETUP[] = {
        {RING_CONTROL, RING_DETECTOR_ON},
        {228, 0x70},
        {232, 0x042F},
        {240, 0x2242},
        {PAGE, 2},
        {704, 0x01FF},
        {708, 0xFAAC},
        {724, 0x1411},
        {720, 0x9F02},
        {716, 0x01C0},
        {PAGE, 3},
        {972, 1},
        {960, 0x187C},
        {CALIBRATION_STEP, 0},
        {972, 0x0101},
        {CALIBRATION_WORD, 0x3DD0},
        {968, 0},
    };
    const auto calibrate = [&](uint16_t step, uint16_t word) {
        HwAwait(hw, STEP_MS, [&] { return UsbReadCodec(hw, CALIBRATION_STATUS) & DONE; });
        HwRunSequence(hw, {{CALIBRATION_STEP, step}, {CALIBRATION_WORD, State(hw).calibration.value_or(word)}});
    };
    if (!UsbStartClocks(hw, CODEC_CLOCK_OFF))
        return false;
    UsbWriteCodec(hw, ANALOGUE_SETUP, 0x1387);
    CodecRegister(hw, CLOCK).Set(4);
    HwRunSequence(hw, SETUP);
    calibrate(16, 0xC990);
    calibrate(8, 0x3B0E);
    HwRunSequence(hw, {{PAGE, 2}, {716, 0x41C0}, {PAGE, 0}, {HOOK, 0}, {LEVEL, 0}});
    return true;
}

void SecondHookSwitch(HwContext& hw, int32_t state)
{
    if (hw.pulseRelay || HwDeferredInTurn<SecondHookSwitch>(hw, state))
        return;
    UsbWriteCodec(hw, HOOK, state == OFF_HOOK);
    if (state == OFF_HOOK)
        return;
    ResetIsochronousClock(hw);
    if (const CoreLock noServiceRuns(hw); std::exchange(State(hw).restartWanted, false) && hw.usb.streaming)
        HwRestartDma(hw);
}

void SecondHandleMessage(HwContext& hw, StatusRecord& record)
{
    enum Cause { CONNECTION_TIMEOUT = 44, NO_DIAL_TONE = 47, TRAINING_FAILED = 61, NEGOTIATION_FAILED = 94 };
    Requests::Dial(hw, record);
    if (record.code == PULSE_ENGINE_QUERY) {
        record.Set(1, PULSE_ENGINE_QUERY);
    } else if (record.code == Status::OVERCURRENT_CHECK_DONE) {
        hw.ops.offHookPoll = nullptr;
    } else if (record.Is(Status::CONNECTION_INFO, ConnectionItem::TERMINATION_CAUSE)) {
        if (const int32_t cause = record.Get(2); cause != NO_DIAL_TONE)
            State(hw).restartWanted =
                cause == CONNECTION_TIMEOUT || cause == TRAINING_FAILED || cause == NEGOTIATION_FAILED;
    }
}

void SecondDumpRegisters(HwContext& hw)
{
    if (!HwDeferred<SecondDumpRegisters>(hw))
        DumpPages(hw, 112, 3, 216);
}

void SecondPokeRegister(HwContext& hw, uint32_t code)
{
    if (HwDeferred<SecondPokeRegister>(hw, code))
        return;
    State(hw).calibration = code;
    SecondInit(hw);
}

} // namespace

void BrisellInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.chipInit = BrisellInit;
    ops.chipShutdown = BrisellShutdown;
    ops.chipHookSwitch = BrisellHookSwitch;
    ops.chipPower = BrisellPower;
    ops.lineStatus = ops.chipLineStatus = BrisellLineStatus;
    ops.chipHandleMessage = BrisellHandleMessage;
    ops.callerIdCircuitOn = SetCallerIdPath<true>;
    ops.callerIdCircuitOff = SetCallerIdPath<false>;
    ops.setDaaMode = BrisellSetDaaMode;
    ops.configureCountry = BrisellConfigureCountry;
    ops.offHookPoll = OffHookPoll;
    ops.dumpRegisters = BrisellDumpRegisters;
    ops.pokeRegister = BrisellPokeRegister;
    hw.chipKind = ChipKind::BRISELL;
}

void SecondUsbSetInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.chipInit = SecondInit;
    ops.chipShutdown = HwNoOp;
    ops.chipHookSwitch = SecondHookSwitch;
    ops.chipPower = HwSucceed;
    ops.lineStatus = ops.chipLineStatus = [](HwContext& context) -> uint8_t { return context.usb.lastStatusWord & 1; };
    ops.chipHandleMessage = SecondHandleMessage;
    ops.configureCountry = HwSucceed;
    ops.offHookPoll = OffHookPoll;
    ops.dumpRegisters = SecondDumpRegisters;
    ops.pokeRegister = SecondPokeRegister;
    State(hw).restartWanted = false;
    hw.chipKind = ChipKind::SECOND_USB_SET;
}
