// The automode classifier, after V.32bis annex A.
#include "signal/framework/automode.h"

#include "base/core.h"
#include "signal/dsp/vector.h"
#include "signal/framework/data_call.h"
#include "signal/framework/resampler.h"
#include "signal/v8/v8.h"

#include <utility>

namespace {

using namespace Modulation;
using State = AutomodeState;

constexpr int MAX_ROUNDS = 10;
/// The codec samples that it takes to resample one group.
constexpr int GROUP_INPUT = BLOCK_SAMPLES * CODEC_RATE_FACTOR / PUMP_RATE_FACTOR + RESAMPLER_TAPS;

constexpr int32_t Ms(int32_t ms)
{
    return ms * FRAME_RATE_HZ / 1000;
}

constexpr int32_t MIN_ANSWER_TONE = Ms(1000);
constexpr int32_t MAX_ANSWER_TONE = Ms(3300);
/// Longer than a CM of any length takes.
constexpr int32_t MENU_GAP = Ms(1000);
constexpr int32_t GAP_AFTER_ANSWER_TONE = Ms(75);
constexpr int32_t REVERSAL_GAP = Ms(10);
constexpr int32_t V22_BEFORE_V32 = Ms(3000);
constexpr int32_t V32_TRIAL = Ms(800);
constexpr int32_t V21_TRIAL = Ms(2000);
constexpr int32_t LONG_TRIAL = Ms(6000);
constexpr int32_t CALLING_V22_TRIAL = Ms(3000);
constexpr int32_t CALLING_V22_BEFORE_BELL103 = Ms(2000);
constexpr int32_t BELL103_BEFORE_BELIEF = Ms(3000);
/// A V.32 modem that heard AA for this long during its answer tone would have gone straight to AC.
constexpr int32_t AA_SURELY_HEARD = Ms(800);
constexpr int32_t WAIT_FOR_AC = Ms(3100);
constexpr int32_t CALLING_PATIENCE = Ms(30000);

void Enter(State& a, State::Handler state)
{
    a.state = state;
    a.clock = 0;
}

void AutoReportTrying(State& a, ModulationMask modulation)
{
    AutoSelectProbeFilter(a.detectors, modulation);
    Report(a.eventSink, Status::TRAINING, Training::AUTOMODE_TRYING, modulation);
}

void AutoReportSignal(const State& a, ModulationMask modulation)
{
    Report(a.eventSink, Status::MODEM_SIGNAL, modulation);
}

/// Settles on the pump that is running.
void AutoReportSelected(State& a, ModulationMask modulation)
{
    a.state = nullptr;
    Report(a.eventSink, Status::TRAINING, Training::AUTOMODE_COMPLETED, modulation);
}

void AutoSelect(State& a, ModulationMask modulation)
{
    AutoReportTrying(a, modulation);
    AutoReportSelected(a, modulation);
}

void Try(State& a, ModulationMask modulation, State::Handler state)
{
    Enter(a, state);
    AutoReportTrying(a, modulation);
}

void AutoRestartOrGiveUp(State& a)
{
    a.state = nullptr;
    a.reinit = ++a.restarts < MAX_ROUNDS;
    if (!a.reinit)
        Report(a.eventSink, Status::CLEARDOWN);
}

// The answering modem tries one modulation after another.

void TryFirstOf(State& a, std::initializer_list<ModulationMask> order);

/// The band that hears a caller of this modulation.
ModulationMask SignalOf(ModulationMask modulation)
{
    return modulation == BELL103 ? V22 : modulation;
}

bool ConfirmIfHeard(State& a, ModulationMask trying)
{
    if (!(a.heard & SignalOf(trying)))
        return false;
    AutoReportSignal(a, trying);
    AutoReportSelected(a, trying);
    return true;
}

void AutoTryV23(State& a)
{
    if (!ConfirmIfHeard(a, V23) && a.clock >= LONG_TRIAL)
        AutoRestartOrGiveUp(a);
}

void AutoTryBell103(State& a)
{
    if (!ConfirmIfHeard(a, BELL103) && a.clock >= LONG_TRIAL)
        TryFirstOf(a, {V23});
}

void AutoTryV21(State& a)
{
    if (!ConfirmIfHeard(a, V21) && a.clock >= V21_TRIAL)
        TryFirstOf(a, {V23});
}

void AutoTryV32(State& a)
{
    if (ConfirmIfHeard(a, V32))
        return;
    if (a.heard & BELL103)
        Try(a, BELL103, AutoTryBell103);
    else if (a.clock >= V32_TRIAL)
        TryFirstOf(a, {V21, BELL103, V23});
}

/// The V.22 pump's own reports end the monitor if this succeeds.
void AutoAnsTryV22(State& a)
{
    if (a.heard & BELL103)
        Try(a, BELL103, AutoTryBell103);
    else if (a.clock >= (a.mask & V32 ? V22_BEFORE_V32 : LONG_TRIAL))
        TryFirstOf(a, {V32, V21, BELL103, V23});
}

void TryFirstOf(State& a, std::initializer_list<ModulationMask> order)
{
    switch (FirstOf(order, a.mask)) {
    case V22: return Try(a, V22, AutoAnsTryV22);
    case V32: return Try(a, V32, AutoTryV32);
    case V21: return Try(a, V21, AutoTryV21);
    case BELL103: return Try(a, BELL103, AutoTryBell103);
    case V23: return Try(a, V23, AutoTryV23);
    default: return AutoRestartOrGiveUp(a);
    }
}

void AutoAnsChoose(State& a)
{
    if (a.clock < GAP_AFTER_ANSWER_TONE)
        return;
    const ModulationMask best = FirstOf({V32, V22, V21, BELL103, V23}, a.mask);
    if (!(a.heard & SignalOf(best)))
        return TryFirstOf(a, {V22, V32, V21, BELL103, V23});
    AutoReportSignal(a, best);
    AutoSelect(a, best);
}

void AutoReportHeard(State& a)
{
    if (const ModulationMask signal = FirstOf({V32, V22, V21, V23}, a.heard)) {
        a.state = nullptr;
        AutoReportSignal(a, signal);
    }
}

/// Whether a menu has begun lately, as a V.8 caller's CMs begin one after another.
bool MenuComing(State& a)
{
    if (!(a.mask & (V34 | V8)))
        return false;
    const int starts = V8MenuStartsHeard();
    a.sinceMenuStart = starts != std::exchange(a.menuStarts, starts) ? 0 : a.sinceMenuStart + BLOCK_SAMPLES;
    return starts > 0 && a.sinceMenuStart < MENU_GAP;
}

void AutoAnsProbe(State& a)
{
    // A caller that sends menus is a V.8 modem, which V.8 serves or gives up on by itself: its CM is V.21 to the
    // bands, and another pump would take the line from V.8.
    if (MenuComing(a))
        return;
    if (a.clock < (a.heard & V32 ? MIN_ANSWER_TONE : MAX_ANSWER_TONE))
        return;
    if (a.callFunction & CallFunction::REPORT_SIGNAL_ONLY)
        Enter(a, AutoReportHeard);
    else
        Try(a, NONE, AutoAnsChoose);
}

// The calling modem follows what the far end sends.

void GiveUpWhenLate(State& a)
{
    if (a.clock >= CALLING_PATIENCE)
        AutoRestartOrGiveUp(a);
}

/// These signals leave no doubt.
bool SelectIfHeard(State& a, ModulationMask candidates)
{
    const ModulationMask modulation = FirstOf({V32, V21, V23}, a.heard & candidates);
    if (modulation) {
        AutoReportSignal(a, modulation);
        AutoSelect(a, modulation);
    }
    return modulation;
}

bool HearsUsableV22(const State& a)
{
    return (a.heard & V22) && (a.mask & (V22 | BELL103));
}

void AutoTryV22(State& a)
{
    if (a.clock >= CALLING_V22_BEFORE_BELL103 && (a.mask & V21))
        AutoSelect(a, BELL103);
    else if (a.clock >= CALLING_V22_TRIAL)
        AutoRestartOrGiveUp(a);
}

void AnswerV22(State& a)
{
    if (a.mask & V22)
        Try(a, V22, AutoTryV22);
    else
        AutoSelect(a, BELL103);
}

/// An automoding answerer sends V.22's ones first and AC only after them.
void AutoCallWaitV32(State& a)
{
    if (SelectIfHeard(a, a.mask | V32))
        return;
    if (a.clock < WAIT_FOR_AC || !HearsUsableV22(a))
        return GiveUpWhenLate(a);
    AutoReportSignal(a, V22);
    AnswerV22(a);
}

void OnV22(State& a, bool v32MayFollow)
{
    AutoReportSignal(a, V22);
    if (v32MayFollow)
        Enter(a, AutoCallWaitV32);
    else
        AnswerV22(a);
}

void AutoCallToneOn(State& a);

/// The V.32 pump is sending AA.
void AutoCallAfterAnsTone(State& a)
{
    if (a.clock < REVERSAL_GAP && (a.heard & V25)) {
        a.state = AutoCallToneOn;
        a.clock += a.savedClock;
    } else if (a.clock < GAP_AFTER_ANSWER_TONE) {
        return;
    } else if (a.heard & a.mask & V32) {
        AutoReportSelected(a, V32);
    } else if (!SelectIfHeard(a, a.mask) && HearsUsableV22(a)) {
        AutoReportSignal(a, V22);
        if (a.savedClock <= AA_SURELY_HEARD)
            a.state = AutoCallWaitV32;
        else
            AnswerV22(a);
    }
}

void AutoCallToneOn(State& a)
{
    if (a.heard & V25)
        return;
    a.savedClock = a.clock;
    Enter(a, AutoCallAfterAnsTone);
}

void AutoCallHeardAnsTone(State& a)
{
    if (a.heard & V25) {
        a.toneTime += BLOCK_SAMPLES;
        if (a.toneTime >= MIN_ANSWER_TONE)
            Try(a, V32, AutoCallToneOn);
    } else if (SelectIfHeard(a, a.mask)) {
        return;
    } else if (HearsUsableV22(a)) {
        OnV22(a, a.mask & V32);
    }
    GiveUpWhenLate(a);
}

/// 2225 Hz also opens a Bell 212 call, and lies next to V.22's ones.
void OnBell103(State& a)
{
    if (a.bell103Since < 0)
        a.bell103Since = a.clock;
    if (!(a.mask & V22) || a.clock - a.bell103Since >= BELL103_BEFORE_BELIEF)
        AutoSelect(a, BELL103);
}

void AutoCallListen(State& a)
{
    const bool answerTone = a.heard & V25;
    if (answerTone && (a.mask & V32)) {
        a.toneTime = 0;
        Enter(a, AutoCallHeardAnsTone);
        AutoReportSignal(a, V25);
    } else if (SelectIfHeard(a, a.mask)) {
        return;
    } else if (!answerTone && HearsUsableV22(a)) {
        OnV22(a, a.mask & V32);
    } else if (!answerTone && (a.heard & a.mask & BELL103)) {
        OnBell103(a);
    } else {
        GiveUpWhenLate(a);
    }
}

void AutoStartClassifier(State& a)
{
    a.reinit = false;
    DspZero(a.input);
    a.inputCount = RESAMPLER_TAPS;
    a.resamplerPhase = 0;
    a.detectors = {a.role};
    a.bell103Since = -1;
    a.menuStarts = V8MenuStartsHeard();
    a.sinceMenuStart = MENU_GAP;
    AutoSelectProbeFilter(a.detectors, NONE);

    if (a.role == Role::ANSWERING) {
        const ModulationMask opening = FirstOf({V34, V8, V25}, a.mask);
        Try(a, opening, opening ? AutoAnsProbe : AutoAnsChoose);
    } else {
        Enter(a, AutoCallListen);
        if (const ModulationMask opening = FirstOf({V34, V8}, a.mask))
            AutoReportTrying(a, opening);
    }
}

} // namespace

void AutoArmMonitor(Role role, uint32_t callFunction, ModulationMask mask, StatusSink eventSink)
{
    // Bell 103 takes the place of V.21, and by itself needs no answer tone.
    if (mask & BELL103)
        mask &= ~V21;
    if ((mask & DATA_MODULATIONS & ~V25) == BELL103)
        mask &= ~V25;

    State& a = Automode();
    a.role = role;
    a.callFunction = callFunction;
    a.mask = mask;
    a.eventSink = eventSink;
    a.restarts = 0;
    a.reinit = true;
}

void AutoMonitorBlock(Samples block)
{
    State& a = Automode();
    if (a.reinit)
        AutoStartClassifier(a);
    DspCopy(block, Samples{a.input}.subspan(a.inputCount));
    a.inputCount += Count(block);

    while (a.inputCount >= GROUP_INPUT) {
        std::array<Sample, BLOCK_SAMPLES> group;
        const int used = DpResample8000To7200(a.input, group, a.resamplerPhase);
        DspSlide(Samples{a.input}.first(a.inputCount), used);
        a.inputCount -= used;

        a.heard = AutoDetectSignals(a.detectors, group);
        CoreTrace(Trace::AUTOMODE_BANDS, a.detectors.averages);
        a.clock += BLOCK_SAMPLES;
        if (a.state)
            a.state(a);
    }
}
