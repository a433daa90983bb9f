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

/// The handlers of the call's own states, by state: the controller's tick and its message filter look them up at
/// least once a block.
constexpr auto CALL_STATE_HANDLERS = [] {
    using enum CtlState;
    std::array<StateHandlers, Raw(FAX_AWAITING_SILENCE)> table{};
    table[Raw(ONLINE)] = {CtlOnlineEvent, CtlOnlineTick};
    table[Raw(IDLE)] = {RingIdleEvent, RingIdleTick, RingIdlePreFilter};
    table[Raw(DIALLING)] = {CtlOriginateEvent, CtlSetupTick};
    table[Raw(AWAITING_ANSWER)] = {CtlOriginateToneEvent, CtlSetupTick};
    table[Raw(DIAL_PENDING)] = {.tick = CtlDialPendingTick};
    table[Raw(ANSWERING)] = {CtlAnswerEvent, CtlAnswerTick};
    table[Raw(HANDSHAKE)] = {CtlHandshakeEvent, CtlHandshakeTick};
    table[Raw(DISCONNECTING_LINK)] = {CtlHangupEvent, CtlHangupTick};
    table[Raw(LINK_DISCONNECTED)] = {CtlCleardownEvent, CtlHangupTick};
    table[Raw(GOING_ON_HOOK)] = {CtlOnHookEvent, CtlOnHookTick};
    table[Raw(NEGOTIATING_LAPM)] = {CtlLapmEvent, CtlLapmTick};
    table[Raw(NEGOTIATING_MNP)] = {CtlMnpEvent, CtlMnpTick};
    table[Raw(BUFFERED_LINK_SETTLING)] = {CtlLinkEvent, CtlLinkTick};
    table[Raw(DIRECT_LINK_SETTLING)] = {CtlCleardownOnlyEvent, CtlLinkTick};
    table[Raw(RESUMING)] = {CtlResumeEvent, CtlOnlineTick};
    table[Raw(DIALLING_ONLY)] = {CtlDialOnlyEvent, CtlSetupTick};
    table[Raw(SIGNAL_TEST)] = {.tick = CtlTestTick};
    table[Raw(V8BIS_ANSWERING)] = {CtlV8AnswerEvent, CtlSetupTick};
    table[Raw(V8BIS_CALLING)] = {CtlV8OriginateEvent, CtlSetupTick};
    return table;
}();

} // namespace

StateHandlers CtlStateHandlers()
{
    using enum CtlState;
    const CtlState state = CtlCall().state;
    if (Raw(state) < CALL_STATE_HANDLERS.size())
        return CALL_STATE_HANDLERS[Raw(state)];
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
