// Modem-on-hold (V.92 clause 9.10): after their tones, the modems repeat short frames until both know what follows.
#include "pumps/v34/phase2/procedure.h"

#include <utility>

namespace {

constexpr BitField CODE{0, 4};
/// The code again, but for MHack's hold time and MHclrd's reason.
constexpr BitField DETAIL{4, 4};
constexpr uint32_t CLRD_REASON = 5;

constexpr int EXCHANGE_TIMEOUT = Phase2Ms(3500);
constexpr int CLRD_ENDED = Phase2Ms(200);
constexpr int ACK_ENDED_BY_TONE = Phase2Ms(100);
constexpr int ACK_ENDED_BY_SILENCE = Phase2Ms(2000);
constexpr int FRR_DURATION = Phase2Ms(1000);
constexpr int SHORTEST_HOLD = Phase2Ms(10000);

/// The hold time goes on the line with its highest bit first.
constexpr uint32_t Mirrored(uint32_t nibble)
{
    return (nibble & 1) << 3 | (nibble & 2) << 1 | (nibble & 4) >> 1 | (nibble & 8) >> 3;
}

uint32_t HoldTimeOffered(const V34Phase2State& p)
{
    return StartOption::HOLD_TIMEOUT_CODE.Of(p.parameters->startOptions);
}

void SetWord(V34Phase2State& p, HoldCode code)
{
    DpSendTrainingEvent(Training::MH_SENT, Raw(code));
    const uint32_t detail = code == HoldCode::ACK    ? Mirrored(HoldTimeOffered(p))
                            : code == HoldCode::CLRD ? CLRD_REASON
                                                     : Raw(code);
    p.hold.word = static_cast<uint8_t>(CODE.Placed(Raw(code)) | DETAIL.Placed(detail));
}

void KeepSending(V34Phase2State& p)
{
    if (p.events.frameNearlySent)
        V92MohQueueFrame(p);
}

void NoteCode(V34Phase2State& p, HoldCode code)
{
    p.hold.received = code;
    DpSendTrainingEvent(Training::MH_DETECTED, Raw(code));
}

/// Takes a frame from the collector. True if it differs from those before it.
bool V92MohTakeFrame(V34Phase2State& p)
{
    if (!std::exchange(p.collector.frameReceived, false))
        return false;
    const InfoPayload& frame = p.collector.frame;
    V34Phase2TraceFrame(frame);
    const auto code = static_cast<HoldCode>(frame.Get(CODE));
    if (frame.length != HOLD_BITS || code == p.hold.received)
        return false;
    NoteCode(p, code);
    return true;
}

void Abandon(V34Phase2State& p, Exception reason)
{
    p.hold.requesting = false;
    V34Phase2HandleException(p, ExceptionFamily::V92 | reason);
}

void TimeOut(V34Phase2State& p)
{
    DpSendTrainingEvent(Training::HOLD_TIMEOUT);
    Abandon(p, Exception::HOLD_FAILED);
}

// The modem that asks.

void V92MohRxOnHold(V34Phase2State& p)
{
    p.rxCount = std::min(p.rxCount, SHORTEST_HOLD);
    if (p.rxCount == SHORTEST_HOLD && p.hold.disposition != HoldDisposition::STAY) {
        const bool resume = p.hold.disposition == HoldDisposition::RECONNECT;
        V34Phase2ReturnToV8(p, resume ? V8Return::AWAIT_ANSAM : V8Return::AWAIT_ANSAM_TO_CLEAR);
    }
}

void V92MohRxFrrDone(V34Phase2State& p)
{
    if (p.events.frameSent)
        V34Phase2ReturnToV8(p, V8Return::AWAIT_ANSAM);
}

void V92MohRxFrrSent(V34Phase2State& p)
{
    KeepSending(p);
    if (p.rxCount >= FRR_DURATION)
        p.rxStep = V92MohRxFrrDone;
}

void V92MohRxClearing(V34Phase2State& p)
{
    KeepSending(p);
    const bool asked = V92MohTakeFrame(p) && p.hold.received == HoldCode::CLRD;
    p.hold.clrdGap = asked ? 0 : p.hold.clrdGap + PHASE2_FRAME;
    // Three zeros in a frame pass for a tone as well, so it takes a steady one.
    if (SteadyTone(p) || !p.events.energy || p.hold.clrdGap >= CLRD_ENDED || p.rxCount >= EXCHANGE_TIMEOUT)
        V34Phase2GiveUp(p);
}

void TakeAnswer(V34Phase2State& p)
{
    if (p.hold.received == HoldCode::ACK) {
        p.hold.disposition = HoldDisposition::STAY;
        V34Phase2SendSignal(p, Phase2Signal::SILENCE);
        EnterRx(p, V92MohRxOnHold);
        DpSendTrainingEvent(Training::GOING_ON_HOLD, Mirrored(p.collector.frame.Get(DETAIL)));
    } else if (p.hold.received == HoldCode::NACK) {
        const bool reconnect = p.hold.disposition == HoldDisposition::RECONNECT;
        SetWord(p, reconnect ? HoldCode::FRR : HoldCode::CDA);
        EnterRx(p, reconnect ? V92MohRxFrrSent : V92MohRxClearing);
    } else {
        V34Phase2GiveUp(p);
    }
}

void V92MohRxRequestSent(V34Phase2State& p)
{
    KeepSending(p);
    if (V92MohTakeFrame(p))
        TakeAnswer(p);
    else if (p.rxCount >= GIVE_UP_TIME + Phase2Ms(1) * (p.record->roundTripDelay / 16 + 1))
        TimeOut(p);
}

// The modem that is asked.

void V92MohRxAckDone(V34Phase2State& p)
{
    if (p.events.frameSent) {
        DpSendTrainingEvent(Training::PERIODIC_SIGNAL);
        V34Phase2ReturnToV8(p, V8Return::SEND_ANSAM_ON_HOLD);
    }
}

void V92MohRxAckSent(V34Phase2State& p)
{
    KeepSending(p);
    p.hold.silence = p.events.energy ? 0 : p.hold.silence + PHASE2_FRAME;
    p.hold.toneRun = p.events.tone ? p.hold.toneRun + PHASE2_FRAME : 0;
    if (p.hold.toneRun >= ACK_ENDED_BY_TONE || p.hold.silence >= ACK_ENDED_BY_SILENCE)
        p.rxStep = V92MohRxAckDone;
    else if (p.rxCount >= EXCHANGE_TIMEOUT)
        V34Phase2GiveUp(p);
}

void V92MohRxNackReply(V34Phase2State& p)
{
    if (!p.events.frameSent)
        return;
    if (p.hold.received == HoldCode::FRR)
        V34Phase2ReturnToV8(p, V8Return::SEND_ANSAM);
    else if (p.hold.received == HoldCode::CDA)
        V34Phase2GiveUp(p);
    else
        Abandon(p, Exception::HOLD_FAILED);
}

void V92MohRxNackSent(V34Phase2State& p)
{
    KeepSending(p);
    if (V92MohTakeFrame(p))
        p.rxStep = V92MohRxNackReply;
    else if (p.rxCount >= EXCHANGE_TIMEOUT)
        V34Phase2GiveUp(p);
}

// Both.

/// A modem that answers a frame does not wait for the far tone: that has ended, and the frames go on until answered.
void V92MohRxAwaitTone(V34Phase2State& p)
{
    const bool farEndReady = SteadyTone(p) || p.hold.received != HoldCode::NONE;
    if (farEndReady && p.rxCount >= GUARD_TIME) {
        V34Phase2SendSignal(p, Phase2Signal::HOLD);
        p.hold.silence = p.hold.clrdGap = p.hold.toneRun = 0;
        EnterRxAfresh(p, p.hold.next);
    } else if (p.rxCount >= GIVE_UP_TIME) {
        TimeOut(p);
    }
}

void V92MohRxSilence(V34Phase2State& p)
{
    if (p.rxCount >= GUARD_TIME) {
        V34Phase2SendSignal(p, Phase2Signal::TONE);
        EnterRxAfresh(p, V92MohRxAwaitTone);
    }
}

void V92MohSend(V34Phase2State& p, HoldCode code, Phase2Step next, bool silenceFirst = false)
{
    V34Phase2ResetSignals(p);
    V34Phase2ListenFor(p, Phase2Signal::HOLD);
    SetWord(p, code);
    p.hold.next = next;
    V34Phase2SendSignal(p, silenceFirst ? Phase2Signal::SILENCE : Phase2Signal::TONE);
    p.txStep = nullptr;
    EnterRxAfresh(p, silenceFirst ? V92MohRxSilence : V92MohRxAwaitTone);
}

} // namespace

void V92MohQueueFrame(V34Phase2State& p)
{
    V34Phase2QueueFrame(p.transmitter.bits, {{p.hold.word}, HOLD_BITS});
}

void V92MohStart(V34Phase2State& p, HoldDisposition disposition)
{
    p.hold = {.requesting = true, .disposition = disposition};
    V92MohSend(p, HoldCode::REQ, V92MohRxRequestSent, true);
}

void V92MohHandleRemoteFrame(V34Phase2State& p)
{
    const InfoPayload& frame = p.collector.frame;
    p.collector.frameReceived = false;
    const auto code = static_cast<HoldCode>(frame.Get(CODE));
    if (code != HoldCode::CLRD && frame.Get(DETAIL) != Raw(code))
        return;

    NoteCode(p, code);
    switch (code) {
    case HoldCode::CLRD: return V92MohSend(p, HoldCode::CDA, V92MohRxClearing);
    case HoldCode::FRR: return V34Phase2ReturnToV8(p, V8Return::SEND_ANSAM);
    case HoldCode::NACK: return V92MohSend(p, HoldCode::FRR, V92MohRxFrrSent);
    case HoldCode::REQ:
        return HoldTimeOffered(p) ? V92MohSend(p, HoldCode::ACK, V92MohRxAckSent)
                                  : V92MohSend(p, HoldCode::NACK, V92MohRxNackSent);
    default: return Abandon(p, Exception::HOLD_UNEXPECTED_SIGNAL);
    }
}
