// The Grenmoor and its revision-3 form the Grenlet: line sides whose loop the DSP regulates.
#include "hardware/chips/tolmere_dsp.h"
#include "kernel/registry.h"

namespace {

/// Where each firmware keeps the loop's parameters, and its routine that applies them.
struct LoopMap {
    uint16_t filter, termination, boost, currentLimit, currentKnee;
    uint16_t offset, settling, gain;
    uint16_t apply;
};
constexpr LoopMap GRENMOOR_LOOP = {0x1A80, 0x1A89, 0x1A90, 0x1A91, 0x1A92, 0x1AA1, 0x1AA3, 0x1AA9, 0xDCBB};
constexpr LoopMap GRENLET_LOOP = {928, 937, 944, 945, 946, 57, 59, 65, 0x0108};

constexpr uint16_t NORMAL_BOOST = 8, UNLIMITED_CURRENT = 0x6000, LIMITED_CURRENT = 9001;

/// The Grenlet measures its DC offset on the first call that lets it.
enum class Calibration : uint8_t { DONE, WAITING, TRIGGERED, MEASURING };

struct GrenmoorState {
    int32_t adaptCount;
    uint16_t dcOffset, dcAdjust, dcReference;
    uint16_t altOffHook;
    /// False when "OffHook_W" could not be read: the value in use is then not stored over it.
    bool altOffHookRead;
    Calibration calState;
    uint32_t calTick, calWaitMs;
};

GrenmoorState& State(HwContext& hw)
{
    return hw.chip.As<GrenmoorState>();
}

const LoopMap& Loop(HwContext& hw)
{
    return IsRevision3(hw) ? GRENLET_LOOP : GRENMOOR_LOOP;
}

bool WantsCurrentLimit(HwContext& hw)
{
    return DaaMode::CURRENT_LIMIT.Of(Tolmere(hw).daaModeBits) != 0;
}

bool ManuallyOffHookWith(HwContext& hw, uint32_t dcTermination)
{
    return Tolmere(hw).manualOffHook && DaaMode::DC_TERMINATION.Of(Tolmere(hw).daaModeBits) == dcTermination;
}

void ApplyMode(HwContext& hw, std::array<uint16_t, 2> resistive)
{
    constexpr uint16_t COMPLEX[] = {22044, 686, 65265, 62948, 15966, 62948, 65265};
    constexpr uint32_t RING_CLOCK_HZ = 1200;
    const LoopMap& loop = Loop(hw);
    TolmereSetRingPeriods(hw, RING_CLOCK_HZ);
    if (Tolmere(hw).daaModeBits & DaaMode::COMPLEX_IMPEDANCE)
        TolmereWriteDspWords(hw, loop.termination, COMPLEX);
    else
        TolmereWriteDspWords(hw, loop.termination, resistive);
    TolmereWriteDspRam(hw, loop.boost, NORMAL_BOOST);
    TolmereWriteDspRam(hw, loop.currentLimit, UNLIMITED_CURRENT);
    if (WantsCurrentLimit(hw))
        TolmereWriteDspRam(hw, loop.currentKnee, 19827);
}

void SeizeLine(HwContext& hw, uint16_t offset)
{
    constexpr uint16_t FILTER[] = {483, 3715, 16255, 13610, 48, 7996, 16371, 2123}, ADAPTING_GAIN = 4101;
    const LoopMap& loop = Loop(hw);
    State(hw).adaptCount = 1;
    TolmereWriteDspRam(hw, loop.offset, offset);
    TolmereWriteDspWords(hw, loop.filter, FILTER);
    TolmereWriteDspRam(hw, loop.gain, ADAPTING_GAIN);
    TolmereDspCall(hw, loop.apply);
    TolmereCloseLoop(hw, true);
}

/// Ends the loop's adaptation once it has been settled for five readings, and restarts a loop that has collapsed.
void GrenmoorAdapt(HwContext& hw)
{
    constexpr uint16_t SETTLED = 4, STEADY_GAIN = 4096;
    constexpr int32_t ENOUGH = 6;
    const LoopMap& loop = Loop(hw);
    int32_t& count = State(hw).adaptCount;
    const uint16_t settling = TolmereReadDspRam(hw, loop.settling);
    if (count == 0) {
        if (settling == 0)
            TolmereDspCall(hw, loop.apply);
    } else if ((count = settling < SETTLED ? 1 : count + 1) == ENOUGH) {
        TolmereWriteDspRam(hw, loop.gain, STEADY_GAIN);
        TolmereDspCall(hw, loop.apply);
        count = 0;
    }
}

// The limit stays off until the core has checked for overcurrent.
void RegulateLoop(HwContext& hw)
{
    if (WantsCurrentLimit(hw))
        TolmereWriteDspRam(hw, Loop(hw).currentLimit, UNLIMITED_CURRENT);
    if (ManuallyOffHookWith(hw, DaaMode::DC_CURRENT_LIMITED))
        GrenmoorAdapt(hw);
}

void GrenmoorHandleMessage(HwContext& hw, StatusRecord& record)
{
    if (record.code != Status::OVERCURRENT_CHECK_DONE)
        return;
    if (State(hw).calState == Calibration::DONE)
        hw.ops.offHookPoll = nullptr;
    if (WantsCurrentLimit(hw))
        TolmereWriteDspRam(hw, Loop(hw).currentLimit, LIMITED_CURRENT);
}

void GrenmoorSpeaker(HwContext& hw, uint8_t on, uint32_t level)
{
    TolmereSetSpeaker(hw, on, level, 80, 133);
}

void GrenmoorPokeRegister(HwContext& hw, uint32_t code)
{
    constexpr uint32_t LIST_WORDS = 8, LISTED = 7;
    if (code >> 16 != LIST_WORDS)
        return TolmerePokeDsp(hw, code);
    for (uint32_t i = 0; i < LISTED; ++i)
        HwPrint(hw, "Address+1 (%04X) contains %04X\r\n", static_cast<uint16_t>(code + i + 1),
                TolmereReadDspRam(hw, code + i));
}

bool IsAustraliaOrSouthAfrica(uint32_t country)
{
    return country == T35::AUSTRALIA || country == T35::SOUTH_AFRICA;
}

// The Grenmoor.

constexpr uint16_t LINE_COMMAND = 0x1F6B;

void GrenmoorExtra(HwContext& hw)
{
    constexpr uint16_t SERIAL_CONTROL = 0x0F20;
    TolmereWriteDspRam(hw, LINE_COMMAND, 0xE001);
    TolmereWriteDspRam(hw, SERIAL_CONTROL, 0xE000);
}

int32_t GrenmoorOffHookPoll(HwContext& hw)
{
    constexpr uint16_t FAULTS = 0x1AB5, OVERCURRENT = Bit(0);
    RegulateLoop(hw);
    const bool overloaded =
        !(hw.codecFlags & CodecFlag::IGNORE_OVERCURRENT) && TolmereReadDspRam(hw, FAULTS) & OVERCURRENT;
    return overloaded ? OFF_SCALE_MA : TOLMERE_NOMINAL_MA;
}

void GrenmoorHookSwitch(HwContext& hw, int32_t state)
{
    constexpr uint16_t RELEASE_LOOP = 0xDA4E, SEIZE_COMMAND = 0x1960, SEIZE = 0x4228;
    if (hw.pulseRelay)
        return;
    hw.ops.offHookPoll = state == OFF_HOOK ? GrenmoorOffHookPoll : nullptr;
    if (state != OFF_HOOK) {
        TolmereDspCall(hw, RELEASE_LOOP);
        GrenmoorExtra(hw);
        return TolmereCloseLoop(hw, false);
    }
    TolmereWriteDspRam(hw, SEIZE_COMMAND, SEIZE);
    TolmereWriteDspRam(hw, LINE_COMMAND, SEIZE);
    const bool lowVoltage = ManuallyOffHookWith(hw, DaaMode::DC_LOW_VOLTAGE);
    if (lowVoltage)
        Tolmere(hw).manualOffHook = false;
    SeizeLine(hw, lowVoltage ? -640 : 60);
}

bool GrenmoorChipInit(HwContext& hw)
{
    TolmereDspRequest(hw, DspCommand::HALT);
    TolmereDspRequest(hw, DspCommand::START_CODEC);
    if (!TolmereLoadImages(hw, Firmware::GRENMOOR, ReadBack::NO))
        return false;
    TolmereDspCall(hw, DSP_APPLY_LINE_WORDS);
    TolmereDspRequest(hw, DspCommand::HALT);
    TolmereDspRequest(hw, DspCommand::START_CODEC);
    if (!TolmereStartFirmware(hw))
        return false;
    TolmereDspCall(hw, DSP_RUN_COMMON);
    Tolmere(hw).dspAddress = 0;
    GrenmoorHookSwitch(hw, ON_HOOK);
    return true;
}

constexpr std::array<uint16_t, 2> STANDARD_RESISTANCE = {4064, 9};

bool GrenmoorConfigureCountry(HwContext& hw, uint32_t country)
{
    ApplyMode(hw, country == T35::BELARUS ? std::array<uint16_t, 2>{4800, 9} : STANDARD_RESISTANCE);
    if (IsAustraliaOrSouthAfrica(country))
        Tolmere(hw).daaModeBits |= DaaMode::DC_TERMINATION.Placed(DaaMode::DC_CURRENT_LIMITED);
    return ShortenAmericanFlash(hw, country);
}

// The Grenlet.

constexpr uint16_t MEASURING = 61, IDLE_VECTOR = 0x16F, MEASUREMENT_ENABLE = 0x19D;

uint16_t GrenletOffset(HwContext& hw)
{
    const GrenmoorState& state = State(hw);
    return state.dcReference != 0 && Tolmere(hw).manualOffHook ? state.dcOffset - state.dcReference
                                                               : state.dcOffset + state.dcAdjust;
}

void EndMeasurement(HwContext& hw, bool hasResult)
{
    constexpr uint16_t ABORT_MEASUREMENT = 0xC43D, RESULT = 0x440, IDLE_ROUTINE = 0x185;
    if (hasResult) {
        State(hw).dcOffset = TolmereReadDspRam(hw, RESULT);
        TolmereWriteDspRam(hw, GRENLET_LOOP.offset, GrenletOffset(hw));
    } else {
        TolmereDspCall(hw, ABORT_MEASUREMENT);
    }
    TolmereWriteDspRam(hw, IDLE_VECTOR, IDLE_ROUTINE);
    TolmereWriteDspRam(hw, MEASUREMENT_ENABLE, 0);
    State(hw).calState = hasResult ? Calibration::DONE : Calibration::WAITING;
}

void StartMeasurement(HwContext& hw)
{
    constexpr uint16_t START_MEASUREMENT = 0xC43C, MEASURING_ROUTINE = 0x19C;
    constexpr std::pair<uint16_t, uint16_t> SETUP[] = {
        {0x43E, 400}, {0x443, 2}, {0x444, 0}, {MEASUREMENT_ENABLE, 0xFF}};
    State(hw).calState = Calibration::WAITING;
    if (Tolmere(hw).dspVersion == EARLY_DSP)
        return;
    for (const auto& [address, word] : SETUP)
        TolmereWriteDspRam(hw, address, word);
    TolmereDspCall(hw, START_MEASUREMENT);
    TolmereWriteDspRam(hw, IDLE_VECTOR, MEASURING_ROUTINE);
    if (TolmereReadDspRam(hw, MEASURING) == 0)
        return EndMeasurement(hw, false);
    State(hw).calState = Calibration::MEASURING;
    State(hw).calTick = DrvTickMs();
}

void GrenletCalibrate(HwContext& hw)
{
    constexpr uint32_t LONGEST_MEASUREMENT_MS = 300;
    const GrenmoorState& state = State(hw);
    const uint32_t waited = DrvTickMs() - state.calTick;
    if (state.calState == Calibration::TRIGGERED && waited > state.calWaitMs)
        StartMeasurement(hw);
    else if (state.calState == Calibration::MEASURING)
        if (const bool done = TolmereReadDspRam(hw, MEASURING) == 0; done || waited > LONGEST_MEASUREMENT_MS)
            EndMeasurement(hw, done);
}

int32_t GrenletOffHookPoll(HwContext& hw)
{
    GrenletCalibrate(hw);
    RegulateLoop(hw);
    return TOLMERE_NOMINAL_MA;
}

void GrenletExtra(HwContext& hw)
{
    constexpr uint16_t WATCH_LINE = 0x0102;
    TolmereDspCall(hw, WATCH_LINE);
}

bool LineInUse(HwContext& hw)
{
    constexpr uint32_t CHECK_LINE_FLAG = Bit(25);
    constexpr uint16_t THRESHOLD = 0x435, LINE_FLAGS = 14, IN_USE = Bit(0), MEASURE_LINE = 0xC409;
    if (!(hw.codecFlags & CHECK_LINE_FLAG) || Tolmere(hw).dspVersion == EARLY_DSP)
        return false;
    TolmereWriteDspRam(hw, THRESHOLD, 0x0739);
    TolmereWriteDspRam(hw, LINE_FLAGS, TolmereReadDspRam(hw, LINE_FLAGS) & ~IN_USE);
    TolmereDspCall(hw, MEASURE_LINE);
    HwDelayMs(hw, 20);
    return TolmereReadDspRam(hw, LINE_FLAGS) & IN_USE;
}

// A measurement that has not begun has no result, whatever the DSP's word says.
void GrenletGoOnHook(HwContext& hw)
{
    constexpr uint16_t RELEASE_LOOP = 0x010A;
    if (State(hw).calState > Calibration::WAITING)
        EndMeasurement(hw, State(hw).calState == Calibration::MEASURING && TolmereReadDspRam(hw, MEASURING) == 0);
    hw.ops.offHookPoll = nullptr;
    TolmereDspCall(hw, RELEASE_LOOP);
    GrenletExtra(hw);
    TolmereCloseLoop(hw, false);
    TolmereWriteDspRam(hw, GRENLET_LOOP.boost, NORMAL_BOOST);
}

void GrenletHookSwitch(HwContext& hw, int32_t state)
{
    constexpr uint16_t SEIZURE_VECTOR = 0x196, ALTERNATIVE = 0x620, ALTERNATIVE_WORDS[] = {0xB000, 0x3000, 0x0600};
    if (hw.pulseRelay)
        return;
    if (state != OFF_HOOK)
        return GrenletGoOnHook(hw);
    if (State(hw).altOffHook) {
        TolmereWriteDspRam(hw, SEIZURE_VECTOR, 0xC623);
        TolmereWriteDspWords(hw, ALTERNATIVE, ALTERNATIVE_WORDS);
    }
    if (LineInUse(hw)) {
        DrvPost(hw, Message::EXTENSION_OFF_HOOK);
        return;
    }
    hw.ops.offHookPoll = GrenletOffHookPoll;
    SeizeLine(hw, GrenletOffset(hw));
}

bool GrenletChipInit(HwContext& hw)
{
    constexpr uint16_t ASSUMED_OFFSET = 30;
    if (!TolmereRev3Programme(hw, nullptr))
        return false;
    const uint16_t stored = CfgReadNumber(hw.driverKey, "DCOffset", sizeof(uint16_t)).value_or(0);
    State(hw).dcOffset = stored != 0 ? stored : ASSUMED_OFFSET;
    State(hw).calState = stored != 0 ? Calibration::DONE : Calibration::WAITING;
    GrenletHookSwitch(hw, ON_HOOK);
    return true;
}

void GrenletChipShutdown(HwContext& hw)
{
    const auto store = [&](const char* name, const uint16_t& value) {
        CfgWriteValue(hw.driverKey, name, {reinterpret_cast<const uint8_t*>(&value), sizeof value});
    };
    if (State(hw).calState == Calibration::DONE)
        store("DCOffset", State(hw).dcOffset);
    if (State(hw).altOffHookRead)
        store("OffHook_W", State(hw).altOffHook);
}

void GrenletSetDaaMode(HwContext& hw, uint32_t mode)
{
    const bool highResistance = hw.countryCode == T35::UKRAINE || hw.countryCode == T35::BELARUS;
    Tolmere(hw).daaModeBits = mode;
    ApplyMode(hw, highResistance ? std::array<uint16_t, 2>{5200, 5} : STANDARD_RESISTANCE);
}

bool GrenletConfigureCountry(HwContext& hw, uint32_t country)
{
    uint32_t mode = Tolmere(hw).daaModeBits;
    if (IsAustraliaOrSouthAfrica(country))
        mode = DaaMode::DC_TERMINATION.With(mode, DaaMode::DC_STANDARD);
    GrenletSetDaaMode(hw, country == T35::SOUTH_AFRICA ? mode & ~DaaMode::COMPLEX_IMPEDANCE : mode);
    return ShortenAmericanFlash(hw, country);
}

/// The loop must have settled before the measurement, the longer the more it was disturbed.
void TriggerCalibration(GrenmoorState& state, const StatusRecord& record)
{
    const bool undialled = record.code == Status::MANUAL_OFF_HOOK || record.code == Status::ANSWERING;
    if (undialled)
        state.calWaitMs = 1000;
    else if (record.Is(Status::DIALLING, DialEvent::STARTED))
        state.calWaitMs = 10;
    else if (record.Is(Status::DIALLING, DialEvent::PULSE_DIGIT))
        state.calWaitMs = 500;
    if (undialled || record.Is(Status::DIALLING, DialEvent::COMPLETED)) {
        state.calState = Calibration::TRIGGERED;
        state.calTick = DrvTickMs();
    }
}

void GrenletHandleMessage(HwContext& hw, StatusRecord& record)
{
    constexpr uint16_t DTMF_BOOST = 10;
    GrenmoorState& state = State(hw);
    GrenmoorHandleMessage(hw, record);
    if (state.calState == Calibration::WAITING)
        TriggerCalibration(state, record);
    if (record.Is(Status::DIALLING, DialEvent::NO_DIAL_TONE)) {
        state.altOffHook = !state.altOffHook;
    } else if (record.Is(Status::LINE_REQUEST, LineRequest::COUNTRY_SETTINGS)) {
        state.dcAdjust = record.Get<uint16_t>(2);
        state.dcReference = record.Get<uint16_t>(3);
    } else if (record.Is(Status::LINE_REQUEST, LineRequest::DTMF_BOOST)) {
        TolmereWriteDspRam(hw, GRENLET_LOOP.boost,
                           record.Get<LineRequest>(2) == LineRequest::DTMF_BOOST ? DTMF_BOOST : NORMAL_BOOST);
    }
}

void GrenletInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.chipInit = GrenletChipInit;
    ops.chipShutdown = GrenletChipShutdown;
    ops.chipHookSwitch = GrenletHookSwitch;
    ops.chipHandleMessage = GrenletHandleMessage;
    ops.chipExtra = GrenletExtra;
    ops.configureCountry = GrenletConfigureCountry;
    ops.setDaaMode = GrenletSetDaaMode;
    hw.chipName = "Grenlet";
    State(hw).calWaitMs = 300;
    const auto stored = CfgQueryNumber(hw.driverKey, "OffHook_W", sizeof(uint16_t));
    State(hw).altOffHook = static_cast<uint16_t>(stored.value.value_or(0));
    State(hw).altOffHookRead = stored.answered;
}

} // namespace

void GrenmoorInstallOps(HwContext& hw)
{
    HwOps& ops = hw.ops;
    ops.selectLinePath = GrenmoorSpeaker;
    ops.pokeRegister = GrenmoorPokeRegister;
    hw.chipKind = ChipKind::GRENMOOR;
    if (IsRevision3(hw))
        return GrenletInstallOps(hw);
    ops.chipInit = GrenmoorChipInit;
    ops.chipHookSwitch = GrenmoorHookSwitch;
    ops.chipHandleMessage = GrenmoorHandleMessage;
    ops.chipExtra = GrenmoorExtra;
    ops.configureCountry = GrenmoorConfigureCountry;
    hw.chipName = "Grenmoor";
}
