// The transactions of V.8bis clause 9, and V.92's quick connect inside them.
#include "base/core.h"
#include "link/v8bis/engine.h"

#include <utility>

namespace {

using namespace V8bisOption;
using enum V8bisEvent;
using State = V8bisState;

constexpr int32_t OPENING_DELAY = V8bisMs(400);
constexpr int32_t QC_DELAY = V8bisMs(50);
constexpr int32_t QC_TIMEOUT = V8bisMs(3000);
constexpr int32_t SHORT_TIMEOUT = V8bisMs(1000);
constexpr int32_t HOST_SELECTION_TIME = V8bisMs(1000);

constexpr uint8_t QC_ANSWER = 0x40;
constexpr uint8_t QC_DIGITAL = 0x80;
constexpr uint8_t NO_QC_OCTET = 0xFF;
constexpr int32_t QUICKLY_CONNECTED = 1;

bool V8bisWaitMs(State& v, V8bisEvent heard);
bool V8bisWaitClOrAck(State& v, V8bisEvent heard);
bool V8bisWaitAfterMs(State& v, V8bisEvent heard);
bool V8bisWaitAckAfterCl(State& v, V8bisEvent heard);

// The steps of which the transactions are made.

void Await(State& v, State::Listener listener, int32_t limit = V8BIS_TIMEOUT)
{
    v.listener = listener;
    v.timeLeft = limit;
    V8bisListenFor(v.detector, V8bisListening::NEITHER);
}

void AwaitSignal(State& v, State::Listener listener, int32_t limit = V8BIS_TIMEOUT)
{
    Await(v, listener, limit);
    V8bisListenFor(v.detector, OtherStation(v));
}

/// Listens to nothing until the transmitter is drained.
void Then(State& v, State::Action action)
{
    Await(v, nullptr);
    v.afterSending = action;
}

void Send(State& v, V8bisSignal signal)
{
    V8bisSendSignal(v.tx, signal, v.v8bisRole);
}

void Send(State& v, V8bisType type)
{
    V8bisFrameHdlc(v.tx, V8bisBareMessage(type), true);
}

void Send(State& v, V8bisType type, const V8bisRecord& record)
{
    const V8bisMessage message = V8bisPackFields(type, record);
    V8bisFrameHdlc(v.tx, message.first, true);
    v.secondFrame = message.second;
}

void PauseForSuppressors(State& v)
{
    if (HasOption(v, ECHO_SUPPRESSOR_PAUSE))
        V8bisSendPause(v.tx, V8BIS_SUPPRESSOR_PAUSE);
}

void SendCl(State& v)
{
    Send(v, V8bisType::CL, v.v8bisLocalCaps);
    Await(v, V8bisWaitMs);
}

void V8bisSendCapabilities(State& v)
{
    if (!HasOption(v, ASKS_CAPABILITIES))
        return SendCl(v);
    Send(v, V8bisType::CLR, v.v8bisLocalCaps);
    Await(v, V8bisWaitClOrAck);
}

void EscapeAndSendCapabilities(State& v)
{
    Send(v, V8bisSignal::ES);
    PauseForSuppressors(v);
    V8bisSendCapabilities(v);
}

void SendMs(State& v)
{
    Send(v, V8bisType::MS, v.selection);
    Await(v, V8bisWaitAfterMs);
}

void SendClAndMs(State& v)
{
    Send(v, V8bisType::CL, v.v8bisLocalCaps);
    if (v.secondFrame.length)
        Await(v, V8bisWaitAckAfterCl);
    else
        SendMs(v);
}

void EscapeAndSendMs(State& v)
{
    Send(v, V8bisSignal::ES);
    if (v.v8bisRole == V8BIS_INITIATING)
        PauseForSuppressors(v);
    SendMs(v);
}

void SelectMode(State& v)
{
    v.selection = v.hooks.intersect(v.v8bisLocalCaps, v.clReceived ? v.remoteCaps : v.v8bisLocalCaps);
    if (HasOption(v, WANTS_ACK))
        v.selection[V8bisOctet::START_UP] |= V8BIS_WANTS_ACK;
    v.afterSelecting(v);
}

void V8bisDeliverMessage(State& v, State::Action send)
{
    v.afterSelecting = send;
    if (!HasOption(v, HOST_SELECTS))
        return SelectMode(v);
    V8bisSendPause(v.tx, HOST_SELECTION_TIME);
    Then(v, SelectMode);
    V8bisReportStatus(v, AWAITING_HOST_MS);
}

void V8bisOnMs(State& v)
{
    v.selection = {};
    V8bisParseMessage(v.frame.Octets(), v.selection);
    if (const V8bisVerdict verdict = v.hooks.compare(v.v8bisLocalCaps, v.selection);
        verdict != V8bisVerdict::ACCEPTED) {
        Send(v, verdict == V8bisVerdict::UNSUPPORTED ? V8bisType::NAK3 : V8bisType::NAK2);
        Then(v, V8bisEnterIdle);
    } else if (v.selection[V8bisOctet::START_UP] & V8BIS_WANTS_ACK) {
        Send(v, V8bisType::ACK1);
        Then(v, [](State& state) { V8bisFinish(state); });
    } else {
        V8bisFinish(v);
    }
}

/// Answers whether more of them is to be had.
bool TakeCapabilities(State& v)
{
    V8bisParseMessage(v.frame.Octets(), v.remoteCaps);
    v.clReceived = true;
    return v.remoteCaps[V8bisOctet::START_UP] & V8BIS_MORE_FOLLOWS;
}

void SelectAndSendMs(State& v)
{
    V8bisDeliverMessage(v, SendMs);
}

void SelectAndSendClAndMs(State& v)
{
    V8bisDeliverMessage(v, SendClAndMs);
}

void AwaitMs(State& v)
{
    Await(v, V8bisWaitMs);
}

/// Takes a CL or CLR and goes on, unless the remote has more of it to give and we ask for that: then ACK(2) asks
/// for the rest, which is awaited in `self`.
bool AcceptCapabilities(State& v, V8bisEvent heard, V8bisEvent wanted, State::Listener self, State::Action next)
{
    if (heard != wanted)
        return false;
    if (TakeCapabilities(v) && HasOption(v, WANTS_MORE)) {
        Send(v, V8bisType::ACK2);
        Await(v, self);
    } else {
        next(v);
    }
    return true;
}

bool V8bisWaitCl(State& v, V8bisEvent heard)
{
    return AcceptCapabilities(v, heard, CL, V8bisWaitCl, AwaitMs);
}

bool V8bisWaitClr(State& v, V8bisEvent heard)
{
    return AcceptCapabilities(v, heard, CLR, V8bisWaitClr, SendCl);
}

bool V8bisWaitClAfterAck(State& v, V8bisEvent heard)
{
    return AcceptCapabilities(v, heard, CL, V8bisWaitClAfterAck, SelectAndSendMs);
}

bool V8bisWaitClrAfterAck(State& v, V8bisEvent heard)
{
    return AcceptCapabilities(v, heard, CLR, V8bisWaitClrAfterAck, SelectAndSendClAndMs);
}

void SendQuickConnect(State& v, uint8_t octet)
{
    V8bisFrame frame = V8bisBareMessage(V8bisType::QUICK_CONNECT);
    frame.Append(octet);
    V8bisFrameHdlc(v.tx, frame, true);
    V8bisReportStatus(v, QC_SENT, octet);
}

// The waits.

bool V8bisWaitMs(State& v, V8bisEvent heard)
{
    if (heard == MS)
        V8bisOnMs(v);
    return heard == MS;
}

bool V8bisWaitAfterMs(State& v, V8bisEvent heard)
{
    if (heard == ACK1 || heard == MS)
        V8bisFinish(v);
    else if (heard == NAK2 || heard == NAK3)
        V8bisEnterIdle(v);
    else
        return false;
    return true;
}

bool V8bisWaitAckAfterCl(State& v, V8bisEvent heard)
{
    if (heard == ACK1)
        SendMs(v);
    return heard == ACK1;
}

bool V8bisWaitClOrAck(State& v, V8bisEvent heard)
{
    const bool taken = V8bisWaitCl(v, heard);
    if (taken && (v.remoteCaps[V8bisOctet::START_UP] & V8BIS_MORE_FOLLOWS) && !HasOption(v, WANTS_MORE))
        Send(v, V8bisType::ACK1);
    return taken;
}

/// The first part of a CL or CLR is taken as the rest would be.
bool V8bisWaitClShort(State& v, V8bisEvent heard)
{
    return V8bisWaitClAfterAck(v, heard) || V8bisWaitClrAfterAck(v, heard);
}

bool V8bisWaitMsOrCrd(State& v, V8bisEvent heard)
{
    if (heard == CRD)
        SendCl(v);
    return heard == CRD || V8bisWaitMs(v, heard);
}

bool V8bisWaitResponse(State& v, V8bisEvent heard)
{
    switch (heard) {
    case ESR: Await(v, v.listener); return true;
    case MRD: SelectAndSendMs(v); return true;
    case CRD: V8bisSendCapabilities(v); return true;
    default: return V8bisWaitMs(v, heard) || V8bisWaitClShort(v, heard);
    }
}

/// Quick connect is for one digital and one analogue modem, unless the capabilities say how else to go on.
bool V8bisWaitResponseQc(State& v, V8bisEvent heard)
{
    if (heard != QC_DETECTED)
        return V8bisWaitResponse(v, heard);
    const V8bisRecord& local = v.v8bisLocalCaps;
    const uint8_t own = local[V8bisOctet::QUICK_CONNECT];
    const uint8_t asAnalogue = local[V8bisOctet::QUICK_CONNECT_AS_ANALOGUE];
    const bool sameKind = !((own ^ v.frame.octets[1]) & QC_DIGITAL);
    const bool bothDigital = sameKind && (own & QC_DIGITAL);
    if ((sameKind && !local[V8bisOctet::ANSWERS_OWN_KIND]) || (bothDigital && asAnalogue == NO_QC_OCTET))
        return true;
    SendQuickConnect(v, (bothDigital ? asAnalogue : own) | QC_ANSWER);
    Then(v, [](State& state) { V8bisFinish(state, QUICKLY_CONNECTED); });
    return true;
}

bool V8bisWaitQca(State& v, V8bisEvent heard)
{
    if (heard == QC_DETECTED)
        V8bisFinish(v, QUICKLY_CONNECTED);
    return heard == QC_DETECTED;
}

/// V.92 quick connect: our QC follows the CRe that asked for it.
void V8bisStartQc(State& v)
{
    V8bisSendPause(v.tx, QC_DELAY);
    SendQuickConnect(v, v.v8bisLocalCaps[V8bisOctet::QUICK_CONNECT]);
    Await(v, V8bisWaitQca);
    v.detector.qtsArmed = true;
}

void AskForCapabilities(State& v)
{
    Send(v, V8bisSignal::CRD);
    Await(v, V8bisWaitClShort, SHORT_TIMEOUT);
}

void OnCre(State& v)
{
    Core().answerToneSeen = true;
    Core().answerToneClock = Core().sampleClock;
    if (!HasOption(v, SELECTS_MODE))
        return EscapeAndSendCapabilities(v);
    if (!HasOption(v, QUICK_CONNECT) || std::exchange(v.qcSent, true))
        return AskForCapabilities(v);
    V8bisStartQc(v);
}

void OnMre(State& v)
{
    if (HasOption(v, ASKS_CAPABILITIES))
        return AskForCapabilities(v);
    if (HasOption(v, SELECTS_MODE))
        return V8bisDeliverMessage(v, EscapeAndSendMs);
    Send(v, V8bisSignal::MRD);
    AwaitSignal(v, V8bisWaitMsOrCrd);
}

bool V8bisListenIdle(State& v, V8bisEvent heard)
{
    switch (heard) {
    case ESI: AwaitSignal(v, V8bisListenIdle); return true;
    case MRE: OnMre(v); return true;
    case MRD: V8bisDeliverMessage(v, EscapeAndSendMs); return true;
    case CRE: OnCre(v); return true;
    case CRD: EscapeAndSendCapabilities(v); return true;
    case CLR: return V8bisWaitClr(v, heard);
    default: return V8bisWaitMs(v, heard) || V8bisWaitClShort(v, heard);
    }
}

void V8bisInitiatorStart(State& v)
{
    V8bisSendPause(v.tx, OPENING_DELAY);
    Send(v, HasOption(v, ASKS_CAPABILITIES) ? V8bisSignal::CRE_LOW : V8bisSignal::MRE);
    if (HasOption(v, EXTRA_SIGNAL)) {
        PauseForSuppressors(v);
        V8bisSendExtra(v.tx);
    }
    if (HasOption(v, QUICK_CONNECT))
        AwaitSignal(v, V8bisWaitResponseQc, QC_TIMEOUT);
    else
        AwaitSignal(v, V8bisWaitResponse);
}

// What all waits have in common.

V8bisEvent EventOf(const V8bisFrame& frame)
{
    constexpr V8bisEvent NONE = UNEXPECTED_SIGNAL;
    constexpr V8bisEvent BY_TYPE[] = {NONE, MS,   CL,   CLR,  ACK1, ACK2,        NONE, NONE,
                                      NAK1, NAK2, NAK3, NAK4, NONE, QC_DETECTED, NONE, NONE};
    return frame.Type() == V8bisType::QUICK_CONNECT && frame.length < 2 ? NONE : BY_TYPE[Raw(frame.Type())];
}

/// An announcement gives way to the answer that it has brought about.
bool SendsExtraSignal(const State& v)
{
    return v.tx.Busy() && v.tx.queue[v.tx.queued - 1].kind == V8bisSegment::Kind::EXTRA;
}

void Hear(State& v, V8bisEvent heard)
{
    if (SendsExtraSignal(v))
        v.tx.Stop();
    if (heard != UNEXPECTED_SIGNAL)
        V8bisReportStatus(v, heard, heard == QC_DETECTED ? v.frame.octets[1] : 0);

    if (heard == ACK2 && v.secondFrame.length) {
        V8bisFrameHdlc(v.tx, std::exchange(v.secondFrame, {}), true);
        v.timeLeft = V8BIS_TIMEOUT;
        if (v.listener == V8bisWaitAckAfterCl)
            SendMs(v);
    } else if (heard == NAK1) {
        V8bisEnterIdle(v);
    } else if (!v.listener(v, heard)) {
        V8bisReportStatus(v, UNEXPECTED_SIGNAL);
        V8bisEnterIdle(v);
    }
}

void TimeOut(State& v)
{
    if (v.listener == V8bisWaitAfterMs && !(v.selection[V8bisOctet::START_UP] & V8BIS_WANTS_ACK))
        return V8bisFinish(v);
    V8bisReportStatus(v, TIMED_OUT);
    V8bisEnterIdle(v);
}

} // namespace

void V8bisEnterIdle(State& v)
{
    v.tx.Stop();
    v.afterSending = nullptr;
    v.secondFrame.length = 0;
    v.remoteCaps = {};
    v.clReceived = v.detector.qtsArmed = false;

    if (v.v8bisRole == V8BIS_RESPONDING) {
        AwaitSignal(v, V8bisListenIdle);
    } else if (HasOption(v, AUTOMATIC_ANSWER)) {
        V8bisInitiatorStart(v);
    } else if (HasOption(v, SELECTS_MODE) && !HasOption(v, ASKS_CAPABILITIES)) {
        V8bisDeliverMessage(v, EscapeAndSendMs);
    } else if (HasOption(v, OPENS_WITH_CAPABILITIES)) {
        Send(v, V8bisSignal::ES);
        PauseForSuppressors(v);
        (HasOption(v, SELECTS_MODE) ? V8bisSendCapabilities : SendCl)(v);
    } else if (HasOption(v, SELECTS_MODE)) {
        Send(v, V8bisSignal::CRD);
        AwaitSignal(v, V8bisWaitResponse);
    } else {
        Send(v, V8bisSignal::MRD);
        AwaitMs(v);
    }
}

void V8bisTransactionStep(State& v, std::optional<V8bisEvent> signal, int samples)
{
    if (!v.listener)
        return;
    if (v.frameError) {
        v.tx.Stop();
        Send(v, V8bisType::NAK1);
        Then(v, V8bisEnterIdle);
    } else if (v.frameReceived) {
        if (!std::exchange(v.revisionReported, true))
            V8bisReportStatus(v, REMOTE_REVISION, v.frame.Revision());
        Hear(v, EventOf(v.frame));
    } else if (signal) {
        Hear(v, *signal);
    } else if (v.flagsSeen) {
        v.timeLeft = V8BIS_TIMEOUT;
    } else if ((!v.tx.Busy() || SendsExtraSignal(v)) && (v.timeLeft -= samples) <= 0) {
        TimeOut(v);
    }
}
