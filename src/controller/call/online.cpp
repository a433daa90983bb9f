// The on-line state.
#include "controller/call/online.h"

#include "controller/call/blacklist.h"
#include "controller/call/hang_up.h"
#include "controller/call/hold.h"
#include "controller/call/negotiation.h"
#include "controller/call/test_loops.h"
#include "controller/caller_id/caller_id.h"
#include "controller/dte/command_line.h"
#include "controller/dte/port.h"
#include "controller/settings/country.h"
#include "link/data_link.h"

#include <utility>

namespace {

constexpr uint32_t TICKS_PER_MINUTE = 60 * TICKS_PER_SECOND;
constexpr int32_t LONG_SPACE_MS = 1600;

/// Pairs of \K values treat a break towards the far end alike.
constexpr BreakType BREAK_TYPES[] = {BreakType::DESTRUCTIVE, BreakType::EXPEDITED, BreakType::IN_SEQUENCE};
constexpr uint32_t BREAK_IGNORED = 6;

void CtlRequestRetrain()
{
    Dispatch(Message::RETRAIN);
}

/// A +PMHR that still waits for its answer gets ERROR instead of NO CARRIER.
void Drop(Cause cause)
{
    const bool commandWaiting = std::exchange(CtlHold().reportPending, false);
    CtlFailCall(commandWaiting ? ResultCode::COMMAND_ERROR : ResultCode::NO_CARRIER, cause);
}

void OnCallWaiting(Status tone)
{
    ++CtlConnection().callWaitingCount;
    if (setting::CALL_WAITING.Is(CallWaitingAction::HANG_UP)) {
        CtlFailCall(ResultCode::CALL_WAITING, Cause::CALL_WAITING);
        Dispatch(Message::WATCH_CALL_WAITING, 0);
    }
    if (!setting::CALL_WAITING.Is(CallWaitingAction::NOTIFY))
        return;

    if (!setting::NO_CALL_WAITING_RING.IsOn()) {
        CtlReportCircuit(Circuit::RI, true);
        CtlCall().ringIndicatorTimer = std::max(CtlGetExtRegister(Reg::RING_MIN_ON) / TICK_MS, 1u);
    }
    if (!setting::CALLER_ID_ON_HOLD_BARRED.IsOn()) {
        Dispatch(Message::WATCH_CALL_WAITING, 0);
        CtlDefer(tone == Status::CAS_TONE ? CidAcknowledgeAlert : CidAwaitAlert);
    }
}

void RecordFrames(uint32_t& frames, uint16_t& errors, const StatusRecord& record)
{
    frames = record.Get(2);
    errors = record.Get<uint16_t>(3);
    CtlReportConnectionInfo(ConnectionItem::FRAMES);
    CtlReportConnectionInfo(ConnectionItem::FRAME_ERRORS);
}

void OnLapmDisconnect()
{
    if (CtlCountry().code != COUNTRY_TAIWAN)
        return Drop(Cause::DISCONNECT_RECEIVED);
    CtlSetCause(Cause::DISCONNECT_RECEIVED);
    CtlAwaitFarEndHangup();
}

void OnLapmEvent(const StatusRecord& record)
{
    ConnectionInfo& info = CtlConnection();
    switch (record.Get<LapmEvent>(1)) {
    case LapmEvent::DISCONNECTED: return OnLapmDisconnect();
    case LapmEvent::TIMEOUT: ++info.linkEventCount; break;
    case LapmEvent::TX_STATISTICS: return RecordFrames(info.txFrames, info.txFrameErrors, record);
    case LapmEvent::RX_STATISTICS: return RecordFrames(info.rxFrames, info.rxFrameErrors, record);
    case LapmEvent::LINK_ERROR:
        if (record.Get<LinkError>(2) == LinkError::RETRIES_EXCEEDED)
            CtlDefer(CtlRequestRetrain);
        break;
    default: break;
    }
}

void OnMnpEvent(const StatusRecord& record)
{
    ConnectionInfo& info = CtlConnection();
    switch (record.Get<MnpEvent>(1)) {
    case MnpEvent::DISCONNECTED: return Drop(Cause::DISCONNECT_RECEIVED);
    case MnpEvent::LINK_ERROR: return Drop(Cause::PROTOCOL_VIOLATION);
    case MnpEvent::TIMEOUT: ++info.linkEventCount; [[fallthrough]];
    case MnpEvent::TX_STATISTICS: return RecordFrames(info.txFrames, info.txFrameErrors, record);
    case MnpEvent::RX_STATISTICS: return RecordFrames(info.rxFrames, info.rxFrameErrors, record);
    default: break;
    }
}

} // namespace

void CtlEnterOnlineData()
{
    CallState& call = CtlCall();
    CtlReport(Status::OVERCURRENT_CHECK_DONE, 0);
    call.state = CtlState::ONLINE;
    call.pendingResult = ResultCode::NO_CARRIER;
    CtlLeaveCommandMode();
    CtlCommands().repeatCount = 0;
    CtlRestartInactivityTimer();
    BlkCallConnected();

    CtlErrorControlReport();
    CtlCompressionReport(CtlNegotiation().compressionDirections);
    CtlSendResultCode(ResultCode::CONNECT);
    CtlReportCircuit(Circuit::DCD, true);
    if (CtlConnection().IsSlow())
        Dispatch(Message::SET_FSK_THRESHOLDS);
    Dispatch(Message::SET_DTE_OPTION, setting::GRANT_REMOTE_LOOP.Get());
}

void CtlEscapeToCommandMode()
{
    if (CtlCall().state != CtlState::ONLINE || CtlCommands().commandModeActive)
        return;
    CtlSendResultCode(ResultCode::OK);
    CtlEnterCommandMode();
}

void CtlRestartInactivityTimer()
{
    CtlCall().inactivityTimer = CtlGetSReg(Reg::INACTIVITY_TIMER) * TICKS_PER_MINUTE;
}

void CtlSendBreak(uint32_t ms)
{
    const uint32_t handling = setting::BREAK_HANDLING.Get();
    if (handling >= BREAK_IGNORED)
        return;
    // Without error control there is no link, and the framer sends the break itself.
    CoreMessage message{Message::SEND_BREAK, BREAK_TYPES[handling / 2], ms};
    if (!DpLinkHandleMessage(message))
        DpFramerHandleMessage(message);
}

void CtlOnDteBreak(uint32_t ms)
{
    const uint32_t handling = setting::BREAK_HANDLING.Get();
    if (handling % 2 != 0)
        CtlSendBreak(ms);
    else if (handling < BREAK_IGNORED)
        CtlEscapeToCommandMode();
}

void CtlOnlineEvent(const StatusRecord& record)
{
    const Cause cause = CtlConnection().terminationCause;
    CidOnHoldEvent(record);
    CtlWatchCarrier(record);
    switch (record.code) {
    case Status::CALL_WAITING_TONE:
    case Status::CAS_TONE: return OnCallWaiting(record.code);
    case Status::CLEARDOWN:
    case Status::REMOTE_CLEARDOWN: return Drop(cause == Cause::IN_PROGRESS ? Cause::CARRIER_LOST : cause);
    case Status::LAPM: return OnLapmEvent(record);
    case Status::MNP: return OnMnpEvent(record);
    case Status::TRAINING: CtlHoldEvent(record); [[fallthrough]];
    case Status::MEASUREMENT: return CtlTestLoopEvent(record);
    default: break;
    }

    if (record.code == Status::BREAK && record.Get(2) >= LONG_SPACE_MS && setting::LONG_SPACE_DISCONNECT.IsOn())
        Drop(Cause::LONG_SPACE);
    else if (record.Is(Status::LINK_BREAK, V80Event::DISCONNECTED))
        Drop(Cause::DISCONNECT_RECEIVED);
    else if (record.Is(Status::V42BIS, CompressionEvent::DECODER_ERROR) ||
             record.Is(Status::V44, CompressionEvent::DECODER_ERROR))
        Drop(Cause::SYNCHRONISATION_LOSS);
}

void CtlResumeEvent(const StatusRecord& record)
{
    if (CtlConnection().IsUp() || record.Is(Status::UNHANDLED_MESSAGE, Message::RETRAIN) ||
        record.Is(Status::UNHANDLED_MESSAGE, Message::RENEGOTIATE))
        CtlDefer(CtlEnterOnlineData);
    CtlOnlineEvent(record);
}

void CtlOnlineTick()
{
    CallState& call = CtlCall();
    if (!CtlCarrierLossTick())
        return;
    if (CountDown(call.inactivityTimer)) {
        CtlSetCause(Cause::INACTIVITY);
        return CtlGoOnHook();
    }
    CidOnHoldTick();
    CtlHoldTick();
    if (CountDown(call.ringIndicatorTimer))
        CtlReportCircuit(Circuit::RI, false);
}
