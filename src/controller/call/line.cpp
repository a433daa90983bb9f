// The hook switch with its clocks, and the monitors of the loop current.
#include "controller/call/line.h"

#include "controller/call/call.h"
#include "controller/call/hang_up.h"
#include "controller/caller_id/caller_id.h"
#include "controller/settings/fields.h"
#include "controller/v80/v80.h"
#include "controller/voice/voice.h"

#include <utility>

namespace {

constexpr uint32_t REDIAL_WAIT_TICKS = 530;
constexpr uint32_t SEIZURE_NOISE_TICKS = 100;
constexpr uint32_t SEIZURE_SETTLE_TICKS = 250;

constexpr int32_t MICROAMPERES_PER_MA = 1000;
/// Stands in for the current on a line interface that cannot measure it.
constexpr int32_t NOMINAL_CURRENT_MA = 40;
constexpr int32_t DEFAULT_OVERCURRENT_MA = 140;

/// A digital telephone socket shows in the current just after the line is seized.
constexpr uint32_t OVERCURRENT_FIRST_TICK = 6;
constexpr uint32_t OVERCURRENT_LAST_TICK = 24;
constexpr uint32_t OVERCURRENT_DONE_TICK = 26;
constexpr int OVERCURRENT_TICKS = 5;

constexpr uint32_t LOOP_CHECK_START_TICKS = 200;
constexpr int NO_CURRENT_TICKS = 25;
constexpr uint32_t SPEAKER_DELAY_UNIT_TICKS = 10;

constexpr char EXTENSION_OFF_HOOK_CODE = 'H';
constexpr char EXTENSION_ON_HOOK_CODE = 'h';
constexpr char LOOP_BREAK_CODE = 'l';

void SwitchHook(int32_t hook)
{
    Core().onHook = hook == ON_HOOK;
    CtlReport(Status::HOOK_STATE, hook);
}

/// Answers whether the condition has now held for `ticks` in a row.
bool Persists(int& count, bool condition, int ticks)
{
    count = condition ? std::min(count + 1, ticks) : 0;
    return count == ticks;
}

void CheckOvercurrent(LineState& line)
{
    const int32_t configured = CtlGetSigned(Reg::OVERCURRENT_THRESHOLD);
    const int32_t threshold = configured ? configured : DEFAULT_OVERCURRENT_MA;
    const bool excessive = threshold > 0 && line.lineCurrent / MICROAMPERES_PER_MA >= threshold;
    if (line.offHookTicks == OVERCURRENT_DONE_TICK)
        CtlReport(Status::OVERCURRENT_CHECK_DONE, 0);
    else if (line.offHookTicks >= OVERCURRENT_FIRST_TICK && line.offHookTicks <= OVERCURRENT_LAST_TICK &&
             Persists(line.overcurrentTicks, excessive, OVERCURRENT_TICKS))
        CtlOnLineFault();
}

void CheckLoopCurrent(LineState& line)
{
    const bool present = line.lineCurrent != 0;
    if (line.offHookTicks > LOOP_CHECK_START_TICKS &&
        (Persists(line.noCurrentTicks, !present, NO_CURRENT_TICKS) || present))
        CtlReportLoopCurrent(present);
}

/// The speaker comes on a little after the line is seized, so that the click is not heard.
void CheckSpeakerDelay(const LineState& line)
{
    if (line.offHookTicks == CtlGetSReg(Reg::SPEAKER_DELAY) * SPEAKER_DELAY_UNIT_TICKS + 1 &&
        setting::SPEAKER_MODE.IsOn() && !(setting::SPEAKER_MODE.Is(SpeakerMode::AFTER_DIALLING) && CtlDialling()))
        CtlSetSpeaker(true);
}

void TellVoiceApplication(char code)
{
    if (CtlIsClass(ServiceClass::VOICE))
        VoiceSendCode(code);
}

/// A second telephone shows by taking more than half of the current.
void CtlLineCurrentMonitor(ExtensionMonitor& monitor, int32_t current)
{
    monitor.slowCurrent += (current - monitor.slowCurrent) >> 8;
    monitor.fastCurrent += (current - monitor.fastCurrent) >> 4;
    if (monitor.settleTimer != 0) {
        monitor.holdOff &= !CountDown(monitor.settleTimer);
    } else if (!monitor.holdOff && monitor.extensionCandidate != monitor.extensionState) {
        monitor.extensionState = monitor.extensionCandidate;
        TellVoiceApplication(monitor.extensionState ? EXTENSION_OFF_HOOK_CODE : EXTENSION_ON_HOOK_CODE);
    }
    if (monitor.holdOff)
        return;

    const bool loopBroken = std::exchange(monitor.loopSeen, current != 0) && current == 0;
    if (loopBroken && CtlCall().state != CtlState::DIALLING)
        TellVoiceApplication(LOOP_BREAK_CODE);

    const int32_t half = monitor.slowCurrent >> 1;
    const bool stepped = current != 0 && (monitor.extensionState ? monitor.fastCurrent > monitor.slowCurrent + half
                                                                 : monitor.fastCurrent < monitor.slowCurrent - half);
    // A step is reported once it has held for a further tick.
    monitor.settleTimer = stepped && monitor.extensionCandidate == monitor.extensionState;
    monitor.extensionCandidate = monitor.extensionState != stepped;
}

} // namespace

void CtlSetHookState(int32_t hook)
{
    LineState& line = CtlLine();
    const bool onHook = hook == ON_HOOK;
    CidHookChanged(onHook);
    line.flashCountdown = 0;

    if (onHook && !Core().onHook) {
        CtlReport(Status::PULSE_RELAY, 0);
    } else if (!onHook && Core().onHook) {
        CtlSetLineCurrent(NOMINAL_CURRENT_MA);
        line.overcurrentTicks = line.noCurrentTicks = 0;
        line.monitor = {.settleTimer = SEIZURE_SETTLE_TICKS, .holdOff = true};
        CtlReport(Status::OVERCURRENT_THRESHOLD, CtlGetExtRegister(Reg::OVERCURRENT_THRESHOLD));
    }
    SwitchHook(hook);
    CtlSetSpeaker(false);
    V80SendLinkIndication(!onHook);
}

void CtlStartFlash()
{
    CtlLine().flashCountdown = std::max<uint32_t>(CtlGetSReg(Reg::FLASH_TIME), 1);
    SwitchHook(ON_HOOK);
}

void CtlSetSpeaker(bool on)
{
    CtlLine().speakerOn = on && !Core().onHook;
    CtlReport(Status::SPEAKER, CtlLine().speakerOn, setting::SPEAKER_VOLUME.Get());
}

void CtlSetLineCurrent(int32_t milliamperes)
{
    constexpr int32_t MAX_CURRENT_MA = 100'000;
    if (milliamperes >= 0)
        CtlLine().lineCurrent = std::min(milliamperes, MAX_CURRENT_MA) * MICROAMPERES_PER_MA;
}

void CtlReportLoopCurrent(bool present)
{
    if (std::exchange(CtlLine().loopCurrentPresent, present) != present)
        CtlReport(Status::LOOP_CURRENT, present);
}

void CtlHoldOffExtensionMonitor(bool dialling)
{
    ExtensionMonitor& monitor = CtlLine().monitor;
    monitor.holdOff = dialling;
    if (dialling)
        monitor.settleTimer = 0;
}

void CtlHookTick()
{
    LineState& line = CtlLine();
    if (Core().onHook && CountDown(line.flashCountdown))
        SwitchHook(OFF_HOOK);

    if (Core().onHook) {
        CountDown(line.onHookTicks);
        line.afterHookTicks = SEIZURE_NOISE_TICKS;
        line.offHookTicks = 0;
    } else {
        CountDown(line.afterHookTicks);
        line.onHookTicks = REDIAL_WAIT_TICKS;
        ++line.offHookTicks;
    }
}

void CtlLineMonitorTick()
{
    LineState& line = CtlLine();
    if (Core().onHook)
        return;
    CheckLoopCurrent(line);
    CheckSpeakerDelay(line);
    CtlLineCurrentMonitor(line.monitor, line.lineCurrent);
    CheckOvercurrent(line);
}
