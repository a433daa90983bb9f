// Asking for a hold, timing it and returning from it.
#include "controller/call/hold.h"

#include "controller/call/call.h"
#include "controller/call/line.h"
#include "controller/dte/response.h"
#include "controller/settings/fields.h"
#include "pumps/v34/phase2/state.h"

#include <utility>

namespace {

constexpr uint32_t UNLIMITED_TICKS = 0x7FFFFFF;
/// By the granted code, V.92 table 33; the codes after these set no limit.
constexpr uint32_t HOLD_SECONDS[] = {0, 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960};
constexpr BitField HOLD_CODE{0, 4};

void EndHold(HoldState& hold)
{
    hold = {.reportPending = hold.reportPending};
}

void AnswerCommand(HoldState& hold)
{
    if (std::exchange(hold.reportPending, false)) {
        CtlPrintf("\r\n+PMHR:%L\r\n", hold.grantedCode);
        CtlSendResultCode(ResultCode::OK);
    }
}

} // namespace

bool CtlHoldPossible()
{
    return setting::MODEM_ON_HOLD.IsOn() && !setting::HOLD_BARRED.IsOn() &&
           CtlConnection().rxModulation == Modulation::V92;
}

bool CidOnHoldEnabled()
{
    return setting::CALL_WAITING.Is(CallWaitingAction::NOTIFY) && CtlHoldPossible() && Core().mohAppletPresent;
}

void CtlMarkHoldRequested()
{
    HoldState& hold = CtlHold();
    hold.inProgress = true;
    hold.clock = UNLIMITED_TICKS;
    hold.grantedCode = HOLD_UNANSWERED;
}

bool CtlRequestHold()
{
    // Only a pump in data mode can ask, and a request that it turns down would never be answered.
    if (!CtlConnection().IsUp())
        return false;
    Dispatch(Message::WATCH_CALL_WAITING, 0);
    CtlConnection().MarkDown();
    CtlMarkHoldRequested();
    Dispatch(Message::PUMP_HOLD_REQUEST, HoldDisposition::RECONNECT);
    return true;
}

void CtlResumeFromHold(bool cleardown)
{
    EndHold(CtlHold());
    Dispatch(Message::PUMP_HOLD_ANSWER, cleardown ? HoldDisposition::HANG_UP : HoldDisposition::RECONNECT);
}

bool CtlFlashOnHold()
{
    if (Core().onHook || CtlHold().clock == 0)
        return false;
    CtlStartFlash();
    return true;
}

void CtlHoldEvent(const StatusRecord& record)
{
    HoldState& hold = CtlHold();
    if (record.Is(Status::TRAINING, Training::GOING_ON_HOLD)) {
        hold.grantedCode = record.Get(2);
        const uint32_t code = HOLD_CODE.Of(hold.grantedCode);
        hold.clock = code < std::size(HOLD_SECONDS) ? HOLD_SECONDS[code] * TICKS_PER_SECOND : UNLIMITED_TICKS;
        AnswerCommand(hold);
    } else if (record.Is(Status::TRAINING, Training::HOLD_TIMEOUT) ||
               (record.Is(Status::TRAINING, Training::MH_DETECTED) && record.Get<HoldCode>(2) == HoldCode::NACK)) {
        EndHold(hold);
        AnswerCommand(hold);
    }
}

void CtlHoldTick()
{
    if (CountDown(CtlHold().clock))
        EndHold(CtlHold());
}
