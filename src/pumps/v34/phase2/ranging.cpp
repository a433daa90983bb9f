// From INFO0 to the start of line probing. Each modem answers the other's phase reversal exactly 40 ms after it arrives
// at the line terminals, so the time from a reversal sent to the one received gives the round-trip delay.
#include "pumps/v34/phase2/procedure.h"

namespace {

constexpr int LEAD_IN = Phase2Ms(50);
constexpr int TURN_AROUND = Phase2Ms(40);
constexpr int INFO0_OVERDUE = Phase2Ms(200);
constexpr int QC_REVERSAL_TIMEOUT = Phase2Ms(3000);
constexpr int ECHO_STEADY_FRAMES = 3;

/// A loop through the codec, without the codec's own delay: the resamplers and two blocks of buffering.
constexpr int LOOP_DELAY = PHASE2_RESAMPLER_DELAY + 97;
constexpr int ECHO_TIMEOUT = PHASE2_RESAMPLER_DELAY + 721;
/// Both carriers have whole periods in this many samples, so they may be delayed by it without a phase step.
constexpr int CARRIER_PERIOD = 8;

void V34Phase2RxCallReversal(V34Phase2State& p);
void V34Phase2RxDelay(V34Phase2State& p);

/// When to reverse, from the start of this frame, in answer to a reversal found at `position`.
int V34Phase2TurnAround(const V34Phase2State& p, int position)
{
    // A codec delay below zero would schedule more symbols than the transmit queue holds.
    const int codecDelay = std::max(p.startDelay, 0);
    const int delay = position - DPSK_RECEIVER_DELAY + TURN_AROUND - LOOP_DELAY - codecDelay;
    return (std::max(delay, TRANSMITTER_DELAY) + CARRIER_PERIOD / 2) / CARRIER_PERIOD * CARRIER_PERIOD;
}

/// How long this modem's last reversal took to come back as the one at `position`, from codec to codec.
int EchoDelay(const V34Phase2State& p, int position)
{
    return p.rxCount + position - RX_COUNT_AT_REVERSAL - DPSK_RECEIVER_DELAY - LOOP_DELAY;
}

/// Whether the frame holds the far modem's answer to this modem's last reversal, and where.
struct Answer {
    bool found;
    int position;
    int roundTrip;
};

Answer AwaitAnswer(V34Phase2State& p)
{
    if (!ToneReversed(p))
        return {};
    const int position = V34Phase2ReversalPosition(p.receiver);
    const int roundTrip = EchoDelay(p, position) - TURN_AROUND;
    if (roundTrip < 0) {
        p.toneRun = 0; // Too early to be an answer.
        return {};
    }
    DpSendTrainingEvent(Training::PHASE_REVERSAL);
    return {true, position, roundTrip};
}

void NoteRoundTrip(V34Phase2State& p, int samples)
{
    p.measuredDelay = samples;
    p.record->roundTripDelay = Phase2SamplesToTime(samples);
}

void AnswerReversal(V34Phase2State& p, int position, Phase2Step then)
{
    const int delay = V34Phase2TurnAround(p, position);
    p.rxCount = RX_COUNT_AT_REVERSAL - delay;
    V34Phase2ScheduleReversal(p, delay, then);
}

/// Runs out the frames of a scheduled reversal. What follows is delayed so that it starts right after the tail.
bool ReversalSent(V34Phase2State& p)
{
    if (--p.txCountdown > 0)
        return false;
    p.path.txHistory.lateness = p.alignRemainder;
    return true;
}

/// Starts the ranging, once the frames have left and the tone has lasted.
bool ReverseAfterTone(V34Phase2State& p)
{
    if (!p.events.frameSent)
        p.txCount = 0;
    if (p.txCount < GUARD_TIME)
        return false;
    V34Phase2QueueReversal(p.transmitter.bits, 0);
    p.rxCount = 0;
    return true;
}

/// Delays the receiver so that a frame starts a fixed time after the reversal, and counts the frames until then.
int V34Phase2AlignReceiver(V34Phase2State& p, int position)
{
    const int wait = position + DPSK_RECEIVER_DELAY - 1;
    const int frames = (wait + PHASE2_FRAME - 1) / PHASE2_FRAME;
    p.path.rxHistory.lateness = frames * PHASE2_FRAME - wait;
    return frames;
}

void NoteRemoteTone(V34Phase2State& p)
{
    p.rxLevel = p.receiver.rxEnergyLevel;
    DpReportMeasurement(Measurement::RX_LEVEL, EchoLevelBelowReference(p.rxLevel));
    DpSendTrainingEvent(Training::PERIODIC_SIGNAL);
}

void AcceptInfo0(V34Phase2State& p, Phase2Step next)
{
    V34Phase2StoreRemoteInfo0(p);
    DpSendTrainingEvent(Training::INFO_DETECTED, 0);
    V34Phase2ListenFor(p, Phase2Signal::INFO0);
    EnterRxAfresh(p, next);
}

/// Deals with a frame that arrives in place of a tone. The far modem repeats INFO0 while it lacks this one's; a single
/// repeat may just have crossed with it. Once the repeats acknowledge, the tone is about to follow.
void TakeStrayFrame(V34Phase2State& p, Exception infoLost)
{
    const InfoPayload& frame = p.collector.frame;
    V34Phase2TraceFrame(frame);
    if (frame.length == HOLD_BITS)
        return V92MohHandleRemoteFrame(p);

    DpSendTrainingEvent(Training::INFO_DETECTED, 0);
    const bool awaitingTone = p.rxStep == V34Phase2RxRemoteTone;
    if (p.infoCount > 0 && (!Info0Acknowledges(frame) || (awaitingTone && p.infoCount > 2)))
        V34Phase2HandleException(p, infoLost);
    else if (p.infoCount > 0)
        p.rxStep = V34Phase2RxRemoteTone;
    p.collector.frameReceived = false;
    ++p.infoCount;
}

Exception Info0Lost(const V34Phase2State& p)
{
    return p.Calling() ? Exception::CALL_INFO0_LOST : Exception::ANSWER_INFO0_LOST;
}

void StopListeningForEcho(V34Phase2State& p)
{
    V34Phase2TuneTo(p, Opposite(p.role));
    StopReceiving(p);
}

// The transmit steps.

void V34Phase2TxInfo0Out(V34Phase2State& p)
{
    if (p.events.frameSent) {
        V34Phase2SendSignal(p, Phase2Signal::TONE);
        EnterTx(p, nullptr);
    }
}

void V34Phase2TxAnswerReversal(V34Phase2State& p)
{
    if (ReverseAfterTone(p))
        p.txStep = nullptr;
}

void V34Phase2TxReverseThenL1(V34Phase2State& p)
{
    if (ReversalSent(p)) {
        V34Phase2PrepareProbe(p.transmitter);
        V34Phase2SendSignal(p, Phase2Signal::L1);
        EnterTx(p, V34Phase2TxL1);
    }
}

void V34Phase2TxQcSilence(V34Phase2State& p)
{
    if (p.txCount >= REVERSAL_TAIL) {
        V34Phase2SendSignal(p, Phase2Signal::SILENCE);
        p.txStep = nullptr;
    }
}

void V34Phase2TxQcReversal(V34Phase2State& p)
{
    if (ReverseAfterTone(p))
        EnterTx(p, V34Phase2TxQcSilence);
}

// The receive steps.

/// The echo of this modem's own reversal shows how far the configured codec delay is out. It is only reported.
void V34Phase2RxNearEcho(V34Phase2State& p)
{
    if (ToneReversed(p, ECHO_STEADY_FRAMES)) {
        const int delay = EchoDelay(p, V34Phase2ReversalPosition(p.receiver));
        DpSendTrainingEvent(Training::NEAR_ECHO_DETECTED, p.startDelay << 16 | (delay & 0xFFFF));
        DpReportMeasurement(Measurement::HYBRID_DELAY, Phase2SamplesToTime(delay));
        p.record->turnAroundDelay = Phase2SamplesToTime(p.startDelay);
        StopListeningForEcho(p);
    } else if (p.rxCount >= ECHO_TIMEOUT) {
        StopListeningForEcho(p);
    }
}

void V34Phase2RxEchoWait(V34Phase2State& p)
{
    if (SteadyTone(p, ECHO_STEADY_FRAMES))
        p.rxStep = V34Phase2RxNearEcho;
    else if (p.rxCount >= ECHO_TIMEOUT)
        StopListeningForEcho(p);
}

void V34Phase2RxCallReversal(V34Phase2State& p)
{
    if (ToneReversed(p)) {
        DpSendTrainingEvent(Training::PHASE_REVERSAL);
        AnswerReversal(p, V34Phase2ReversalPosition(p.receiver), V34Phase2TxReverseThenSilence);
        V34Phase2SendSignal(p, Phase2Signal::TONE);
        V34Phase2ListenFor(p, Phase2Signal::INFO0);
        p.rxStep = nullptr;
    } else if (p.collector.frameReceived) {
        TakeStrayFrame(p, Exception::CALL_INFO0_LOST);
    } else {
        GiveUpIfOverdue(p);
    }
}

void V34Phase2RxAnswerReversal(V34Phase2State& p)
{
    if (const Answer answer = AwaitAnswer(p); answer.found) {
        NoteRoundTrip(p, answer.roundTrip);
        V34Phase2ReverseIntoL1(p, answer.position);
    } else if (p.rxCount > REVERSAL_TIMEOUT) {
        V34Phase2HandleException(p, Exception::ANSWER_NO_REVERSAL);
    } else if (p.collector.frameReceived) {
        TakeStrayFrame(p, Exception::ANSWER_INFO0_LOST);
    }
}

/// Awaits the reversal that the far modem's L1 follows.
void V34Phase2RxDelay(V34Phase2State& p)
{
    if (p.rxCount > REVERSAL_TIMEOUT) {
        Raise(p, Exception::CALL_NO_SECOND_REVERSAL, Exception::ANSWER_NO_SECOND_REVERSAL);
    } else if (p.collector.frameReceived) {
        V34Phase2HandleException(p, Exception::ANSWER_INFO0_LOST);
        p.collector.frameReceived = false;
    } else if (const Answer answer = AwaitAnswer(p); answer.found) {
        if (p.Calling())
            NoteRoundTrip(p, answer.roundTrip);
        p.rxCountdown = V34Phase2AlignReceiver(p, answer.position);
        p.rxStep = V34Phase2RxL1Wait;
    }
}

// With quick connect the digital modem reverses first, and INFO1a follows the answer.

void V34Phase2RxQcCallReversal(V34Phase2State& p)
{
    if (const Answer answer = AwaitAnswer(p); answer.found) {
        NoteRoundTrip(p, answer.roundTrip);
        V34Phase2ListenFor(p, Phase2Signal::INFO1);
        p.collector.frameReceived = false;
        p.rxStep = V34Phase2RxInfo1a;
    } else if (p.rxCount > QC_REVERSAL_TIMEOUT) {
        V34Phase2HandleException(p, Exception::QC_CALL_NO_REVERSAL);
    } else if (p.collector.frameReceived) {
        TakeStrayFrame(p, Exception::ANSWER_INFO0_LOST);
    }
}

void V34Phase2RxQcAnswerReversal(V34Phase2State& p)
{
    if (ToneReversed(p)) {
        DpSendTrainingEvent(Training::PHASE_REVERSAL);
        V34Phase2ListenFor(p, Phase2Signal::INFO0);
        AnswerReversal(p, V34Phase2ReversalPosition(p.receiver), V34Phase2TxQcInfo1aWait);
        V34Phase2SendSignal(p, Phase2Signal::TONE);
        p.rxStep = nullptr;
    } else if (p.txCount > QC_REVERSAL_TIMEOUT) {
        V34Phase2HandleException(p, Exception::QC_ANSWER_NO_REVERSAL);
    } else if (p.collector.frameReceived) {
        TakeStrayFrame(p, Exception::CALL_INFO0_LOST);
    }
}

/// Both tones are on the line: one modem now reverses its own, and the other waits for that.
void BeginRanging(V34Phase2State& p)
{
    const bool quick = p.record->quickConnect;
    if (p.Calling() != quick) {
        p.infoCount = 0;
        EnterRx(p, quick ? V34Phase2RxQcAnswerReversal : V34Phase2RxCallReversal);
    } else {
        V34Phase2SendSignal(p, Phase2Signal::TONE);
        EnterTx(p, quick ? V34Phase2TxQcReversal : V34Phase2TxAnswerReversal);
        EnterRx(p, quick ? V34Phase2RxQcCallReversal : V34Phase2RxAnswerReversal);
    }
}

void V34Phase2TxInfo0RepeatOut(V34Phase2State& p)
{
    if (p.events.frameSent) {
        V34Phase2SendSignal(p, Phase2Signal::TONE);
        EnterTx(p, nullptr);
        EnterRxAfresh(p, nullptr);
        BeginRanging(p);
    }
}

void V34Phase2RxInfo0AckedTone(V34Phase2State& p)
{
    if (SteadyTone(p)) {
        p.collector.frameReceived = false;
        p.infoCount = 0;
        EnterRx(p, V34Phase2RxRemoteTone);
    } else {
        GiveUpIfOverdue(p);
    }
}

} // namespace

void V34Phase2ScheduleReversal(V34Phase2State& p, int delay, Phase2Step then)
{
    V34Phase2QueueReversal(p.transmitter.bits, (delay - TRANSMITTER_DELAY) / DPSK_SYMBOL);
    p.path.txHistory.lateness = (delay - TRANSMITTER_DELAY) % DPSK_SYMBOL;
    p.alignRemainder = delay % PHASE2_FRAME;
    p.txCountdown = (delay + REVERSAL_TAIL) / PHASE2_FRAME;
    p.txStep = then;
}

void V34Phase2ReverseIntoL1(V34Phase2State& p, int position)
{
    AnswerReversal(p, position, V34Phase2TxReverseThenL1);
    V34Phase2TuneTo(p, p.role);
    V34Phase2ListenFor(p, Phase2Signal::TONE);
    p.toneRun = 0;
    p.rxStep = V34Phase2RxEchoWait;
}

void V34Phase2TxLeadIn(V34Phase2State& p)
{
    if (p.txCount >= LEAD_IN - Phase2Ms(1) * p.record->info0Lead) {
        V34Phase2SendSignal(p, Phase2Signal::INFO0);
        p.txStep = V34Phase2TxInfo0Out;
    }
}

void V34Phase2TxRestart(V34Phase2State& p)
{
    if (p.txCount >= GUARD_TIME) {
        V34Phase2SendSignal(p, Phase2Signal::TONE);
        p.txStep = nullptr;
        V34Phase2ListenFor(p, Phase2Signal::INFO0_OR_HOLD);
        EnterRxAfresh(p, V34Phase2RxRemoteTone);
    }
}

void V34Phase2TxReverseThenSilence(V34Phase2State& p)
{
    if (ReversalSent(p)) {
        V34Phase2SendSignal(p, Phase2Signal::SILENCE);
        p.txStep = nullptr;
        p.toneRun = 0;
        p.rxStep = V34Phase2RxDelay;
    }
}

void V34Phase2RxInfo0(V34Phase2State& p)
{
    if (p.collector.frameReceived)
        AcceptInfo0(p, V34Phase2RxRemoteTone);
    else if (SteadyTone(p) && p.rxCount >= INFO0_OVERDUE)
        V34Phase2HandleException(p, Info0Lost(p));
    else
        GiveUpIfOverdue(p);
}

void V34Phase2RxRemoteTone(V34Phase2State& p)
{
    if (SteadyTone(p)) {
        p.awaitInfo1Retry = false;
        NoteRemoteTone(p);
        BeginRanging(p);
    } else if (p.collector.frameReceived) {
        p.awaitInfo1Retry = false;
        TakeStrayFrame(p, Info0Lost(p));
    } else if (p.awaitInfo1Retry && p.rxCount >= REVERSAL_TIMEOUT) {
        p.awaitInfo1Retry = false;
        p.txCount = GUARD_TIME;
        V34Phase2TxResume(p);
    } else {
        GiveUpIfOverdue(p);
    }
}

/// This modem lacks the far INFO0, and repeats its own until one comes that acknowledges.
void V34Phase2RxInfo0Ack(V34Phase2State& p)
{
    if (p.events.frameNearlySent)
        V34BuildInfo0(p, Preamble::NONE);
    if (!p.collector.frameReceived)
        return GiveUpIfOverdue(p);

    if (p.infoCount > 0) {
        V34Phase2RequeueInfo0(p);
        if (Info0Acknowledges(p.collector.frame)) {
            p.txStep = V34Phase2TxInfo0Out;
            return AcceptInfo0(p, V34Phase2RxInfo0AckedTone);
        }
    }
    ++p.infoCount;
    p.collector.frameReceived = false;
}

/// The far modem lacks this one's INFO0, which is repeated until the far tone says that it has arrived.
void V34Phase2RxInfo0RepeatTone(V34Phase2State& p)
{
    if (SteadyTone(p)) {
        NoteRemoteTone(p);
        p.rxStep = nullptr;
        p.txStep = V34Phase2TxInfo0RepeatOut;
        return;
    }
    if (p.events.frameNearlySent)
        V34BuildInfo0(p, Preamble::NONE);
    GiveUpIfOverdue(p);
}

void V34Phase2RxCallRestart(V34Phase2State& p)
{
    if (SteadyTone(p)) {
        NoteRemoteTone(p);
        V34Phase2SendSignal(p, Phase2Signal::TONE);
        p.infoCount = 0;
        EnterRx(p, V34Phase2RxCallReversal);
    } else {
        GiveUpIfOverdue(p);
    }
}

void V34Phase2RxAnswerRestart(V34Phase2State& p)
{
    if (SteadyTone(p))
        V34Phase2HandleException(p, Exception::ANSWER_REMOTE_RETRAIN);
    else
        GiveUpIfOverdue(p);
}
