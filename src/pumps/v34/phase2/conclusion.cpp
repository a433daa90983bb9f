// The INFO1 exchange that ends phase 2. A modem that wants INFO1c again asks for it with continuous ones.
#include "pumps/pcm/line_data.h"
#include "pumps/v34/phase2/procedure.h"

#include <utility>

namespace {

// The first two are beyond the round trip.
constexpr int INFO1C_TIMEOUT = Phase2Ms(1290);
constexpr int INFO1A_TIMEOUT = Phase2Ms(700);
constexpr int QC_INFO1A_TIMEOUT = Phase2Ms(2500);
/// Lets INFO1a clear the resampler before the next phase takes the line.
constexpr int CLOSING_SILENCE = Phase2Ms(20);

void Finish(const V34Phase2State& p)
{
    const int downstream = p.Calling() ? p.record->txSymbolRate : p.record->rxSymbolRate;
    DpSendTrainingEvent(Training::PHASE2_FINISHED, downstream == SYMBOL_RATE_PCM ? p.mode : Modulation::V34);
}

/// Takes the frame from the collector if it is a usable INFO1. One that is not counts as lost.
bool TakeInfo1(V34Phase2State& p)
{
    if (!std::exchange(p.collector.frameReceived, false))
        return false;
    const InfoPayload& frame = p.collector.frame;
    V34Phase2TraceFrame(frame);
    if (!(p.Calling() ? V34Info1aValid(p, frame) : V34Info1cValid(frame)))
        return false;
    DpSendTrainingEvent(Training::INFO_DETECTED, 1);
    return true;
}

void V34Phase2TxFinish(V34Phase2State& p)
{
    p.txStep = nullptr;
    Finish(p);
}

void V34Phase2TxTail(V34Phase2State& p)
{
    V34Phase2SendSignal(p, Phase2Signal::SILENCE);
    if (p.txCount >= CLOSING_SILENCE)
        p.txStep = V34Phase2TxFinish;
}

void V34Phase2TxInfo1aOut(V34Phase2State& p)
{
    if (p.events.frameSent)
        EnterTx(p, V34Phase2TxTail);
}

void AnswerInfo1c(V34Phase2State& p, const InfoPayload& info1c)
{
    V34DecodeInfo1c(p, info1c);
    V34Phase2SendSignal(p, Phase2Signal::INFO1);
    p.txStep = V34Phase2TxInfo1aOut;
    StopReceiving(p);
}

void V34Phase2TxQcInfo1a(V34Phase2State& p)
{
    if (p.txCount >= REVERSAL_TAIL)
        AnswerInfo1c(p, V92StoredInfo1c(StoredLineData()));
}

void V34Phase2TxInfo1cOut(V34Phase2State& p)
{
    if (p.events.frameSent) {
        V34Phase2SendSignal(p, Phase2Signal::SILENCE);
        p.txStep = nullptr;
        V34Phase2ListenFor(p, Phase2Signal::INFO1);
        EnterRxAfresh(p, V34Phase2RxInfo1a);
    }
}

void AwaitInfo1cAgain(V34Phase2State& p)
{
    p.txStep = nullptr;
    V34Phase2ListenFor(p, Phase2Signal::INFO1);
    EnterRxAfresh(p, V34Phase2RxInfo1cRetry);
}

void V34Phase2TxMdWait(V34Phase2State& p)
{
    if (p.txCount >= Phase2TimeToSamples(p.record->remoteMdLength))
        AwaitInfo1cAgain(p);
}

} // namespace

void V34Phase2SendInfo1c(V34Phase2State& p)
{
    V34Phase2SendSignal(p, Phase2Signal::INFO1);
    EnterTx(p, V34Phase2TxInfo1cOut);
    p.rxStep = nullptr;
}

void V34Phase2TxQcInfo1aWait(V34Phase2State& p)
{
    if (--p.txCountdown <= 0)
        EnterTx(p, V34Phase2TxQcInfo1a);
}

void V34Phase2TxResume(V34Phase2State& p)
{
    if (p.txCount < GUARD_TIME)
        return;
    V34Phase2ResetDpsk(p);
    V34Phase2SendSignal(p, Phase2Signal::ONES);
    if (p.Calling()) {
        p.txStep = nullptr;
        V34Phase2ListenFor(p, Phase2Signal::TONE);
        EnterRxAfresh(p, V34Phase2RxOnes);
    } else {
        EnterTx(p, V34Phase2TxMdWait);
    }
}

void V34Phase2RxInfo1c(V34Phase2State& p)
{
    if (TakeInfo1(p))
        AnswerInfo1c(p, p.collector.frame);
    else if (p.rxCount > p.measuredDelay + INFO1C_TIMEOUT)
        V34Phase2HandleException(p, Exception::ANSWER_NO_INFO1C);
}

void V34Phase2RxInfo1cRetry(V34Phase2State& p)
{
    // INFO1c opens with enough zeros to pass for a tone.
    if (p.collector.inFrame)
        p.toneRun = 0;
    if (TakeInfo1(p))
        AnswerInfo1c(p, p.collector.frame);
    else if (SteadyTone(p))
        V34Phase2HandleException(p, Exception::ANSWER_REMOTE_RETRAIN);
    else
        GiveUpIfOverdue(p);
}

void V34Phase2RxInfo1a(V34Phase2State& p)
{
    if (TakeInfo1(p)) {
        StopReceiving(p);
        V34DecodeInfo1a(p, p.collector.frame);
        Finish(p);
    } else if (p.record->quickConnect) {
        if (p.rxCount > QC_INFO1A_TIMEOUT)
            V34Phase2HandleException(p, Exception::QC_CALL_NO_INFO1A);
    } else if (p.rxCount > p.measuredDelay + INFO1A_TIMEOUT) {
        V34Phase2HandleException(p, Exception::CALL_NO_INFO1A);
    }
}

/// The far modem will either ask to repeat INFO1, with ones, or to retrain, with its tone.
void V34Phase2RxOnes(V34Phase2State& p)
{
    p.onesRun = p.events.energy && p.events.allOnes ? p.onesRun + 1 : 0;
    if (p.onesRun >= STEADY_FRAMES) {
        if (p.Calling())
            return V34Phase2SendInfo1c(p);
        V34Phase2SendSignal(p, Phase2Signal::ONES);
        AwaitInfo1cAgain(p);
    } else if (SteadyTone(p)) {
        Raise(p, Exception::CALL_REMOTE_RETRAIN, Exception::ANSWER_REMOTE_RETRAIN);
    } else {
        GiveUpIfOverdue(p);
    }
}
