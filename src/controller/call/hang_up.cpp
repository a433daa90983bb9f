// Hanging up, losing the carrier, and the one routine through which every call ends.
#include "controller/call/hang_up.h"

#include "controller/call/hold.h"
#include "controller/call/line.h"
#include "controller/call/online.h"
#include "controller/call/test_loops.h"
#include "controller/dte/command_line.h"
#include "controller/dte/port.h"
#include "controller/settings/profile.h"
#include "controller/voice/voice.h"

#include <utility>

namespace {

constexpr int LONG_SPACE_MS = 4000;
/// For the link's last frame to leave, and for the pump to clear down.
constexpr uint32_t LINK_DRAIN_TICKS = 50;
constexpr uint32_t CLEARDOWN_TICKS = 200;

/// The pump has left data mode, or does not know what was asked of it: waiting any longer is of no use.
bool PumpGaveUp(Status code)
{
    return code == Status::PUMP_ERROR || code == Status::EXCEPTION ||
           (code >= Status::RETRAIN && code <= Status::FALLFORWARD) || code == Status::UNHANDLED_MESSAGE;
}

/// Data that was still waiting for the line must not be taken for commands afterwards.
void DropUnsentData()
{
    using enum CtlState;
    const CtlState state = CtlCall().state;
    const bool sending = state == ONLINE || state == RESUMING || state == FAX_TRANSMITTING || state == VOICE_TRANSMIT ||
                         state == VOICE_DUPLEX;
    if (sending && !CtlCommands().commandModeActive && !CtlCommands().lineReady)
        CtlDte().dteInput.Clear();
}

void ReleaseLine()
{
    CtlSetHookState(ON_HOOK);
    if (setting::DCD_FOLLOWS_CARRIER.IsOn())
        CtlReportCircuit(Circuit::DCD, false);
    if (setting::DSR_FOLLOWS_CALL.IsOn())
        CtlReportCircuit(Circuit::DSR, false);
    CtlReport(Status::RESET_HARDWARE);
}

Cause InferCause(const ConnectionInfo& info)
{
    if (!CtlLine().loopCurrentPresent)
        return Cause::NO_LOOP_CURRENT;
    if (info.callPhase == CallPhase::STARTED)
        return Cause::UNKNOWN;
    if (info.rxModulation == Modulation::NONE)
        return Cause::NEGOTIATION_FAILED;
    const bool retrained = info.retrainsRequested || info.retrainsGranted || info.renegRequested || info.renegGranted;
    return info.protocolWord && retrained ? Cause::RETRAIN_FAILED : Cause::TRAINING_FAILED;
}

void FileFigures()
{
    const ConnectionInfo& info = CtlConnection();
    if (info.terminationCause == Cause::IN_PROGRESS)
        CtlSetCause(InferCause(info));
    if (StoredProfileRecord* profile = CtlProfileRecord()) {
        profile->lastCall = info;
        CtlSealProfile();
    }
}

bool WorthRedialling(ResultCode result, Cause cause)
{
    if (result == ResultCode::NO_CARRIER) {
        return cause == Cause::IN_PROGRESS || cause == Cause::CONNECTION_TIMEOUT || cause == Cause::NO_DIAL_TONE ||
               cause == Cause::LINE_BUSY;
    }
    return result == ResultCode::NO_DIALTONE || result == ResultCode::BUSY || result == ResultCode::REORDER;
}

/// A line started with A> runs again until it gets through.
void RepeatLine(ResultCode result)
{
    uint8_t& tries = CtlCommands().repeatCount;
    if (!WorthRedialling(result, CtlConnection().terminationCause))
        tries = 0;
    else if (tries > 0 && --tries > 0)
        CtlRunLineAgain();
}

void ResetOnDtrDrop()
{
    CtlAbandonCommandLine();
    CtlEndCallWith(ResultCode::NONE);
    CtlStartController();
    CtlSetCause(Cause::DTR_DROP);
    CtlSendResultCode(ResultCode::OK);
}

} // namespace

void CtlBeginHangup()
{
    CallState& call = CtlCall();
    DropUnsentData();
    CtlSuspendCommandLine();
    CtlDefer(nullptr);
    Report(CtlHandleStatus, Status::CALLER_ID_WAIT_CANCELLED);
    Dispatch(Message::WATCH_CALL_WAITING, 0);

    call.stateTimer = CtlGetSReg(Reg::HANG_UP_WAIT) * TICKS_PER_SECOND;
    if (call.stateTimer == 0)
        return CtlGoOnHook();

    call.state = CtlState::DISCONNECTING_LINK;
    if (CtlConnection().Protocol() != ErrorControl::NONE) {
        Dispatch(Message::DISCONNECT_LINK);
    } else if (setting::LONG_SPACE_DISCONNECT.IsOn()) {
        call.stateTimer = LONG_SPACE_MS / TICK_MS + 1;
        Dispatch(Message::SEND_BREAK, BreakType::DESTRUCTIVE, LONG_SPACE_MS);
    }
}

void CtlAwaitFarEndHangup()
{
    DropUnsentData();
    CtlCall().state = CtlState::DISCONNECTING_LINK;
    CtlCall().stateTimer = std::max(CtlGetSReg(Reg::HANG_UP_WAIT) * TICKS_PER_SECOND, 1);
}

void CtlGoOnHook()
{
    DropUnsentData();
    CtlCall().state = CtlState::GOING_ON_HOOK;
    CtlCall().stateTimer = CLEARDOWN_TICKS;
    if (CtlHold().inProgress)
        CtlResumeFromHold(true);
    else
        Dispatch(Message::CLEARDOWN);
}

void CtlEndCall()
{
    CallState& call = CtlCall();
    const ResultCode result = std::exchange(call.pendingResult, ResultCode::NONE);
    const bool voice = CtlIsClass(ServiceClass::VOICE);
    const bool seized = !Core().onHook;
    // A line that waited for command mode must not add its OK to the call's result.
    if (result != ResultCode::NONE && !CtlCommands().commandModeActive)
        CtlAbandonCommandLine();
    DropUnsentData();

    VoiceFinishCall();
    if (result != ResultCode::NO_CARRIER || CtlConnection().terminationCause == Cause::USER_INTERRUPT ||
        !VoiceKeepsLine())
        ReleaseLine();
    CtlReturnToCommandMode();
    if (voice)
        call.serviceClass = ServiceClass::VOICE;
    BlkCallConnected();
    CtlCloseTestLoop();
    FileFigures();
    // The current can be measured only off hook, so a line found dead must not bar the dial that would try it again.
    CtlLine().loopCurrentPresent |= seized;

    if (result != ResultCode::NONE) {
        CtlSendResultCode(result);
        RepeatLine(result);
    }
}

void CtlEndCallWith(ResultCode result)
{
    CtlCall().pendingResult = result;
    CtlEndCall();
}

void CtlEndCallWith(ResultCode result, Cause cause)
{
    CtlSetCause(cause);
    CtlEndCallWith(result);
}

void CtlFailCall(ResultCode result)
{
    CtlCall().pendingResult = result;
    CtlDefer(CtlEndCall);
}

void CtlFailCall(ResultCode result, Cause cause)
{
    CtlSetCause(cause);
    CtlFailCall(result);
}

void CtlWatchCarrier(const StatusRecord& record)
{
    // The faster pumps try a retrain by themselves, and clear down if that fails.
    if (record.code == Status::CARRIER_PRESENT)
        CtlCall().carrierLossTimer = 0;
    else if (record.code == Status::CARRIER_LOST && CtlConnection().IsSlow())
        CtlCall().carrierLossTimer = std::max<uint32_t>(CtlGetSReg(Reg::CARRIER_LOSS_WAIT), 1);
}

bool CtlCarrierLossTick()
{
    if (!CountDown(CtlCall().carrierLossTimer))
        return true;
    CtlEndCallWith(ResultCode::NO_CARRIER, Cause::CARRIER_LOST);
    return false;
}

void CtlOnDtrDrop()
{
    CallState& call = CtlCall();
    switch (setting::DTR_ACTION.Get<DtrAction>()) {
    case DtrAction::NOTHING: break;
    case DtrAction::COMMAND_MODE: CtlEscapeToCommandMode(); break;
    case DtrAction::RESET: ResetOnDtrDrop(); break;
    case DtrAction::HANG_UP:
        if (call.state == CtlState::IDLE || CtlHangingUp())
            break;
        if (CtlIsClass(ServiceClass::VOICE))
            return ResetOnDtrDrop();
        call.pendingResult = ResultCode::NO_CARRIER;
        CtlSetCause(Cause::DTR_DROP);
        CtlBeginHangup();
    }
}

void CtlOnLineFault()
{
    CtlReport(Status::OVERCURRENT);
    const ResultCode result = CtlCall().state == CtlState::IDLE ? ResultCode::NONE : ResultCode::NO_CARRIER;
    CtlEndCallWith(CtlDialling() ? ResultCode::NO_DIALTONE : result, Cause::NO_LOOP_CURRENT);
}

void CtlOnExtensionOffHook()
{
    CallState& call = CtlCall();
    CtlSetCause(Cause::EXTENSION_OFF_HOOK);
    if (CtlDialling() || call.state == CtlState::DIAL_PENDING) {
        CtlFailCall(ResultCode::NO_DIALTONE);
    } else if (CtlIsClass(ServiceClass::VOICE)) {
        VoiceOnExtensionOffHook();
        CtlFailCall(ResultCode::NONE);
    } else if (call.state == CtlState::IDLE) {
        CtlFailCall(ResultCode::NONE);
    } else if (call.state != CtlState::GOING_ON_HOOK) {
        call.pendingResult = ResultCode::NO_CARRIER;
        CtlGoOnHook();
    }
}

void CtlHangupEvent(const StatusRecord& record)
{
    if (record.Is(Status::LAPM, LapmEvent::DISCONNECTED) || record.Is(Status::MNP, MnpEvent::DISCONNECTED) ||
        record.Is(Status::LINK_BREAK, V80Event::DISCONNECTED)) {
        CtlCall().state = CtlState::LINK_DISCONNECTED;
        CtlCall().stateTimer = LINK_DRAIN_TICKS;
    } else {
        CtlCleardownEvent(record);
    }
}

void CtlCleardownEvent(const StatusRecord& record)
{
    if (IsCleardown(record))
        CtlDefer(CtlEndCall);
    else if (PumpGaveUp(record.code))
        CtlDefer(CtlGoOnHook);
}

void CtlHangupTick()
{
    if (CountDown(CtlCall().stateTimer))
        CtlGoOnHook();
    else
        CtlOnlineTick();
}

void CtlOnHookEvent(const StatusRecord& record)
{
    if (IsCleardown(record) || PumpGaveUp(record.code))
        CtlDefer(CtlEndCall);
}

void CtlOnHookTick()
{
    if (CountDown(CtlCall().stateTimer))
        CtlEndCall();
}
