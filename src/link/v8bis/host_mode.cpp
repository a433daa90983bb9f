// The engine as the hands and ears of a DTE that conducts the transaction itself (ITU-T V.251).
#include "link/v8bis/engine.h"
#include "signal/dsp/vector.h"

#include <utility>

namespace {

/// How long a message may keep us waiting after a signal, or after another message.
constexpr int32_t FOLLOW_UP_TIME = V8bisMs(500);

struct HostSignal {
    V8bisSignal signal;
    Role role;
    V8bisEvent heardAs;
};

/// From number 1 on. Loudness cannot be heard, so a signal is reported under the first of its numbers.
constexpr HostSignal SIGNALS[V8BIS_HOST_SIGNALS] = {
    {V8bisSignal::MRE, V8BIS_INITIATING, V8bisEvent::MRE},     {V8bisSignal::MRD, V8BIS_INITIATING, V8bisEvent::MRD},
    {V8bisSignal::CRE_LOW, V8BIS_INITIATING, V8bisEvent::CRE}, {V8bisSignal::CRE, V8BIS_INITIATING, V8bisEvent::CRE},
    {V8bisSignal::CRD, V8BIS_INITIATING, V8bisEvent::CRD},     {V8bisSignal::ES, V8BIS_INITIATING, V8bisEvent::ESI},
    {V8bisSignal::MRD_LOW, V8BIS_RESPONDING, V8bisEvent::MRD}, {V8bisSignal::MRD, V8BIS_RESPONDING, V8bisEvent::MRD},
    {V8bisSignal::CRD, V8BIS_RESPONDING, V8bisEvent::CRD},     {V8bisSignal::ES, V8BIS_RESPONDING, V8bisEvent::ESR},
};

int32_t NumberOf(V8bisEvent heard, V8bisListening pair)
{
    const Role sender = pair == V8bisListening::INITIATING ? V8BIS_INITIATING : V8BIS_RESPONDING;
    const auto fits = [=](const HostSignal& row) { return row.heardAs == heard && row.role == sender; };
    return static_cast<int32_t>(std::ranges::find_if(SIGNALS, fits) - SIGNALS) + 1;
}

void V8bisHostFirstFrame(V8bisState& v, bool message);
void V8bisHostSecondFrame(V8bisState& v, bool message);

int32_t ReceivedLength(const V8bisState& v)
{
    return v.frameError ? V8BIS_DAMAGED : v.frame.length;
}

/// Reports what has been heard since the last report, if anything, and listens again.
void V8bisReportMessage(V8bisState& v, int32_t secondLength = 0)
{
    if (std::exchange(v.hostState, V8bisHostListen) != V8bisHostListen)
        Report(v.statusSink, Status::A8R_INDICATION, v.hostSignal, v.firstFrame.octets.data(), v.firstFrame.length,
               v.frame.octets.data(), secondLength);
}

void V8bisReportTxDone(V8bisState& v)
{
    Report(v.statusSink, Status::A8T_FINISHED);
}

/// A signal, or for a message without one number 0, whose messages are awaited.
void Begin(V8bisState& v, int32_t signal)
{
    V8bisReportMessage(v);
    v.hostState = V8bisHostFirstFrame;
    v.hostSignal = signal;
    v.firstFrame.length = 0;
}

void V8bisHostFirstFrame(V8bisState& v, bool message)
{
    if (!message)
        return;
    v.firstFrame = {v.frame.octets, ReceivedLength(v)};
    v.hostState = V8bisHostSecondFrame;
}

void V8bisHostSecondFrame(V8bisState& v, bool message)
{
    if (message)
        V8bisReportMessage(v, ReceivedLength(v));
}

/// The message whose address is in the given word and whose length in the next.
std::optional<V8bisFrame> MessageAt(const CoreMessage& message, int word)
{
    V8bisFrame frame{.length = message.Get(word + 1)};
    if (frame.length < 0 || frame.length > V8BIS_MAX_FRAME)
        return std::nullopt;
    DspCopy(ConstBytes(message.Get<const uint8_t*>(word), frame.length), frame.octets);
    return frame;
}

} // namespace

void V8bisHostListen(V8bisState& v, bool message)
{
    if (!v.flagsSeen && !message)
        return;
    Begin(v, 0);
    V8bisHostFirstFrame(v, message);
}

/// A new signal ends the wait for the messages of the last one.
void V8bisHostStep(V8bisState& v, std::optional<V8bisEvent> signal, int samples)
{
    const bool message = v.frameReceived || v.frameError;
    if (signal)
        Begin(v, NumberOf(*signal, v.detector.pairHeard));
    v.hostState(v, message);

    if (signal || message || v.flagsSeen)
        v.timeLeft = signal || message ? FOLLOW_UP_TIME : V8BIS_TIMEOUT;
    else if (v.hostState != V8bisHostListen && (v.timeLeft -= samples) <= 0)
        V8bisReportMessage(v);
}

bool V8bisHandleControl(CoreMessage& message)
{
    V8bisState& v = V8bis();
    if (message.type != Message::CONTROL_V8BIS || !HasOption(v, V8bisOption::HOST_MODE))
        return false;
    const auto number = message.Get<uint32_t>(1);
    const auto first = MessageAt(message, 2), second = MessageAt(message, 4);
    if (number > V8BIS_HOST_SIGNALS || !first || !second)
        return false;

    v.tx.Stop();
    v.hostState = V8bisHostListen;
    v.receiving = message.Get<bool>(7);
    V8bisListenFor(v.detector, V8bisListening(std::min<uint32_t>(message.Get(6), Raw(V8bisListening::NEITHER))));
    if (number != 0) {
        const HostSignal& signal = SIGNALS[number - 1];
        if (signal.role != v.v8bisRole)
            V8bisStartModem(v, signal.role);
        V8bisSendSignal(v.tx, signal.signal, signal.role);
        if (first->length && message.Get<bool>(8))
            V8bisSendPause(v.tx, V8BIS_SUPPRESSOR_PAUSE);
    }
    if (first->length)
        V8bisFrameHdlc(v.tx, *first, number == 0);
    if (second->length)
        V8bisFrameHdlc(v.tx, *second, true);

    v.afterSending = v.tx.Busy() ? V8bisReportTxDone : nullptr;
    if (!v.tx.Busy())
        V8bisReportTxDone(v);
    return true;
}
