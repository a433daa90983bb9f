// The class 1 states, the start of a fax call, and the time between its transmissions.
#include "controller/call/handshake.h"
#include "controller/dte/command_line.h"
#include "controller/dte/port.h"
#include "controller/fax/session.h"
#include "link/line_rings.h"

namespace {

constexpr int CED_HZ = 2100;
constexpr int CED_MS = 3300;
/// T.30 wants 75 ms of silence between CED and the first flags.
constexpr uint32_t CED_TICKS = CED_MS / TICK_MS + 8;

void SilenceTick()
{
    Fax1State& fax = Fax1();
    const bool quiet = !(CtlCall().fax1Activity & FaxStatus::SIGNAL_PRESENT);
    if (!quiet)
        fax.fax1Count = fax.fax1SilenceReload;
    if (Fax1Interrupted() || fax.fax1Count == 0 || (quiet && CountDown(fax.fax1Count)))
        Fax1ReturnToV21(ResultCode::OK);
}

void PauseTick()
{
    if (Fax1().fax1Count != 0 && !CountDown(Fax1().fax1Count))
        return;
    CtlDte().dteInput.Clear();
    Fax1ReturnToV21(ResultCode::OK);
}

void CommandTick()
{
    if (CoreRxRingCount() > 0)
        CtlCall().state = CtlState::FAX_FRAME_WAITING;
}

void AnswerToneTick()
{
    if (CountDown(Fax1().fax1Count))
        Fax1SendFrames(FAX_V21);
}

} // namespace

StateHandlers Fax1StateHandlers(CtlState state)
{
    using enum CtlState;
    switch (state) {
    case FAX_AWAITING_SILENCE: return {.tick = SilenceTick};
    case FAX_PAUSING: return {.tick = PauseTick};
    case FAX_TRANSMIT_TAIL: return {Fax1TailEvent, Fax1TailTick};
    case FAX_COMMAND: return {Fax1NoteFlags, CommandTick};
    case FAX_FRAME_WAITING: return {Fax1NoteFlags};
    case FAX_AWAITING_FLAGS: return {Fax1AwaitFlagsEvent, Fax1AwaitFlagsTick};
    case FAX_RECEIVING_FRAME: return {Fax1FrameEvent, Fax1FrameTick};
    case FAX_AWAITING_CARRIER: return {Fax1AwaitCarrierEvent, Fax1AwaitCarrierTick};
    case FAX_RECEIVING_DATA: return {Fax1DataEvent, Fax1DataTick};
    case FAX_SENDING_CED: return {.tick = AnswerToneTick};
    default: return {};
    }
}

void Fax1BindFramer(LinkMode mode, uint32_t word, DteEnds ends)
{
    Dispatch(Message::START_DATA_LINK, mode, word, 0, 0, 0, 0, ends.rxSink, ends.txSource);
}

void Fax1StartPump(FaxDirection direction, const FaxCarrier& carrier, LinkMode mode, uint32_t word, DteEnds ends)
{
    constexpr uint32_t CARRIER_OPTIONS = ModeOption::V17_SHORT_TRAINING | ModeOption::ECHO_PROTECTION_TONE;
    CtlPrepareLineForPump(Reg::FAX_TX_LEVEL);
    Fax1BindFramer(mode, word, ends);
    Fax1().frameReceiverCode = 0;
    Fax1().fax1FlagsSeen = false;
    CtlConnection().connectionFlags = 0;
    CtlConnection().linkKind = LinkKind::FAX;
    CtlDte().tickCount = 0;

    const PumpStartParameters parameters{
        .v34Options = CtlGetExtRegister(Reg::SYMBOL_RATES),
        .rateMask = RateBit(carrier.bps),
        .modeOptions = (CtlGetExtRegister(Reg::MODULATION_OPTIONS) & ~CARRIER_OPTIONS) | carrier.options,
        .lineOptions = CtlGetExtRegister(Reg::RECEIVER_OPTIONS),
        .options36 = CtlGetExtRegister(Reg::RATE_THRESHOLD_SCALE),
    };
    CoreMessage start = StartMessage(Message::START_FAX_CALL, Role{Raw(direction)}, carrier.modulation, parameters);
    CoreDispatchMessage(start);
    CtlCall().fax1Activity = 0;
}

void Fax1ListenForFrames(const FaxCarrier& carrier)
{
    Fax1StartPump(FaxDirection::RECEIVE, carrier, LinkMode::HDLC, FAX_HDLC_EAGER);
    Fax1().frameReceiverCode = carrier.code;
}

void Fax1Finish(ResultCode result)
{
    CtlCall().state = CtlState::FAX_COMMAND;
    Fax1().fax1FlagsSeen = false;
    CtlEnterCommandMode();
    CtlSendResultCode(result);
}

void Fax1ReturnToV21(ResultCode result)
{
    Fax1Finish(result);
    Fax1ListenForFrames(FAX_V21);
}

bool Fax1Interrupted()
{
    auto& input = CtlDte().dteInput;
    if (input.Empty())
        return false;
    input.Pop();
    return true;
}

void Fax1NoteFlags(const StatusRecord& record)
{
    if (record.Is(Status::FRAMING, FramingEvent::FLAGS_DETECTED))
        Fax1().fax1FlagsSeen = true;
    else if (IsCleardown(record))
        Fax1().frameReceiverCode = 0;
}

void Fax1Pause(uint32_t ticks)
{
    Dispatch(Message::STOP_SERVICES);
    Fax1().fax1Count = ticks;
    CtlCall().state = CtlState::FAX_PAUSING;
}

void Fax1AwaitSilence(uint32_t ticks)
{
    Fax1().fax1Count = Fax1().fax1SilenceReload = ticks;
    CtlCall().state = CtlState::FAX_AWAITING_SILENCE;
}

void Fax1AnswerV21()
{
    Fax1State& fax = Fax1();
    CtlLeaveCommandMode();
    CtlCall().state = CtlState::FAX_AWAITING_FLAGS;
    fax.fax1ConnectPending = true;
    fax.fax1FrameTimer = 0;
    fax.fax1LastFrameLength = 0;
    Fax1ListenForFrames(FAX_V21);
}

void Fax1StartAnswerTone()
{
    CtlLeaveCommandMode();
    CtlPrepareLineForPump(Reg::FAX_TX_LEVEL);
    CtlCall().state = CtlState::FAX_SENDING_CED;
    Fax1().fax1Count = CED_TICKS;
    Dispatch(Message::START_DUAL_TONE, CED_MS, CED_HZ, 0, 0, 0, UNITY_TX_GAIN);
}

bool Fax1AnswersAdaptively()
{
    return Fax1().fax1Fae || Fax1().fax1Faa;
}

void Fax1EchoGuardTick()
{
    CountDown(Fax1().fax1EchoGuardTicks);
}
