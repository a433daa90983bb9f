// +FRH and +FRM: waiting for a carrier, and passing frames and page data to the DTE.
#include "controller/dte/command_line.h"
#include "controller/dte/port.h"
#include "controller/dte/shielding.h"
#include "controller/fax/session.h"
#include "link/line_rings.h"

#include <utility>

namespace {

/// The upper half of Status::FAX_RECEIVE.
constexpr int32_t ASKED_FOR_DATA = 0x10000;
constexpr int32_t ASKED_FOR_FRAME = 0x20000;
constexpr int32_t ASKED_FOR_ARRIVING_FRAME = 0x30000;

/// What went wrong may have been our own echo, with the far end's frame still to come.
constexpr uint32_t ECHO_PATIENCE_TICKS = 270;
/// From the first energy to the training's phase reversal, and from there to data.
constexpr uint32_t SIGNAL_TICKS = 130;
constexpr uint32_t TRAINING_TICKS = 500;

bool EchoPossible()
{
    return Fax1().fax1EchoGuardTicks != 0;
}

bool HeardOthersPreamble(const StatusRecord& record)
{
    return record.code == Status::HDLC_PREAMBLE && !EchoPossible();
}

bool IsFramingError(const StatusRecord& record)
{
    const auto event = record.Get<FramingEvent>(1);
    return record.code == Status::FRAMING && event != FramingEvent::GOOD_FRAME && event != FramingEvent::FLAGS_DETECTED;
}

template <uint32_t Word>
void RestartFramer()
{
    Fax1BindFramer(LinkMode::HDLC, Word);
}

/// The framer reports flags only once, so the next +FRH needs it started afresh.
template <uint32_t Word>
void AbandonFrame(ResultCode result)
{
    if (result != ResultCode::OK && !Fax1().fax1ConnectPending)
        CtlSendShieldedCode(ETX);
    Fax1Finish(result);
    RestartFramer<Word>();
}

/// False if the time for a good frame has run out, or the DTE has lost interest.
bool FrameStillWanted()
{
    if (CountDown(Fax1().fax1FrameTimer))
        AbandonFrame<FAX_HDLC_WARY>(ResultCode::COMMAND_ERROR);
    else if (Fax1Interrupted())
        AbandonFrame<FAX_HDLC_EAGER>(ResultCode::OK);
    else
        return true;
    return false;
}

void BeginFrame()
{
    Fax1State& fax = Fax1();
    CtlCall().state = CtlState::FAX_RECEIVING_FRAME;
    fax.fax1FlagsSeen = false;
    fax.fax1FrameTimer = 0;
    if (std::exchange(fax.fax1ConnectPending, false))
        CtlSendResultCode(ResultCode::CONNECT);
}

void AwaitFlagsAgain()
{
    CtlCall().state = CtlState::FAX_AWAITING_FLAGS;
    CtlDefer(RestartFramer<FAX_HDLC_WARY>);
}

void StartFrameTimer()
{
    if (uint32_t& timer = Fax1().fax1FrameTimer; timer == 0)
        timer = EchoPossible() ? ECHO_PATIENCE_TICKS : 1;
}

/// Passes on the oldest frame, unless it is the one that we last sent. False if none has come.
bool Fax1DeliverFrame()
{
    std::array<uint8_t, HDLC_MAX_FRAME + HDLC_FCS_OCTETS> buffer;
    const ConstBytes frame = Bytes{buffer}.first(CoreReadRxFrame(buffer));
    if (frame.empty())
        return false;

    const ConstBytes sent = ConstBytes{Fax1().fax1LastFrame}.first(Fax1().fax1LastFrameLength);
    if (frame.size() == sent.size() + HDLC_FCS_OCTETS && std::ranges::equal(frame.first(sent.size()), sent)) {
        AwaitFlagsAgain();
        return true;
    }
    const bool whole = CtlWriteShielded(frame) == Count(frame);
    CtlSendShieldedCode(ETX);
    Fax1Finish(whole ? ResultCode::OK : ResultCode::COMMAND_ERROR);
    CtlCall().state = CtlState::FAX_FRAME_WAITING;
    return true;
}

int Fax1RxToDte(ConstBytes bytes)
{
    return CtlCall().state == CtlState::FAX_RECEIVING_DATA ? CtlWriteShielded(bytes) : Count(bytes);
}

void Fax1EndRx(ResultCode result)
{
    CtlSendShieldedCode(ETX);
    Fax1ReturnToV21(result);
}

void FollowTraining(uint32_t& timer, uint32_t activity)
{
    if (activity & FaxStatus::TRAINING)
        timer = TRAINING_TICKS;
    else if (!(activity & FaxStatus::SIGNAL_PRESENT))
        timer = 0;
    else if (timer == 0)
        timer = SIGNAL_TICKS;
}

} // namespace

void Fax1ReceiveFrame(const FaxCarrier& carrier)
{
    Fax1State& fax = Fax1();
    const bool listening = fax.frameReceiverCode == carrier.code;
    const bool arriving = listening && (CtlCall().state == CtlState::FAX_FRAME_WAITING || fax.fax1FlagsSeen);
    Report(CoreDefaultStatusSink, Status::FAX_RECEIVE,
           carrier.code | (arriving ? ASKED_FOR_ARRIVING_FRAME : ASKED_FOR_FRAME));

    CtlStartCarrierWait();
    CtlCall().state = CtlState::FAX_AWAITING_FLAGS;
    fax.fax1ConnectPending = true;
    fax.fax1FrameTimer = 0;
    if (arriving)
        BeginFrame();
    else if (!listening)
        Fax1ListenForFrames(carrier);
}

void Fax1AwaitFlagsEvent(const StatusRecord& record)
{
    Fax1NoteFlags(record);
    if (Fax1().fax1FlagsSeen)
        BeginFrame();
    else if (IsFramingError(record))
        CtlDefer(RestartFramer<FAX_HDLC_EAGER>);
}

void Fax1AwaitFlagsTick()
{
    if (!FrameStillWanted())
        return;
    if (CountDown(CtlCall().originateTimer))
        AbandonFrame<FAX_HDLC_EAGER>(ResultCode::NO_CARRIER);
    else if (CoreRxRingCount() > 0) // A frame without a preamble is taken for an accident of the noise.
        RestartFramer<FAX_HDLC_EAGER>();
}

void Fax1FrameEvent(const StatusRecord& record)
{
    if (record.code == Status::FRAMING) {
        if (!Fax1DeliverFrame() && IsFramingError(record))
            StartFrameTimer();
    } else if (record.code == Status::CARRIER_LOST || IsCleardown(record)) {
        Fax1NoteFlags(record);
        if (Fax1DeliverFrame())
            return;
        StartFrameTimer();
        AwaitFlagsAgain();
    }
}

void Fax1FrameTick()
{
    if (FrameStillWanted() && !Fax1DeliverFrame() && CountDown(CtlCall().originateTimer))
        AbandonFrame<FAX_HDLC_EAGER>(ResultCode::NO_CARRIER);
}

void Fax1ReceiveData(const FaxCarrier& carrier)
{
    Report(CoreDefaultStatusSink, Status::FAX_RECEIVE, carrier.code | ASKED_FOR_DATA);
    CtlStartCarrierWait();
    CtlCall().state = CtlState::FAX_AWAITING_CARRIER;
    Fax1().fax1TrainTimer = 0;
    Fax1StartPump(FaxDirection::RECEIVE, carrier, LinkMode::OCTET_SYNC, 0, {.rxSink = Fax1RxToDte});
}

void Fax1AwaitCarrierEvent(const StatusRecord& record)
{
    if (record.Is(Status::TRAINING, Training::COMPATIBILITY_BITMAP)) {
        FollowTraining(Fax1().fax1TrainTimer, record.Get<uint32_t>(2));
    } else if (record.code == Status::RX_DATA_MODE) {
        CtlCall().state = CtlState::FAX_RECEIVING_DATA;
        CtlSendResultCode(ResultCode::CONNECT);
    } else if (HeardOthersPreamble(record)) {
        CtlDefer([] { Fax1ReturnToV21(ResultCode::FAX_CARRIER_ERROR); });
    } else if (IsCleardown(record)) {
        CtlDefer([] { Fax1ReturnToV21(ResultCode::NO_CARRIER); });
    }
}

void Fax1AwaitCarrierTick()
{
    if (!EchoPossible() && CountDown(Fax1().fax1TrainTimer))
        Fax1ReturnToV21(ResultCode::FAX_CARRIER_ERROR);
    else if (Fax1Interrupted())
        Fax1EndRx(ResultCode::OK);
    else if (CountDown(CtlCall().originateTimer))
        Fax1ReturnToV21(ResultCode::NO_CARRIER);
}

void Fax1DataEvent(const StatusRecord& record)
{
    if (HeardOthersPreamble(record) || IsCleardown(record))
        CtlDefer([] { Fax1EndRx(ResultCode::NO_CARRIER); });
}

void Fax1DataTick()
{
    if (Fax1Interrupted())
        Fax1EndRx(ResultCode::OK);
}
