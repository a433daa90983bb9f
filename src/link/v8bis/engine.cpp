// The engine's hooks, and its V.21 receiver.
#include "link/v8bis/engine.h"

#include "base/core.h"
#include "signal/dsp/vector.h"
#include "signal/framework/pump.h"
#include "signal/fsk/fsk.h"

#include <utility>

namespace {

/// Two flags after the first announce a message.
constexpr uint32_t FRAMER_WORD = HdlcWord::FLAGS_TO_REPORT.Placed(1);

/// Ten ones, a character of zeros, and the start and stop bits of the call function.
constexpr BitField CI_FUNCTION{23, 8};
constexpr uint32_t CI_MASK = ~(CI_FUNCTION.Mask() | 3);
constexpr uint32_t CI_PATTERN = 0x80200FFC;
constexpr int CI_REPEATS = 4;
constexpr int CI_MAX_GAP_BITS = 80;

int V8bisOnFrame(ConstBytes octets)
{
    V8bisState& v = V8bis();
    CoreTrace(Trace::RX_OCTETS, octets);
    if (Count(octets) > V8BIS_MAX_FRAME) {
        v.frameError = V8bisEvent::FRAME_TOO_LONG;
    } else {
        DspCopy(octets, v.frame.octets);
        v.frame.length = Count(octets);
        v.frameReceived = true;
    }
    return Count(octets);
}

void V8bisOnFramerEvent(StatusRecord& record)
{
    V8bisState& v = V8bis();
    const auto event = record.Get<FramingEvent>(1);
    if (event == FramingEvent::FLAGS_DETECTED)
        v.flagsSeen = v.inMessage = true;
    else if (std::exchange(v.inMessage, false) && event != FramingEvent::GOOD_FRAME)
        v.frameError = event == FramingEvent::BAD_FCS          ? V8bisEvent::BAD_CRC
                       : event == FramingEvent::FRAME_TOO_LONG ? V8bisEvent::FRAME_TOO_LONG
                                                               : V8bisEvent::SIX_ONES;
    // The flags that close a frame announce nothing.
    if (event != FramingEvent::FLAGS_DETECTED)
        v.framer.rx.flagsToReport = 0;
}

void AwaitMessage(V8bisState& v)
{
    FramerConfigureHdlc(v.framer, FRAMER_WORD, {V8bisOnFrame, CoreReturnZero, V8bisOnFramerEvent});
    v.inMessage = false;
}

void WatchForCi(V8bisState& v, bool bit)
{
    v.lastBits = v.lastBits >> 1 | uint32_t{bit} << 31;
    v.bitsSinceCi = std::min(v.bitsSinceCi + 1, CI_MAX_GAP_BITS + 1);
    if ((v.lastBits & CI_MASK) != CI_PATTERN)
        return;
    const auto function = static_cast<uint8_t>(CI_FUNCTION.Of(v.lastBits));
    const bool repeated = std::exchange(v.ciOctet, function) == function;
    v.ciRepeats = std::exchange(v.bitsSinceCi, 0) <= CI_MAX_GAP_BITS && repeated ? v.ciRepeats + 1 : 1;
    if (v.ciRepeats == CI_REPEATS)
        Report(v.statusSink, Status::TRAINING, Training::V8_CI_DETECTED, function);
}

int V8bisOnRxOctets(ConstBytes octets)
{
    V8bisState& v = V8bis();
    for (const uint8_t& octet : octets) {
        for (int i = 0; i < 8; ++i)
            WatchForCi(v, octet >> i & 1);
        FramerHdlcReceive(v.framer, {&octet, 1});
        if (octet == MARK_OCTET)
            AwaitMessage(v);
    }
    return Count(octets);
}

int V8bisTxOctetSource(Bytes octet)
{
    octet[0] = V8bisTakeOctet(V8bis().tx);
    return 1;
}

void OnModemEvent(StatusRecord& record)
{
    V8bisState& v = V8bis();
    if (record.code == Status::CARRIER_PRESENT)
        AwaitMessage(v);
    v.statusSink(record);
}

void ReceiveFrame(Samples frame)
{
    V8bisState& v = V8bis();
    v.flagsSeen = v.frameReceived = false;
    v.frameError.reset();
    std::optional<V8bisEvent> signal = V8bisSignalDetectorBlock(v.detector, frame);
    if (v.receiving)
        FskRxBlock(frame);
    if (v.frameError)
        V8bisReportStatus(v, *v.frameError, v.frameError == V8bisEvent::FRAME_TOO_LONG ? V8BIS_MAX_FRAME : 0);

    if (signal == V8bisEvent::QTS_DETECTED) {
        V8bisReportStatus(v, *signal);
        signal.reset();
    }
    if (signal == V8bisEvent::ANSWER_TONE && (v.receiving || v.detector.listening != V8bisListening::NEITHER)) {
        V8bisReportStatus(v, *signal);
        return V8bisFinish(v);
    }
    if (signal == V8bisEvent::ANSWER_TONE)
        signal.reset();
    (HasOption(v, V8bisOption::HOST_MODE) ? V8bisHostStep : V8bisTransactionStep)(v, signal, Count(frame));
}

void TransmitFrame(Samples frame)
{
    V8bisState& v = V8bis();
    V8bisRender(v.tx, frame);
    if (!v.tx.Busy() && v.afterSending)
        std::exchange(v.afterSending, nullptr)(v);
}

/// The engine's own state; the modem's role is set when it starts.
void V8bisStart(V8bisState& v, uint32_t options, const V8bisRecord& capabilities, const V8bisHooks& hooks,
                StatusSink statusSink)
{
    Zero(v);
    v.v8bisOptions = options;
    v.v8bisLocalCaps = capabilities;
    v.hooks = {hooks.compare ? hooks.compare : V8bisCompareCapabilities,
               hooks.intersect ? hooks.intersect : V8bisIntersectCapabilities};
    v.tx.extraHook = hooks.extra;
    v.statusSink = statusSink;
    v.receiving = true;
}

} // namespace

void V8bisStartModem(V8bisState& v, Role role)
{
    v.v8bisRole = role;
    AwaitMessage(v);
    FskStart(role, Modulation::V21, V8bisOnRxOctets, V8bisTxOctetSource, OnModemEvent, FskClock::SNAP);
    v.tx.Restart();
}

void V8bisReportStatus(const V8bisState& v, V8bisEvent event, int32_t value)
{
    Report(v.statusSink, Status::V8BIS, event, value);
}

void V8bisFinish(V8bisState& v, int32_t result)
{
    v.tx.Stop();
    v.afterSending = nullptr;
    v.listener = nullptr;
    v.receiving = v.detector.qtsArmed = false;
    V8bisListenFor(v.detector, V8bisListening::NEITHER);
    V8bisReportStatus(v, V8bisEvent::FINISHED, result);
}

void V8bisStartCall(Role role, uint32_t options, const V8bisRecord& capabilities, const V8bisHooks& hooks,
                    StatusSink statusSink)
{
    V8bisState& v = V8bis();
    V8bisStart(v, options, capabilities, hooks, statusSink);
    V8bisStartModem(v, role);
    V8bisListenFor(v.detector, OtherStation(v));
    if (HasOption(v, V8bisOption::HOST_MODE))
        v.hostState = V8bisHostListen;
    else
        V8bisEnterIdle(v);
}

void V8bisRxHook(Samples block)
{
    InFrames(block, ReceiveFrame);
}

void V8bisTxHook(Samples block)
{
    InFrames(block, TransmitFrame);
}
