// The table of basic commands, and the handlers of those that only change settings.
#include "controller/commands/basic.h"

#include "controller/call/call.h"
#include "controller/call/hang_up.h"
#include "controller/call/line.h"
#include "controller/call/online.h"
#include "controller/commands/handlers.h"
#include "controller/dte/port.h"
#include "controller/settings/country.h"
#include "controller/settings/profile.h"

using namespace setting;

namespace {

template <const Setting& Field, uint32_t Maximum = 1>
bool SetField(CommandLine& line)
{
    return AtSetField(line, Field, Maximum);
}

/// For a command that is kept only so that old initialisation strings pass.
template <uint32_t Value>
bool AcceptOnly(CommandLine& line)
{
    return AtParseNumber(line) == Value;
}

template <bool Pulse>
bool AtDialMode(CommandLine&)
{
    PULSE_DIALLING.Set(Pulse);
    return true;
}

bool InVoiceClass()
{
    return CtlIsClass(ServiceClass::VOICE);
}

bool Online()
{
    return CtlCall().state == CtlState::ONLINE;
}

bool AtBellMode(CommandLine& line)
{
    constexpr uint32_t BELL_300 = 16;
    constexpr uint32_t BELL_300_VARIANT = 17;
    const uint32_t mode = AtParseNumber(line);
    if (mode > BELL_300_VARIANT)
        return false;
    if (mode == 2 || mode == 3 || (BELL_MODE_LOCKED.IsOn() && !BELL_MODE.IsOn()))
        return true;

    if (mode <= 1 || mode >= BELL_300 - 1)
        BELL_MODE.Set(mode == 1 || mode >= BELL_300);
    BELL_VARIANT.Set(mode == BELL_300_VARIANT);
    return true;
}

bool AtSpeakerVolume(CommandLine& line)
{
    if (InVoiceClass() || !AtSetField(line, SPEAKER_VOLUME, 3))
        return false;
    if (CtlLine().speakerOn)
        CtlSetSpeaker(true);
    return true;
}

bool AtSpeakerMode(CommandLine& line)
{
    const uint32_t value = AtParseNumber(line);
    const auto mode = static_cast<SpeakerMode>(value);
    if (InVoiceClass() || value > 3 || (mode == SpeakerMode::NEVER && SPEAKER_REQUIRED.IsOn()))
        return false;
    CtlSetSpeaker(mode == SpeakerMode::ALWAYS || (mode == SpeakerMode::UNTIL_CONNECTED && !Online()));
    SPEAKER_MODE.Set(mode);
    return true;
}

bool AtQuiet(CommandLine& line)
{
    return !InVoiceClass() && AtSetField(line, QUIET);
}

bool AtConnectReport(CommandLine& line)
{
    constexpr uint32_t RESULT_OPTIONS[] = {0, CONNECT_SUFFIX.bits.Mask(),
                                           CONNECT_SUFFIX.bits.Mask() | CONNECT_LINE_RATE.bits.Mask()};
    if (!AtSetField(line, PROGRESS_REPORTS, 2))
        return false;
    CtlSetRegister(Reg::RESULT_OPTIONS, RESULT_OPTIONS[PROGRESS_REPORTS.Get()]);
    return true;
}

void EndCallForReset()
{
    if (CtlConnection().terminationCause == Cause::IN_PROGRESS)
        CtlSetCause(Cause::RESET_COMMAND);
    CtlEndCallWith(ResultCode::NONE);
}

bool AtReset(CommandLine& line)
{
    const uint32_t profile = AtParseNumber(line);
    if (profile >= STORED_PROFILES)
        return false;
    EndCallForReset();
    if (!CtlLoadProfile(profile))
        CtlLoadFactoryDefaults();
    CtlApplySettings();
    return true;
}

bool AtFactoryDefaults(CommandLine& line)
{
    constexpr uint32_t COUNTRY_DEFAULTS = 9;
    if (!STEADY_CTS.IsOn()) {
        CtlReportCircuit(Circuit::CTS, false);
        CtlReportCircuit(Circuit::CTS, true);
    }
    const uint32_t which = AtParseNumber(line);
    if (which == 0) {
        EndCallForReset();
        CtlLoadFactoryDefaults();
        CtlApplySettings();
    } else if (which == COUNTRY_DEFAULTS) {
        CtlRestoreCountryDefaults();
    }
    return which == 0 || which == COUNTRY_DEFAULTS;
}

bool AtSaveProfile(CommandLine& line)
{
    const uint32_t profile = AtParseNumber(line);
    return profile < STORED_PROFILES && CtlSaveProfile(profile);
}

bool AtPowerUpProfile(CommandLine& line)
{
    const uint32_t profile = AtParseNumber(line);
    if (profile >= STORED_PROFILES || !CtlProfileRecord())
        return false;
    CtlProfileRecord()->powerUpProfile = static_cast<uint8_t>(profile);
    return CtlSealProfile();
}

template <const Setting& FollowsCall, Circuit Which>
bool AtCircuitOption(CommandLine& line)
{
    if (!AtSetField(line, FollowsCall))
        return false;
    CtlReportCircuit(Which, !FollowsCall.IsOn() || Online());
    return true;
}

bool AtDtrAction(CommandLine& line)
{
    const uint32_t action = AtParseNumber(line);
    if (action > 3 || (static_cast<DtrAction>(action) == DtrAction::COMMAND_MODE && InVoiceClass()))
        return false;
    DTR_ACTION.Set(action);
    return true;
}

/// An XOFF received under the old setting must not hold the output under the new one.
bool SetFlowControl(FlowSetting flow)
{
    CtlDte().dteXoffReceived = false;
    FLOW_CONTROL.Set(flow);
    return true;
}

bool AtFlowControl(CommandLine& line)
{
    const auto flow = static_cast<FlowSetting>(AtParseNumber(line));
    return (flow == FlowSetting::NONE || flow == FlowSetting::RTS_CTS || flow == FlowSetting::XON_XOFF) &&
           SetFlowControl(flow);
}

bool AtLocalFlowControl(CommandLine& line)
{
    switch (AtParseNumber(line)) {
    case 0: return SetFlowControl(FlowSetting::NONE);
    case 1: return SetFlowControl(FlowSetting::XON_XOFF);
    case 3: return SetFlowControl(FlowSetting::RTS_CTS);
    default: return false;
    }
}

/// \G0 adds XON/XOFF to whatever is in force, and \G1 takes it away.
bool AtPortFlowControl(CommandLine& line)
{
    const bool hardware = CtlGetDteFlowControl() & FLOW_RTS_CTS;
    switch (AtParseNumber(line)) {
    case 0: return SetFlowControl(hardware ? FlowSetting::BOTH : FlowSetting::XON_XOFF);
    case 1: return SetFlowControl(hardware ? FlowSetting::RTS_CTS : FlowSetting::NONE);
    default: return false;
    }
}

bool SetMode(OperatingMode mode, Negotiation negotiation = NEGOTIATION.Get<Negotiation>())
{
    OPERATING_MODE.Set(mode);
    NEGOTIATION.Set(negotiation);
    return true;
}

bool AtOperatingMode(CommandLine& line)
{
    switch (AtParseNumber(line)) {
    case 0: return SetMode(OperatingMode::DIRECT);
    case 5: return SetMode(OperatingMode::ERROR_CONTROL, Negotiation::DETECT);
    case 6: return SetMode(OperatingMode::BUFFERED);
    case 8: return SetMode(OperatingMode::MNP, Negotiation::NO_LAPM);
    case 9: return SetMode(OperatingMode::LAPM, Negotiation::DETECT);
    default: return false;
    }
}

bool SetErrorControl(Negotiation negotiation, Fallback fallback)
{
    FALLBACK.Set(fallback);
    return SetMode(OperatingMode::ERROR_CONTROL, negotiation);
}

bool AtErrorControlMode(CommandLine& line)
{
    switch (AtParseNumber(line)) {
    case 0:
    case 1: return SetMode(OperatingMode::BUFFERED);
    case 2: return SetErrorControl(Negotiation::NO_LAPM, Fallback::MNP_OR_HANG_UP);
    case 3:
    case 5:
    case 7: return SetErrorControl(Negotiation::DETECT, Fallback::MNP_OR_BUFFERED);
    case 4: return SetErrorControl(Negotiation::DETECT, Fallback::HANG_UP);
    default: return false;
    }
}

bool AtPulseRatio(CommandLine& line)
{
    if (!AtSetField(line, PULSE_RATIO, FAST_PULSES_ALLOWED.IsOn() ? 2 : 1))
        return false;
    DEFAULT_PULSE_RATIO.Set(!PULSE_RATIO.IsOn());
    FAST_PULSE_CHOSEN.Set(FAST_PULSES.Get());
    return true;
}

bool AtCompression(CommandLine& line)
{
    if (!AtSetField(line, COMPRESSION, 3))
        return false;
    const bool on = COMPRESSION.IsOn();
    MNP5.Set(on);
    V42BIS.Set(on);
    return true;
}

bool AtTrafficMonitor(CommandLine& line)
{
    const uint32_t enable = AtParseNumber(line);
    if (enable <= 1)
        CtlEnableTrafficMonitor(enable);
    return enable <= 1;
}

bool AtMnpBlockSize(CommandLine& line)
{
    constexpr uint32_t FRAME_SIZE_64 = 3;
    if (!AtSetField(line, MNP_BLOCK_SIZE, 3))
        return false;
    MNP_FRAME_SIZE.Set(FRAME_SIZE_64 + MNP_BLOCK_SIZE.Get());
    return true;
}

bool AtInactivityTimer(CommandLine& line)
{
    return AtSetField(line, {Reg::INACTIVITY_TIMER, 0, 8}, UINT8_MAX);
}

bool AtConnectSuffix(CommandLine& line)
{
    const uint32_t value = AtParseNumber(line);
    if (value <= 2)
        CONNECT_SUFFIX.Set(value != 0);
    return value <= 2;
}

bool AtExtensionDetection(CommandLine& line)
{
    if (line.Accept("?"))
        return AtReply("\r\n%1b\r\n", EXTENSION_DETECTION.Get());
    if (line.Accept("=?"))
        return AtReply("\r\n0-3\r\n");
    return line.Accept("=") && AtSetField(line, EXTENSION_DETECTION, 7);
}

template <uint8_t ConnectionInfo::*Figure>
bool AtLineFigure(CommandLine&)
{
    return AtReply("\r\n%b\r\n", CtlConnection().*Figure);
}

constexpr Command BASIC_COMMANDS[] = {
    {"A", AtAnswer},
    {"B", AtBellMode},
    {"C", AcceptOnly<1>},
    {"D", AtDial},
    {"E", SetField<ECHO_COMMANDS>},
    {"F", AcceptOnly<1>},
    {"H", AtHook},
    {"I", AtIdentify},
    {"L", AtSpeakerVolume},
    {"M", AtSpeakerMode},
    {"N", SetField<AUTOMODE>},
    {"O", AtOnline},
    {"P", AtDialMode<true>},
    {"Q", AtQuiet},
    {"S", AtSelectRegister},
    {".", AtSelectBit},
    {"=", AtWriteRegister},
    {"?", AtReadRegister},
    {"T", AtDialMode<false>},
    {"V", SetField<VERBOSE>},
    {"W", AtConnectReport},
    {"X", SetField<RESULT_LEVEL, 7>},
    {"Y", SetField<LONG_SPACE_DISCONNECT, 0>},
    {"Z", AtReset},
    {"+", AtExtendedCommand},

    {"&B", AcceptOnly<1>},
    {"&C", AtCircuitOption<DCD_FOLLOWS_CARRIER, Circuit::DCD>},
    {"&D", AtDtrAction},
    {"&F", AtFactoryDefaults},
    {"&G", SetField<GUARD_TONE, 2>},
    {"&J", SetField<JACK_TYPE, 0>},
    {"&K", AtFlowControl},
    {"&L", SetField<LEASED_LINE>},
    {"&M", AtOperatingMode},
    {"&P", AtPulseRatio},
    {"&Q", AtOperatingMode},
    {"&S", AtCircuitOption<DSR_FOLLOWS_CALL, Circuit::DSR>},
    {"&T", AtTestLoop},
    {"&V", AtShowProfiles},
    {"&W", AtSaveProfile},
    {"&Y", AtPowerUpProfile},
    {"&Z", AtStoreNumber},

    {"%B", AtListBlacklist},
    {"%C", AtCompression},
    {"%D", AtTrafficMonitor},
    {"%E", SetField<AUTO_RETRAIN, 2>},
    {"%L", AtLineFigure<&ConnectionInfo::rxLevel>},
    {"%P", AtCodecRegister},
    {"%Q", AtLineFigure<&ConnectionInfo::snr>},
    {"%R", AtRegisterDefaults},
    {"%T", AtSignalTest},
    {"%U", AtDumpRegisters},
    {"%^", AtDebugLevel},

    {"\\A", AtMnpBlockSize},
    {"\\B", AtBreak},
    {"\\G", AtPortFlowControl},
    {"\\J", SetField<LIMIT_TO_DTE_RATE>},
    {"\\K", SetField<BREAK_HANDLING, 5>},
    {"\\N", AtErrorControlMode},
    {"\\Q", AtLocalFlowControl},
    {"\\R", AcceptOnly<0>},
    {"\\T", AtInactivityTimer},
    {"\\V", AtConnectSuffix},

    {"-C", SetField<CALLING_TONE>},
    {"-LDE", AtExtensionDetection},
    {"-S", AtRefuse},
    {"-V90", AtPcmRateLimit},

    {"#CID", AtCallerId},
    {"#UD", AtDiagnostics},

    {"*B", AtListBarred},
    {"*C", AtClearBlacklist},
    {"*D", AtListBarredForNow},
    {"*W", AtListExempt},
};

} // namespace

CommandHandler AtFindBasicCommand(CommandLine& line)
{
    return AtFindCommand(line, BASIC_COMMANDS);
}
