// The table of states, and the steps that all calls share.
#include "controller/call/call.h"

#include "controller/call/answer.h"
#include "controller/call/blacklist.h"
#include "controller/call/handshake.h"
#include "controller/call/hang_up.h"
#include "controller/call/hold.h"
#include "controller/call/negotiation.h"
#include "controller/call/online.h"
#include "controller/call/originate.h"
#include "controller/call/ring.h"
#include "controller/call/test_loops.h"
#include "controller/call/v8bis_start.h"
#include "controller/caller_id/caller_id.h"
#include "controller/dte/command_line.h"
#include "controller/dte/escape.h"
#include "controller/dte/port.h"
#include "controller/fax/class1.h"
#include "controller/v8bis/a8.h"
#include "controller/voice/voice.h"
#include "signal/dsp/scalar.h"

#include <utility>

namespace {

/// The level, in -dBm, at which the pumps transmit with unity gain.
constexpr int NOMINAL_TX_LEVEL = 10;

/// Consumes one character, unless the DTE is entitled to send commands.
bool AbortKeyPressed()
{
    DteState& dte = CtlDte();
    return !CtlCommands().commandModeActive && !dte.dteInput.Empty() && WithoutParity(dte.dteInput.Pop()) != dte.lfChar;
}

} // namespace

StateHandlers CtlStateHandlers()
{
    using enum CtlState;
    const CtlState state = CtlCall().state;
    switch (state) {
    case ONLINE: return {CtlOnlineEvent, CtlOnlineTick};
    case IDLE: return {RingIdleEvent, RingIdleTick, RingIdlePreFilter};
    case DIALLING: return {CtlOriginateEvent, CtlSetupTick};
    case AWAITING_ANSWER: return {CtlOriginateToneEvent, CtlSetupTick};
    case DIAL_PENDING: return {.tick = CtlDialPendingTick};
    case ANSWERING: return {CtlAnswerEvent, CtlAnswerTick};
    case HANDSHAKE: return {CtlHandshakeEvent, CtlHandshakeTick};
    case DISCONNECTING_LINK: return {CtlHangupEvent, CtlHangupTick};
    case LINK_DISCONNECTED: return {CtlCleardownEvent, CtlHangupTick};
    case GOING_ON_HOOK: return {CtlOnHookEvent, CtlOnHookTick};
    case NEGOTIATING_LAPM: return {CtlLapmEvent, CtlLapmTick};
    case NEGOTIATING_MNP: return {CtlMnpEvent, CtlMnpTick};
    case BUFFERED_LINK_SETTLING: return {CtlLinkEvent, CtlLinkTick};
    case DIRECT_LINK_SETTLING: return {CtlCleardownOnlyEvent, CtlLinkTick};
    case RESUMING: return {CtlResumeEvent, CtlOnlineTick};
    case DIALLING_ONLY: return {CtlDialOnlyEvent, CtlSetupTick};
    case SIGNAL_TEST: return {.tick = CtlTestTick};
    case V8BIS_ANSWERING: return {CtlV8AnswerEvent, CtlSetupTick};
    case V8BIS_CALLING: return {CtlV8OriginateEvent, CtlSetupTick};
    default: break;
    }
    return state < A8_CALLING      ? Fax1StateHandlers(state)
           : state < VOICE_COMMAND ? A8StateHandlers(state)
                                   : VoiceStateHandlers(state);
}

bool CtlMayStartCall()
{
    if (setting::DATA_CALLS_BARRED.IsOn() && CtlIsClass(ServiceClass::DATA))
        return false;
    if (CtlCall().state == CtlState::A8_V8BIS)
        CtlCall().state = CtlState::IDLE;
    return true;
}

void CtlBeginCall(Role role)
{
    CallState& call = CtlCall();
    call.role = role;
    call.originateTimer = 0;
    call.connectionTimeMs = 0;
    CtlResetConnectionInfo(CtlConnection(), Cause::IN_PROGRESS);
    CtlConnection().callPhase = CallPhase::STARTED;
}

void CtlStartCarrierWait()
{
    CtlCall().originateTimer = CtlGetSReg(Reg::CARRIER_WAIT) * TICKS_PER_SECOND;
}

void CtlSetupTick()
{
    CtlCallProgressTick();
    if (CtlIsClass(ServiceClass::VOICE))
        VoiceOriginateTick();
    CtlSetupContinues();
}

bool CtlSetupContinues()
{
    const bool timedOut = CountDown(CtlCall().originateTimer);
    if (!timedOut && !AbortKeyPressed())
        return true;

    BlkRecordAttempt();
    CtlEndCallWith(timedOut && CtlIsClass(ServiceClass::VOICE) ? ResultCode::NO_ANSWER : ResultCode::NO_CARRIER,
                   timedOut ? Cause::CONNECTION_TIMEOUT : Cause::USER_INTERRUPT);
    return false;
}

bool CtlCallBeingSetUp()
{
    return CtlStateHandlers().tick == CtlSetupTick;
}

bool CtlDialling()
{
    return CtlCall().state == CtlState::DIALLING || CtlCall().state == CtlState::DIALLING_ONLY;
}

bool CtlHangingUp()
{
    return CtlCall().state >= CtlState::DISCONNECTING_LINK && CtlCall().state <= CtlState::GOING_ON_HOOK;
}

void CtlStopServices()
{
    CtlStopLink();
    Dispatch(Message::STOP_SERVICES);
}

void CtlReturnToCommandMode()
{
    CtlStopServices();
    // Whatever was still to be done for the call, or was set off by stopping it, has lost its purpose.
    CtlDefer(nullptr);

    CallState& call = CtlCall();
    // H while the line is ringing must not lose the ring in progress.
    if (std::exchange(call.state, CtlState::IDLE) != CtlState::IDLE)
        RingForgetCall();
    CtlRing().answerPending = false;
    call.role = Role::CALLING;
    call.originateTimer = call.carrierLossTimer = 0;
    if (call.serviceClass != ServiceClass::FAX)
        call.serviceClass = ServiceClass::DATA;
    if (std::exchange(call.ringIndicatorTimer, 0))
        CtlReportCircuit(Circuit::RI, false);

    CtlSetRegister(Reg::RING_COUNT, 0);
    CtlEnterCommandMode();
    CtlConnection().connectionFlags = 0;
    CtlDte().dteXoffReceived = false;
    CtlEscape() = {};
    CtlHold() = {};
    CtlResetV8bisStart();
    CtlResetCallProgressCounters();
    A8ForgetCall();
    CidReset();
}

void CtlSetTransmitLevel(Reg level)
{
    Dispatch(Message::SET_TX_GAIN, DspDbToPower(8 * (NOMINAL_TX_LEVEL - CtlGetSReg(level))));
}
