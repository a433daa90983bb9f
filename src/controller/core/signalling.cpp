// Starts the signalling services and the calls, and points the instance's hooks at them.
#include "controller/core/signalling.h"

#include "controller/core/service_hooks.h"
#include "link/data_link.h"
#include "link/framers/async.h"
#include "link/v8bis/v8bis.h"
#include "signal/caller_id/receiver.h"
#include "signal/framework/automode.h"
#include "signal/framework/data_call.h"
#include "signal/framework/fax_call.h"
#include "signal/fsk/fsk.h"
#include "signal/speakerphone/speakerphone.h"
#include "signal/tones/dialler.h"
#include "signal/tones/generator.h"
#include "signal/voice/voice_path.h"
#include "signal/voice/voice_stream.h"

namespace {

[[gnu::cold]] void UseToneGenerator(CoreHead& core)
{
    AnnounceRate(CODEC_RATE_HZ);
    core.modeHook = CtlDeclineRequest;
    core.txHook = ToneGenRenderBlock;
}

[[gnu::cold]] void StartTones(CoreHead& core, const CoreMessage& message, int count)
{
    std::array<Tone, MAX_TONES> tones{};
    for (int i = 0; i < count; ++i)
        tones[i] = {message.Get(2 + i), message.Get(2 + MAX_TONES + i)};
    UseToneGenerator(core);
    ToneGenStart(message.Get(1), tones, core.statusSink);
}

[[gnu::cold]] void StartDetector(CoreHead& core, const CoreMessage& message)
{
    if (message.type == Message::START_QUIET_CALL_PROGRESS) {
        LeaveDataMode(core);
        SilenceTransmitter(core);
    }
    ConditionReceiver(core, true);
    AnnounceRate(CODEC_RATE_HZ);
    SilenceReceiver(core);
    CpdInit(message.Get<uint32_t>(1), message.Get<CpdClassifier>(2), message.Get<CpdClassifier>(3), core.statusSink);
    core.rxHook = CpdAnalyzeBlock;
    core.modeHook = CpdApplyParameter;
}

[[gnu::cold]] void TuneDetector(const CoreMessage& m)
{
    CpdSetTuning({m.Get(1), m.Get(2), m.Get(3), m.Get(4), m.Get(5), m.Get(6), m.Get(7)});
}

[[gnu::cold]] bool StartDialler(CoreHead& core, const CoreMessage& message)
{
    ClearForService(core, CODEC_RATE_HZ);
    ConditionReceiver(core, true);
    if (!DialStart(DialRequestOf(message), core.statusSink))
        return false;
    core.rxHook = CpdAnalyzeBlock;
    core.txHook = ToneGenRenderBlock;
    core.modeHook = DialHandleMessage;
    return true;
}

[[gnu::cold]] void StartCallerIdFsk(CoreHead& core, bool receive)
{
    ClearForService(core, FRAME_RATE_HZ);
    FskStart(Role::CALLING, FSK_CALLER_ID, core.pumpRxOctets, core.pumpTxOctets, DpForwardPumpEvent, FskClock::TRACK);
    if (receive)
        core.rxHook = FskRxBlock;
    else
        core.txHook = FskTxBlock;
}

[[gnu::cold]] void StartCallerId(CoreHead& core, CidProtocol protocol, bool passive)
{
    ClearForService(core, FRAME_RATE_HZ);
    if (passive)
        CidStartReceiver(protocol, true, CoreReturnZero, core.statusSink);
    else
        CidStartReceiver(protocol, false, core.pumpRxOctets, DpForwardPumpEvent);
    if (!passive && protocol == CidProtocol::JAPANESE)
        DpSetFramer(FramerMode::ASYNC, FORMAT_8N1, FramerDirection::RECEIVE, {.rxSink = NttTakeCharacters});
    core.rxHook = CidRxBlock;
}

[[gnu::cold]] void StartVoicePath(CoreHead& core)
{
    ClearForService(core, CODEC_RATE_HZ);
    CpdBindVoicePath(DpVoiceRxRingWrite, DpVoiceTxRingRead, core.statusSink);
    core.rxHook = CpdVoiceRxBlock;
    core.txHook = CpdVoiceTxBlock;
    core.modeHook = CpdApplyParameter;
}

[[gnu::cold]] bool ResumeSpeakerphone(CoreHead& core)
{
    if (!SpkResume())
        return false;
    ClearForService(core, CODEC_RATE_HZ);
    core.rxHook = SpkLineRxHook;
    core.txHook = SpkLineTxHook;
    core.modeHook = SpkHandleMessage;
    core.hostAudioIn = SpkHostMicIn;
    core.hostAudioOut = SpkHostSpeakerOut;
    return true;
}

[[gnu::cold]] bool StartSpeakerphone(CoreHead& core, const CoreMessage& m)
{
    constexpr int SIXTEENTHS_OF_MS_PER_SAMPLE = 16000 / CODEC_RATE_HZ;
    const SpkSetUp setUp{core.register510 / SIXTEENTHS_OF_MS_PER_SAMPLE, m.Get(3), m.Get(4), m.Get(6), m.Get(7)};
    return SpkStart(setUp, core.statusSink) && ResumeSpeakerphone(core);
}

[[gnu::cold]] bool StartV8bis(CoreHead& core, const CoreMessage& m)
{
    const auto* capabilities = m.Get<const V8bisRecord*>(3);
    if (!capabilities)
        return false;
    ClearForService(core, FRAME_RATE_HZ);
    V8bisStartCall(m.Get<Role>(1), m.Get<uint32_t>(2), *capabilities,
                   {m.Get<V8bisCompareHook>(4), m.Get<V8bisIntersectHook>(5), m.Get<V8bisExtraHook>(6)},
                   core.statusSink);
    core.rxHook = V8bisRxHook;
    core.txHook = V8bisTxHook;
    core.modeHook = V8bisHandleControl;
    return true;
}

void ReportCapabilities(StatusSink sink, const PumpStartParameters& parameters)
{
    Report(sink, Status::CAPABILITY, Capability::SYMBOL_RATES, parameters.v34Options);
    Report(sink, Status::CAPABILITY, Capability::DATA_RATES, parameters.rateMask);
    Report(sink, Status::CAPABILITY, Capability::FEATURES, parameters.modeOptions);
    Report(sink, Status::CAPABILITY, Capability::AUXILIARY_FEATURES, parameters.callFunction);
    Report(sink, Status::CAPABILITY, Capability::DEMODULATOR, parameters.lineOptions);
    Report(sink, Status::CAPABILITY, Capability::RATE_THRESHOLD, parameters.options36);
}

[[gnu::cold]] bool StartDataCall(CoreHead& core, const CoreMessage& message)
{
    const auto role = message.Get<Role>(1);
    const auto mask = message.Get<ModulationMask>(2);
    const bool test = message.type == Message::LOOPBACK_TEST;
    PumpStartParameters parameters = StartParametersOf(message);
    parameters.callFunction &= ~(CallFunction::FORCED | (test ? 0 : CallFunction::TEST.Mask()));
    if (message.type == Message::START_FORCED_DATA_CALL)
        parameters.callFunction |= CallFunction::FORCED;

    ClearForService(core, FRAME_RATE_HZ);
    LeaveDataMode(core);
    if (!DpStartDataCall(role, mask, parameters, core.pumpRxOctets, core.pumpTxOctets, DpForwardPumpEvent,
                         core.register510))
        return false;
    ReportCapabilities(core.statusSink, parameters);
    core.rxHook = DpDataRxBlock;
    core.txHook = DpTxBlockTrampoline;
    core.modeHook = DpHandleDataControl;
    if (!test && (parameters.modeOptions & ModeOption::AUTOMODE)) {
        AutoArmMonitor(role, parameters.callFunction, mask, DpFilterPumpEvent);
        core.rxPreHook = AutoMonitorBlock;
    }
    return true;
}

[[gnu::cold]] bool StartFaxCall(CoreHead& core, const CoreMessage& message)
{
    ClearForService(core, FRAME_RATE_HZ);
    LeaveDataMode(core);
    if (!DpStartFaxCall(message.Get<FaxDirection>(1), message.Get<ModulationMask>(2), StartParametersOf(message),
                        core.pumpRxOctets, core.pumpTxOctets, DpForwardPumpEvent))
        return false;
    core.rxHook = DpFaxRxBlock;
    core.txHook = DpTxBlockTrampoline;
    core.modeHook = DpControlTrampoline;
    return true;
}

/// The other test functions belong to a call in progress.
bool StartsLocalTest(const CoreHead& core, const CoreMessage& message)
{
    const TestFunction test = TestFunctionOf(StartParametersOf(message));
    const bool idle = core.rxHook == NO_PUMP.receive && core.txHook == NO_PUMP.transmit;
    return idle && (test == TestFunction::LOCAL_DIGITAL_LOOP || test == TestFunction::LOCAL_ANALOGUE_LOOP);
}

} // namespace

void CoreListenBesideTransmitter()
{
    CoreHead& core = Core();
    ConditionReceiver(core, true);
    core.rxPreHook = CpdAnalyzeBlock;
    core.rxHook = DpNoOp;
}

bool CoreStartSignalling(CoreHead& core, CoreMessage& message)
{
    switch (message.type) {
    case Message::START_DUAL_TONE: StartTones(core, message, 2); return true;
    case Message::START_TONES: StartTones(core, message, MAX_TONES); return true;
    case Message::START_CADENCED_TONE:
        UseToneGenerator(core);
        return DialStartCadencedTone(message.Get(1), message.Get(2), message.Get(3));
    case Message::START_CALL_PROGRESS:
    case Message::START_QUIET_CALL_PROGRESS: StartDetector(core, message); return true;
    case Message::SET_CALL_PROGRESS_TUNING: TuneDetector(message); return true;
    case Message::DIAL: return StartDialler(core, message);
    case Message::START_CALLER_ID_FSK: StartCallerIdFsk(core, message.Get(1) == 1); return true;
    case Message::START_CALLER_ID: StartCallerId(core, CidProtocol::STANDARD, false); return true;
    case Message::START_PASSIVE_CALLER_ID: StartCallerId(core, CidProtocol::STANDARD, true); return true;
    case Message::START_JAPAN_CALLER_ID: StartCallerId(core, CidProtocol::JAPANESE, false); return true;
    case Message::START_PASSIVE_JAPAN_CALLER_ID: StartCallerId(core, CidProtocol::JAPANESE, true); return true;
    case Message::START_VOICE_PATH: StartVoicePath(core); return true;
    case Message::START_SPEAKERPHONE: return StartSpeakerphone(core, message);
    case Message::MONITOR_SPEAKERPHONE: return ResumeSpeakerphone(core);
    case Message::START_V8BIS: return StartV8bis(core, message);
    case Message::START_FAX_CALL: return StartFaxCall(core, message);
    case Message::START_DATA_CALL:
    case Message::START_FORCED_DATA_CALL: return StartDataCall(core, message);
    case Message::LOOPBACK_TEST: return StartsLocalTest(core, message) && StartDataCall(core, message);
    default: return false;
    }
}
