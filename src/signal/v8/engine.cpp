// The V.8 engine: its signals, its receivers, its end and the host's controls.
#include "signal/v8/engine.h"

#include "base/core.h"
#include "base/settings.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"
#include "signal/fsk/fsk.h"

#include <utility>

namespace {

constexpr int32_t DEFAULT_TIMEOUT = V8Ms(10000);
constexpr int32_t MAX_TIMEOUT_SECONDS = INT32_MAX / 2 / FRAME_RATE_HZ;
constexpr int32_t ANSAM_DELAY = V8Ms(200);
constexpr int32_t CI_ON_TIME = V8Ms(1000);
constexpr int32_t FINAL_SILENCE = V8Ms(70);
/// Phase 2 opens with a silence of its own.
constexpr int32_t FINAL_SILENCE_BEFORE_PHASE2 = V8Ms(20);

constexpr ModulationMask WITH_PHASE2 = PCM_MODULATIONS | Modulation::V34 | Modulation::V34_HALF_DUPLEX;

constexpr int TONE_PEAK = 9703;
constexpr int ANSAM_SWING = 1940;
constexpr int32_t ANSAM_MODULATION_STEP = PhaseStep(15, FRAME_RATE_HZ);
constexpr int32_t TONEQ_STEP = PhaseStep(980, FRAME_RATE_HZ);

int V8OctetSource(Bytes octet)
{
    // The modulator asks for an octet when it is done with the one before.
    V8State& v8 = V8();
    v8.messageSent |= v8.sender.ending;
    octet[0] = V8TakeOctet(v8.sender);
    return 1;
}

int V8OctetParser(ConstBytes octet)
{
    V8State& v8 = V8();
    const V8Heard heard = V8ParseOctet(v8.parser, octet[0]);
    if (heard != V8Heard::NOTHING && (heard != V8Heard::QUICK_CONNECT || v8.quickConnect))
        v8.heard = heard;
    return 1;
}

void RenderAnsam(V8State& v8, Samples frame)
{
    std::array<Sample, BLOCK_SAMPLES> envelope;
    DspCosineRamp(v8.signalTime * ANSAM_MODULATION_STEP, ANSAM_MODULATION_STEP, envelope);
    DspScaleShift16(envelope, ANSAM_SWING, 12, envelope);
    DspAddConst16(envelope, TONE_PEAK, envelope);
    RenderAnswerTone(v8.ansam, Q12_ONE, frame);
    DspMulShift16(frame, envelope, 12, frame);
}

void Render(V8State& v8, Samples frame)
{
    switch (v8.signal) {
    case V8Signal::SILENCE: return CoreTxSilence(frame);
    case V8Signal::CI: return v8.signalTime / CI_ON_TIME % 2 ? CoreTxSilence(frame) : FskTxBlock(frame);
    case V8Signal::ANSAM: return RenderAnsam(v8, frame);
    case V8Signal::MESSAGES: return FskTxBlock(frame);
    case V8Signal::TONEQ:
        DspCosineRamp(v8.signalTime * TONEQ_STEP, TONEQ_STEP, frame);
        return DspScaleShift16(frame, TONE_PEAK, 12, frame);
    }
}

void ListenForAnswerTone(V8State& v8, ConstSamples frame)
{
    AnswerToneDetector& detector = v8.answerToneDetector;
    v8.answerTone = V8DetectAnswerTone(detector, frame, v8.minToneBlocks);
    CoreTraceValues(Trace::ENVELOPE, detector.narrowEnergy, detector.wideEnergy, detector.meanEnvelope,
                    detector.ripple);
    if (v8.answerTone == AnswerToneKind::ANSAM) {
        Core().answerToneSeen = true;
        Core().answerToneClock = Core().sampleClock;
    }
}

void Step(V8State& v8, V8State::Machine& machine, int samples)
{
    machine.time += samples;
    if (machine.handler)
        machine.handler(v8);
}

void ReceiveFrame(Samples frame)
{
    V8State& v8 = V8();
    v8.heard = V8Heard::NOTHING;
    v8.answerTone = AnswerToneKind::NONE;
    v8.toneqSeen = v8.toneqEnabled && V8DetectToneq(v8.toneqDetector, frame);
    if (v8.listening == V8Listening::MESSAGES)
        FskRxBlock(frame);
    else if (v8.listening == V8Listening::ANSWER_TONE)
        ListenForAnswerTone(v8, frame);

    if (v8.heard == V8Heard::CI && !std::exchange(v8.ciReported, true))
        DpSendTrainingEvent(Training::V8_CI_DETECTED, v8.parser.message.octets[0]);
    Step(v8, v8.rx, Count(frame));
}

void TransmitFrame(Samples frame)
{
    V8State& v8 = V8();
    v8.messageSent = false;
    Render(v8, frame);
    v8.signalTime += Count(frame);
    Step(v8, v8.tx, Count(frame));
}

void FallSilent(V8State& v8)
{
    V8SetTxSignal(v8, V8Signal::SILENCE);
    V8SetRxMode(v8, V8Listening::NOTHING);
    Enter(v8.tx, nullptr);
    Enter(v8.rx, nullptr);
}

void KeepFinalSilence(V8State& v8)
{
    if (v8.rx.time < (v8.result & WITH_PHASE2 ? FINAL_SILENCE_BEFORE_PHASE2 : FINAL_SILENCE))
        return;
    Enter(v8.tx, nullptr);
    DpSendTrainingEvent(Training::V8_FINISHED, v8.result);
}

bool TakeHostMenu(V8State& v8, int32_t length, const uint8_t* octets)
{
    if (length < 0 || length > V8Menu::CAPACITY)
        return false;
    DspCopy(ConstBytes{octets, static_cast<size_t>(length)}, v8.hostMenu.octets);
    v8.hostMenu.length = length;
    v8.hostGave = length > 0;
    return true;
}

} // namespace

void V8SetTxSignal(V8State& v8, V8Signal signal)
{
    v8.signal = signal;
    v8.signalTime = 0;
    v8.ansam = {};
}

void V8Send(V8State& v8, const V8Sequence& first, const V8Sequence& repeated)
{
    V8SetTxSignal(v8, V8Signal::MESSAGES);
    v8.sender = {first, repeated};
    FskConfigureTransmitter(v8.role, Modulation::V21);
}

void V8SetRxMode(V8State& v8, V8Listening listening)
{
    v8.listening = listening;
    v8.parser = {};
    v8.answerToneDetector = {};
    v8.toneqEnabled &= listening != V8Listening::NOTHING;
}

void V8AwaitHost(V8State& v8, V8Control what)
{
    v8.awaited = what;
    v8.hostGave = false;
}

bool V8HostIsReady(const V8State& v8)
{
    return !v8.hostSupplies || v8.hostGave;
}

void V8ReportMenu(Measurement which, const V8Menu& menu)
{
    DpReportMeasurementData(which, menu.length, menu.octets.data());
}

void V8Finish(V8State& v8, ModulationMask result)
{
    FallSilent(v8);
    v8.result = result;
    Enter(v8.tx, KeepFinalSilence);
}

void V8StopSignalling(V8State& v8)
{
    FallSilent(v8);
    DpSendEvent(Status::CLEARDOWN, 0);
}

void DpStartV8(Role role, V8CallFunction callFunction, ModulationMask mask, PumpStartParameters& parameters,
               StatusSink eventSink)
{
    FskStart(role, Modulation::V21, V8OctetParser, V8OctetSource, eventSink, FskClock::SNAP);
    FskClearCarrierThresholds();

    // The capability mask also withholds quick connect when no line data is stored.
    if ((parameters.startOptions & StartOption::NO_QUICK_CONNECT) ||
        (CtlGetCapabilityMask() & V92Withheld::SHORT_PHASE1))
        mask &= ~Modulation::V92;
    if (mask & PCM_MODULATIONS)
        parameters.v34Options |= V34Option::PCM;

    V8State& v8 = V8();
    Zero(v8);
    v8.role = role;
    v8.offer = {callFunction, mask, &parameters};
    v8.quickConnect = mask & Modulation::V92;
    v8.timeout = v8.cmTimeout = DEFAULT_TIMEOUT;
    v8.ansamDelay = ANSAM_DELAY;
    if (role == Role::CALLING)
        V8StartCalling(v8);
    else
        V8StartAnswering(v8);
}

void V8RxBlock(Samples block)
{
    InFrames(block, ReceiveFrame);
}

void V8TxBlock(Samples block)
{
    InFrames(block, TransmitFrame);
}

int V8MenuStartsHeard()
{
    return V8().parser.menuStarts;
}

bool V8HandleControl(CoreMessage& message)
{
    if (message.type != Message::CONTROL_V8)
        return false;
    V8State& v8 = V8();
    switch (const auto control = message.Get<V8Control>(1)) {
    case V8Control::HOST_SUPPLIES_MENUS: v8.hostSupplies = true; return true;
    case V8Control::SET_TIMEOUT:
        v8.timeout = v8.cmTimeout = std::clamp(message.Get(2), -1, MAX_TIMEOUT_SECONDS) * FRAME_RATE_HZ;
        return true;
    case V8Control::GIVE_CI:
    case V8Control::GIVE_CM:
    case V8Control::GIVE_JM:
        return control == v8.awaited && TakeHostMenu(v8, message.Get(2), message.Get<const uint8_t*>(3));
    case V8Control::ALLOW_CJ: v8.hostGave |= control == v8.awaited; return control == v8.awaited;
    case V8Control::SET_CALL_FUNCTION: v8.offer.callFunction = V8CallFunctionOf(message.Get<uint8_t>(2)); return false;
    default: return false;
    }
}
