// The caller ID of a waiting call: the data call falls silent for the exchange's message, and is then taken up again.
#include "controller/call/hang_up.h"
#include "controller/call/hold.h"
#include "controller/caller_id/state.h"
#include "signal/framework/start_parameters.h"
#include "signal/tones/dtmf.h"

#include <utility>

namespace {

/// In Reg::LINE_OPTIONS.
constexpr uint32_t IGNORES_WAITING_TONE = Bit(0);
constexpr uint32_t LOUD_ACKNOWLEDGEMENT = Bit(4);
constexpr uint32_t SHORT_ALERT_WAIT = Bit(5);
constexpr uint32_t LONG_ALERT_WAIT = Bit(6);
constexpr uint32_t LONG_REPEAT_WAIT = Bit(7);

// Windows, in ms.
constexpr int32_t ACKNOWLEDGEMENT_WINDOW_MS = 250;
constexpr int32_t NEXT_SIGNAL_MS = 1000;
constexpr int32_t MESSAGE_MS = 2000;

constexpr ModulationMask RESUMABLE = Modulation::V34 | Modulation::V90 | Modulation::V92;

struct Band {
    int32_t lowHz;
    int32_t highHz;

    bool Holds(int32_t hertz) const { return hertz >= lowHz && hertz <= highHz; }
};

constexpr Band WAITING_TONE{381, 449};
constexpr Band ALERTING_TONES{2001, 2999};
constexpr Band DTMF_C_ROW{828, 876};
constexpr Band DTMF_D_ROW{917, 965};
constexpr Band DTMF_LETTER_COLUMN{1614, 1662};

bool HasOption(uint32_t option)
{
    return CtlGetLineOptions() & option;
}

void InterruptCall(int32_t windowMs)
{
    CtlConnection().MarkDown();
    CallerId().cidAwaitingD = false;
    CallerId().cidWindowMs = windowMs;
    Dispatch(Message::START_QUIET_CALL_PROGRESS, CtlGetExtRegister(Reg::LINK_OPTIONS));
}

/// DTMF D.
void Acknowledge(bool loud)
{
    struct Levels {
        int32_t row;
        int32_t column;
    };
    constexpr int32_t DURATION_MS = 100, NO_TONE = 0;
    constexpr Levels USUAL{4590, 5775}, LOUD{5150, 6480};
    constexpr DtmfKey KEY = *FindDtmfKey('D');
    const Levels levels = loud ? LOUD : USUAL;
    CallerId().cidWindowMs = ACKNOWLEDGEMENT_WINDOW_MS;
    Dispatch(Message::START_DUAL_TONE, DURATION_MS, DTMF_ROW_HZ[KEY.row], DTMF_COLUMN_HZ[KEY.column], NO_TONE, NO_TONE,
             levels.row, levels.column);
}

void StartPassiveReceiver()
{
    CallerId().cidWindowMs = NEXT_SIGNAL_MS;
    Dispatch(CidCurrentMode() == CidMode::JAPANESE ? Message::START_PASSIVE_JAPAN_CALLER_ID
                                                   : Message::START_PASSIVE_CALLER_ID);
}

/// The far modem has taken the silence for a fault of the line, so it expects a retrain and no new start-up.
void ResumeCall()
{
    ConnectionInfo& info = CtlConnection();
    if (!(info.rxModulation & RESUMABLE))
        return CtlEndCallWith(ResultCode::CALL_WAITING, Cause::CALL_WAITING);

    const CoreMessage& first = CtlCall().startMessage;
    PumpStartParameters parameters = StartParametersOf(first);
    parameters.modeOptions &= ~ModeOption::AUTOMODE;
    parameters.startOptions &= ~(StartOption::END_AFTER_QCA | StartOption::V92_BYTES_VALID);
    parameters.startOptions |= CidOnHoldEnabled() ? StartOption::END_AFTER_QCA : StartOption::START_AS_RETRAIN;
    if (CidOnHoldEnabled())
        CtlMarkHoldRequested();
    info.connectionFlags |= CONNECTION_KEEPS_MODULATION;
    const ModulationMask mask = info.IsPcm() ? RESUMABLE : Modulation::V34;
    CoreMessage start = StartMessage(Message::START_DATA_CALL, first.Get<Role>(1), mask, parameters);
    if (!CoreDispatchMessage(start))
        CtlEndCallWith(ResultCode::CALL_WAITING, Cause::CALL_WAITING);
}

void OnReception(CallerIdState& cid, const StatusRecord& record)
{
    switch (record.Get<CallerIdEvent>(1)) {
    case CallerIdEvent::MARK_RECEIVED: cid.cidWindowMs = MESSAGE_MS; break;
    case CallerIdEvent::WHOLE_MESSAGE: CidStoreMessage(record); [[fallthrough]];
    case CallerIdEvent::FAILED:
    case CallerIdEvent::FINISHED:
        cid.cidWindowMs = 0;
        CtlDefer(ResumeCall);
        break;
    default: break;
    }
}

void OnTones(CallerIdState& cid, int count, int32_t lower, int32_t upper)
{
    const auto pairIn = [=](Band first, Band second) {
        return count == 2 && first.Holds(lower) && second.Holds(upper);
    };
    if (count == 1 && WAITING_TONE.Holds(lower) && !HasOption(IGNORES_WAITING_TONE)) {
        CtlReport(Status::CALLER_ID_WAIT_ARMED);
        cid.cidWindowMs = HasOption(LONG_REPEAT_WAIT) ? 3500 : 2000;
    } else if (pairIn(ALERTING_TONES, ALERTING_TONES)) {
        Acknowledge(HasOption(LOUD_ACKNOWLEDGEMENT));
    } else if (pairIn(DTMF_C_ROW, DTMF_LETTER_COLUMN)) {
        cid.cidWindowMs = NEXT_SIGNAL_MS;
        cid.cidAwaitingD = true;
    } else if (pairIn(DTMF_D_ROW, DTMF_LETTER_COLUMN) && std::exchange(cid.cidAwaitingD, false)) {
        CtlDefer(StartPassiveReceiver);
    }
}

} // namespace

void CidAwaitAlert()
{
    InterruptCall(HasOption(LONG_ALERT_WAIT) ? 2500 : HasOption(SHORT_ALERT_WAIT) ? 500 : 1000);
}

void CidAcknowledgeAlert()
{
    InterruptCall(ACKNOWLEDGEMENT_WINDOW_MS);
    Acknowledge(false);
}

void CidOnHoldEvent(const StatusRecord& record)
{
    if (!CidWindowOpen())
        return;
    if (record.code == Status::CALLER_ID)
        OnReception(CallerId(), record);
    else if (record.code == Status::TONE_FINISHED)
        CtlDefer(StartPassiveReceiver);
    else if (record.code == Status::MULTITONE)
        OnTones(CallerId(), record.Get(2), record.Get(3), record.Get(4));
}

void CidOnHoldTick()
{
    if (!CidWindowExpires() || CtlHangingUp())
        return;
    CtlReport(Status::CALLER_ID, CallerIdEvent::FAILED, CallerIdError::TIMEOUT);
    CtlDefer(ResumeCall);
}
