// The commands that act on a call: A, H, O, \B and &T.
#include "controller/call/call.h"
#include "controller/call/hang_up.h"
#include "controller/call/hold.h"
#include "controller/call/line.h"
#include "controller/call/online.h"
#include "controller/call/ring.h"
#include "controller/call/test_loops.h"
#include "controller/commands/handlers.h"
#include "controller/dte/command_line.h"
#include "controller/v8bis/a8.h"
#include "controller/voice/voice.h"
#include "pumps/pcm/line_library.h"

namespace {

bool HangUp()
{
    if (CtlCall().state == CtlState::IDLE || CtlIsClass(ServiceClass::VOICE)) {
        CtlEndCallWith(ResultCode::NONE);
    } else if (CtlCallBeingSetUp()) {
        CtlAbandonCommandLine();
        CtlEndCallWith(ResultCode::NO_CARRIER, Cause::USER_INTERRUPT);
    } else {
        CtlCall().pendingResult = ResultCode::NONE;
        CtlSetCause(Cause::HANGUP_COMMAND);
        CtlBeginHangup();
    }
    return true;
}

bool GoOffHook()
{
    CtlReport(Status::MANUAL_OFF_HOOK, Status::MANUAL_OFF_HOOK);
    if (CtlIsClass(ServiceClass::VOICE) || !setting::MANUAL_OFF_HOOK_ALLOWED.IsOn())
        return false;
    CtlSetHookState(OFF_HOOK);
    return true;
}

/// CONNECT follows when the pump is back in data mode. One that does not know the request has never left it.
void ResumeAfter(Message request)
{
    ConnectionInfo& info = CtlConnection();
    const uint32_t flags = info.connectionFlags;
    CtlCall().state = CtlState::RESUMING;
    info.MarkDown();
    if (!Dispatch(request))
        info.connectionFlags = flags;
}

bool GrantRemoteLoop(bool grant)
{
    setting::GRANT_REMOTE_LOOP.Set(grant);
    if (CtlCall().state == CtlState::ONLINE)
        CtlDefer(grant ? CtlTestOptionOn : CtlTestOptionOff);
    return true;
}

/// The step gives the command's result.
bool RunTestStep(DeferredAction step)
{
    CtlDefer(step);
    CtlAbandonCommandLine();
    return true;
}

bool StartAnalogueLoop(bool selfTest)
{
    if (setting::SPEAKER_MODE.Get<SpeakerMode>() >= SpeakerMode::ALWAYS)
        CtlSetSpeaker(true);
    CtlTestLoop() = {.function = TestFunction::LOCAL_ANALOGUE_LOOP, .selfTest = selfTest, .started = true};
    return RunTestStep(CtlAnalogLoopTestStart);
}

bool StartLocalDigitalLoop()
{
    if (CtlCall().state != CtlState::ONLINE || CtlConnection().Protocol() != ErrorControl::NONE)
        return false;
    CtlTestLoop() = {.function = TestFunction::LOCAL_DIGITAL_LOOP, .started = true};
    CtlStartTestTimer();
    return true;
}

bool StartRemoteLoop(bool selfTest)
{
    if (CtlCall().state != CtlState::ONLINE)
        return false;
    CtlTestLoop() = {.function = TestFunction::REMOTE_DIGITAL_LOOP, .selfTest = selfTest};
    return RunTestStep(CtlLoopbackTestStart);
}

} // namespace

bool AtAnswer(CommandLine& line)
{
    line.SkipToEnd();
    if (CtlIsClass(ServiceClass::VOICE))
        return VoiceAnswer();
    if (!CtlMayStartCall() || CtlCall().state != CtlState::IDLE)
        return false;

    CtlLeaveCommandMode();
    CtlRing().answerPending = true;
    CtlReport(Status::ANSWERING, Status::ANSWERING);
    return true;
}

bool AtHook(CommandLine& line)
{
    if (PcmLineLibActive())
        PcmMarkAnswer(1);
    const uint32_t offHook = AtParseNumber(line);
    return offHook <= 1 && (offHook ? GoOffHook() : HangUp());
}

bool AtOnline(CommandLine& line)
{
    constexpr uint32_t WITH_RETRAIN = 1;
    const uint32_t how = AtParseNumber(line);
    if (how > 3 || CtlIsClass(ServiceClass::VOICE))
        return false;
    if (how == 0 && A8ContinueCall()) {
        CtlLeaveCommandMode();
        return true;
    }
    if (CtlCall().state != CtlState::ONLINE)
        return false;

    CtlLeaveCommandMode();
    if (how != 0) {
        ResumeAfter(how == WITH_RETRAIN ? Message::RETRAIN : Message::RENEGOTIATE);
    } else if (CtlHold().inProgress) {
        CtlCall().state = CtlState::RESUMING;
        CtlResumeFromHold(false);
    } else {
        CtlSendResultCode(ResultCode::CONNECT);
    }
    return true;
}

bool AtBreak(CommandLine& line)
{
    constexpr uint32_t UNIT_MS = 100;
    constexpr uint32_t DEFAULT_UNITS = 3;
    constexpr uint32_t MAX_UNITS = 100;
    const uint32_t units = AtParseNumber(line);
    if (CtlCall().state != CtlState::ONLINE)
        return false;
    CtlSendBreak(UNIT_MS * (units ? std::min(units, MAX_UNITS) : DEFAULT_UNITS));
    return true;
}

bool AtTestLoop(CommandLine& line)
{
    const uint32_t test = AtParseNumber(line);
    if (test != 0 && CtlTestLoop().function != TestFunction::NONE)
        return false;
    switch (test) {
    case 0: CtlTestLoop().started = true; return RunTestStep(CtlLoopbackTestEnd);
    case 1: return StartAnalogueLoop(false);
    case 3: return StartLocalDigitalLoop();
    case 4: return GrantRemoteLoop(true);
    case 5: return GrantRemoteLoop(false);
    case 6: return StartRemoteLoop(false);
    case 7: return StartRemoteLoop(true);
    case 8: return StartAnalogueLoop(true);
    default: return false;
    }
}
