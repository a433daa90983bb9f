// Every status record of the core passes through here on its way to the shell and to the current state.
#include "controller/call/hold.h"
#include "controller/call/line.h"
#include "controller/call/negotiation.h"
#include "controller/call/online.h"
#include "controller/controller.h"
#include "controller/dte/port.h"
#include "controller/settings/fields.h"
#include "controller/v80/v80.h"

namespace {

/// Tells the shell what the controller will do about a waiting call.
constexpr uint32_t OFFERS_HOLD = Bit(0);
constexpr uint32_t RECEIVES_CALLER_ID = Bit(1);
constexpr uint32_t HANGS_UP = Bit(2);

/// In the octet of Training::QC_DETECTED.
constexpr uint32_t QC_LAPM = Bit(2);
/// The values of \K up to this one discard the data that a received break overtakes.
constexpr uint32_t LAST_DESTRUCTIVE_BREAK = 1;

uint32_t CallWaitingHandling()
{
    switch (setting::CALL_WAITING.Get<CallWaitingAction>()) {
    case CallWaitingAction::HANG_UP: return HANGS_UP;
    case CallWaitingAction::NOTIFY:
        return (CidOnHoldEnabled() ? OFFERS_HOLD : 0) |
               (setting::CALLER_ID_ON_HOLD_BARRED.IsOn() ? 0 : RECEIVES_CALLER_ID);
    default: return 0;
    }
}

void OnDataMode(uint32_t direction, bool pumpIdling)
{
    CtlConnection().connectionFlags |= direction;
    if (direction == CONNECTION_RX_DATA && setting::CALL_WAITING.IsOn())
        Dispatch(Message::WATCH_CALL_WAITING, CtlGetSReg(Reg::CALL_WAITING_LEVEL));
    CtlRestartTrafficMonitor(pumpIdling);
}

void OnRate(uint32_t direction)
{
    CtlConnection().connectionFlags |= direction;
    V80SendRateIndication();
}

void OnDataModeLost()
{
    CtlConnection().MarkDown();
    Dispatch(Message::WATCH_CALL_WAITING, 0);
}

void IndicateInBand(V80Indication indication)
{
    if (V80IsSyncAccessActive())
        V80SendIndication(indication);
}

void OnTraining(Training event, uint32_t value)
{
    if (event == Training::COMPATIBILITY_BITMAP)
        CtlCall().fax1Activity = value;
    else if (event == Training::PHASE2_STARTED)
        Dispatch(Message::SET_BAND_EDGE_THRESHOLD, CtlGetExtRegister(Reg::BAND_EDGE_THRESHOLD));
    else if (event == Training::QC_DETECTED && (value & QC_LAPM) && CtlOffersLapmInQuickConnect())
        CtlNegotiation().skipDetection = true;
}

void OnBreak(BreakType type, int32_t ms)
{
    if (ms == 0)
        ms = CtlGetSReg(Reg::BREAK_LENGTH) * TICK_MS;
    if (ms != 0)
        CtlReport(Status::BREAK, type, ms);
    if (setting::BREAK_HANDLING.Get() <= LAST_DESTRUCTIVE_BREAK)
        CtlDte().dteOutput.Clear();
}

/// What a record means in any state.
void FollowConnection(const StatusRecord& record)
{
    ConnectionInfo& info = CtlConnection();
    switch (record.code) {
    case Status::RX_RATE: return OnRate(CONNECTION_RX_RATE);
    case Status::TX_RATE: return OnRate(CONNECTION_TX_RATE);
    case Status::RX_DATA_MODE: return OnDataMode(CONNECTION_RX_DATA, record.Get(1));
    case Status::TX_DATA_MODE: return OnDataMode(CONNECTION_TX_DATA, record.Get(1));
    case Status::REMOTE_CLEARDOWN:
        if (info.terminationCause != Cause::DISCONNECT_RECEIVED)
            CtlSetCause(Cause::CLEARDOWN_RECEIVED);
        [[fallthrough]];
    case Status::PUMP_ERROR:
    case Status::EXCEPTION:
    case Status::CLEARDOWN:
    case Status::CLEARDOWN_INITIATED: return OnDataModeLost();
    case Status::RETRAIN:
    case Status::REMOTE_RETRAIN: OnDataModeLost(); return IndicateInBand(V80Indication::RETRAIN);
    case Status::RENEGOTIATION:
    case Status::REMOTE_RENEGOTIATION: IndicateInBand(V80Indication::RENEGOTIATION); [[fallthrough]];
    case Status::FALLBACK:
    case Status::FALLFORWARD: return info.MarkDown();
    case Status::TRAINING: return OnTraining(record.Get<Training>(1), record.Get(2));
    case Status::DIALLING: return CtlHoldOffExtensionMonitor(record.Get<DialEvent>(1) != DialEvent::COMPLETED);
    case Status::LINK_BREAK:
        if (record.Get<V80Event>(1) != V80Event::ESTABLISHED)
            break;
        info.linkKind = LinkKind::V80;
        [[fallthrough]];
    case Status::BREAK: return OnBreak(record.Get<BreakType>(1), record.Get(2));
    default: break;
    }
}

} // namespace

void CtlHandleStatus(StatusRecord& record)
{
    if (record.code == Status::CALL_WAITING_TONE || record.code == Status::CAS_TONE)
        record.Set(1, CallWaitingHandling());
    // The controller has its own say about the circuits and about breaks.
    if (record.code != Status::CIRCUIT && record.code != Status::BREAK)
        Controller().outboundSink(record);

    CtlRecordFigures(record);
    FollowConnection(record);
    CtlStateHandlers().event(record);
}
