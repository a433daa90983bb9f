// From going off hook to the answer tone.
#include "controller/call/answer.h"

#include "controller/call/handshake.h"
#include "controller/call/line.h"
#include "controller/dte/command_line.h"
#include "controller/fax/class1.h"
#include "controller/settings/country.h"
#include "controller/v8bis/a8.h"
#include "signal/tones/call_progress.h"

namespace {

/// Longer than the period of the fax calling tone.
constexpr uint32_t ADAPTIVE_ANSWER_TICKS = 5 * TICKS_PER_SECOND;
constexpr uint32_t ANSWER_DELAY_UNIT_TICKS = 10;

bool DteControlsV8()
{
    return A8().a8Answer > A8Answer::AUTOMATIC;
}

void StartAnswerTone()
{
    CallState& call = CtlCall();
    if (DteControlsV8())
        return A8OnCallingSignals(call.heardSignals);

    if (Fax1AnswersAdaptively()) {
        const bool fax = call.heardSignals & SIGNAL_FAX_CALLING_TONE;
        call.serviceClass = fax ? ServiceClass::FAX : ServiceClass::DATA;
        CtlSendResultCode(fax ? ResultCode::FAX : ResultCode::DATA);
    }
    if (CtlIsClass(ServiceClass::FAX))
        Fax1StartAnswerTone();
    else
        CtlStartDataHandshake(Role::ANSWERING);
}

} // namespace

void RingAnswer()
{
    CtlBeginCall(Role::ANSWERING);
    CtlSetHookState(OFF_HOOK);
    CtlStartCarrierWait();
    if (A8AwaitsV8bis())
        return A8StartV8bis();

    CallState& call = CtlCall();
    CtlLeaveCommandMode();
    call.heardSignals = 0;
    call.stateTimer =
        Fax1AnswersAdaptively() ? ADAPTIVE_ANSWER_TICKS : CtlGetSReg(Reg::ANSWER_DELAY) * ANSWER_DELAY_UNIT_TICKS;
    CtlStopServices();
    Dispatch(Message::START_CALL_PROGRESS, CtlGetExtRegister(Reg::LINK_OPTIONS));
    CpdSendInterferenceLevel();
    call.state = CtlState::ANSWERING;
}

void CtlAnswerEvent(const StatusRecord& record)
{
    if (record.code != Status::MODEM_SIGNAL)
        return;
    CallState& call = CtlCall();
    call.heardSignals |= record.Get(1);
    if ((call.heardSignals & SIGNAL_FAX_CALLING_TONE) && Fax1AnswersAdaptively())
        call.stateTimer = 0;
}

void CtlAnswerTick()
{
    uint32_t& delay = CtlCall().stateTimer;
    if (CtlSetupContinues() && (delay == 0 || CountDown(delay)))
        StartAnswerTone();
}
