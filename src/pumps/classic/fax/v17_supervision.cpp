// The V.17 receiver in data mode, and its way back there after a fade or a step in level.
#include "pumps/classic/fax/v17.h"
#include "pumps/classic/v32/steps.h"
#include "signal/dsp/energy.h"
#include "signal/framework/fax_call.h"

namespace {

using State = void(V32State&);
using enum V17Reception::ResyncStep;

State V17DataSupervise, V17Faded, V17Recover, V17Resync, V17ResyncWait, V17ResyncGain, V17ResyncPhase, V17ResyncCluster;

// In groups.
constexpr int FIRST_GRACE = 4;
constexpr int USUAL_GRACE = 2;
constexpr int REF_PEAK_GROUP = 3;
constexpr int GOOD_GROUPS = 4;
constexpr int GOOD_GROUPS_AFTER_RESYNC = 2;

constexpr int PERIODS_PER_REPORT = 5;
constexpr int CLUSTER_ATTEMPTS = 3;

// In symbols.
constexpr int PERIOD = 512;
constexpr int FADE_LIMIT = 7 * V32_BAUD;
constexpr int RECOVERY_LIMIT = 14 * V32_BAUD;
constexpr int FADE_AFTER = 704;
constexpr int GAIN_COLLECTION = 64;
constexpr int PHASE_COLLECTION = 224;
constexpr int SETTLE = 64;
constexpr int SETTLE_AFTER_GAIN = 96;
constexpr int SETTLE_AFTER_RESTART = 112;
constexpr int SETTLE_AFTER_LOCK = 32;
constexpr int CHECK_TIME = 112;

void ReportQuality(const V32State& v)
{
    const V32Receiver& rx = v.rx;
    v.report.Measure(Measurement::SIGNAL_QUALITY,
                     DpQualityPercent(rx.mse >> 16, rx.retrainThreshold, rx.rateUpThreshold));
}

void SetTracking(V32State& v, bool on)
{
    V32Receiver& rx = v.rx;
    V32SetGears(rx.eq, Gear::FAST);
    rx.eq.main.adapt = on;
    rx.eq.carrier.phaseOn = on && v.options.carrierTracking;
    rx.timing.phaseTracking = on && v.options.timingTracking;
    rx.timing.driftTracking = rx.timing.phaseTracking && !v.options.shortTraining;
    rx.timing.decisionTracking = on;
    rx.eq.jitter.slowTrack = on;
    rx.eq.jitter.errorsOff = rx.eq.jitter.normalise = !on;
    V17Fax().rx.snapshotsOn = false;
}

void EnterSupervision(V32State& v)
{
    V17State& v17 = V17Fax();
    v17.trained.agcGain = v.rx.front.agcGain;
    v17.rx.graceCount = FIRST_GRACE;
    v.pointsHook = nullptr;
    V32HoldLevel(v.rx.front);
    v.rxChain.Enter(V17DataSupervise);
}

void Housekeeping(V32State& v, V17Reception& state)
{
    V32Equaliser& eq = v.rx.eq;
    if (state.groups < REF_PEAK_GROUP && ++state.groups == REF_PEAK_GROUP)
        state.refPeak = DspPeakMagnitude(eq.main.taps);
    state.snapshotsOn |= v.rxChain.symbols >= PERIOD / 2;
    if (v.rxChain.symbols < PERIOD)
        return;

    v.rxChain.symbols = state.recoverySymbols = 0;
    eq.gear = v.options.shortTraining ? Gear::SLOW : Gear::MEDIUM;
    eq.jitter.adapt = false;
    if (!v.options.shortTraining)
        V32StepTapsTowardZero(eq);
    if (++state.periods % PERIODS_PER_REPORT == 0)
        ReportQuality(v);
    V32TraceEqualiser(v);
}

StateChain<V32State>::State WayBack(const V32State& v)
{
    V17Fax().rx.goodGroups = 0;
    return v.options.resynchronise ? V17Resync : V17Recover;
}

void V17DataSupervise(V32State& v)
{
    V17Reception& state = V17Fax().rx;
    if (!v.rx.front.energyPresent) {
        SetTracking(v, false);
        v.rxChain.Enter(V17Faded);
        return v.report.Event(Status::CARRIER_LOST);
    }
    if (!v.rx.retrainCondition && !v.rx.front.levelJump) {
        Housekeeping(v, state);
        state.graceCount = std::max(state.graceCount, USUAL_GRACE);
    } else if (state.graceCount == 0) {
        SetTracking(v, false);
        v.rxChain.Continue(WayBack(v));
        v.rxChain.symbols = state.recoverySymbols;
    }
    state.graceCount = std::max(state.graceCount - 1, 0);
    if (state.snapshotsOn)
        DspShiftIn(state.snapshots, std::span{&v.rx.eq.main.taps, 1});
}

// Recovery; the count runs on through all of it

bool GaveUp(V32State& v, int limit = RECOVERY_LIMIT)
{
    const bool late = v.rxChain.symbols >= limit;
    if (late)
        V32Stop(v, Status::CLEARDOWN);
    return late;
}

void Wait(V32State& v, int symbols, StateChain<V32State>::State next)
{
    V17Fax().rx.deadline = v.rxChain.symbols + symbols;
    v.rxChain.Continue(next);
}

bool Due(const V32State& v)
{
    return v.rxChain.symbols >= V17Fax().rx.deadline;
}

void WaitFor(V32State& v, int symbols, V17Reception::ResyncStep step)
{
    v.pointsHook = nullptr;
    V17Fax().rx.resyncStep = step;
    Wait(v, symbols, V17ResyncWait);
}

void Collect(V32State& v, int count)
{
    V17Reception& state = V17Fax().rx;
    state.outerPoints = {count};
    state.failedClusters = 0;
    v.pointsHook = [](const V32Points& points) { V17Fax().rx.outerPoints.Collect(points); };
}

void MeasureGain(V32State& v)
{
    Collect(v, V17OuterPoints::FOR_GAIN);
    Wait(v, GAIN_COLLECTION, V17ResyncGain);
}

void MeasurePhase(V32State& v)
{
    Collect(v, V17OuterPoints::FOR_PHASE);
    Wait(v, PHASE_COLLECTION, V17ResyncPhase);
}

void RestartFromSafeGain(V32State& v)
{
    v.rx.front.agcGain = SAFE_GAIN;
    WaitFor(v, SETTLE_AFTER_RESTART, GAIN);
}

/// True if the signal has gone, or has jumped again.
bool Interrupted(V32State& v)
{
    if (GaveUp(v))
        return true;
    if (!v.rx.front.energyPresent)
        v.rxChain.Continue(V17Faded);
    else if (v.rx.front.levelJump && V17Fax().rx.resyncArmed)
        v.rxChain.Continue(V17Resync);
    else
        return false;
    return true;
}

void V17Faded(V32State& v)
{
    if (!GaveUp(v, FADE_LIMIT) && v.rx.front.energyPresent)
        v.rxChain.Continue(WayBack(v));
}

void V17Recover(V32State& v)
{
    V17Reception& state = V17Fax().rx;
    const bool resynchronising = v.options.resynchronise;
    if (GaveUp(v))
        return;
    state.goodGroups = v.rx.retrainCondition ? 0 : state.goodGroups + 1;
    if (!v.rx.front.energyPresent && v.rxChain.symbols >= FADE_AFTER) {
        v.rxChain.Enter(V17Faded);
    } else if (resynchronising && v.rx.front.levelJump) {
        v.rxChain.Continue(V17Resync);
    } else if (state.goodGroups >= (resynchronising ? GOOD_GROUPS_AFTER_RESYNC : GOOD_GROUPS)) {
        state.recoverySymbols = v.rxChain.symbols;
        SetTracking(v, true);
        EnterSupervision(v);
    } else if (resynchronising && v.rxChain.symbols > state.deadline) {
        MeasureGain(v);
    }
}

// The equaliser has been adapting to wrong decisions, so it goes back to what it was before them.
void V17Resync(V32State& v)
{
    V17Reception& state = V17Fax().rx;
    if (GaveUp(v))
        return;
    state.resyncArmed = false;
    v.rx.eq.main.taps = state.snapshots.front();
    if (state.refPeak > 0)
        ScaleToPeak(v.rx.eq.main.taps, state.refPeak);
    if (v.rx.front.levelRose && v.rx.front.agcGain > SAFE_GAIN)
        RestartFromSafeGain(v);
    else
        WaitFor(v, SETTLE, GAIN);
}

void V17ResyncWait(V32State& v)
{
    V17Reception& state = V17Fax().rx;
    if (Interrupted(v) || !Due(v))
        return;
    switch (state.resyncStep) {
    case GAIN: MeasureGain(v); break;
    case PHASE: MeasurePhase(v); break;
    case CHECK:
        state.goodGroups = 0;
        Wait(v, CHECK_TIME, V17Recover);
        break;
    }
}

void V17ResyncGain(V32State& v)
{
    if (GaveUp(v) || !Due(v))
        return;
    int& gain = v.rx.front.agcGain;
    const int correction = V17Fax().rx.outerPoints.GainCorrection(V17Rate(v));
    if (correction == NO_ESTIMATE || Corrected(gain, correction) > GREATEST_GAIN) {
        RestartFromSafeGain(v);
    } else if (correction == UNITY_CORRECTION) {
        MeasurePhase(v);
    } else {
        gain = Corrected(gain, correction);
        WaitFor(v, SETTLE_AFTER_GAIN, correction < GREATEST_CORRECTION ? PHASE : GAIN);
    }
}

void V17ResyncPhase(V32State& v)
{
    if (!GaveUp(v) && Due(v))
        v.rxChain.Continue(V17ResyncCluster);
}

void V17ResyncCluster(V32State& v)
{
    V17Reception& state = V17Fax().rx;
    if (Interrupted(v))
        return;
    if (!state.resyncArmed)
        V32HoldLevel(v.rx.front);
    state.resyncArmed = true;

    int& gain = v.rx.front.agcGain;
    const int correction = state.outerPoints.Lock(V17Rate(v), v.rx.eq.carrier.phasor);
    if (correction == NO_ESTIMATE && ++state.failedClusters < CLUSTER_ATTEMPTS) {
        Wait(v, PHASE_COLLECTION / 2, V17ResyncPhase);
    } else if (correction == NO_ESTIMATE || Corrected(gain, correction) > GREATEST_GAIN) {
        MeasureGain(v);
    } else {
        gain = Corrected(gain, correction);
        WaitFor(v, SETTLE_AFTER_LOCK, CHECK);
    }
}

} // namespace

void V17EnterDataMode(V32State& v)
{
    V17Reception& state = V17Fax().rx;
    state.snapshots.fill(v.rx.eq.main.taps);
    state.snapshotsOn = true;
    v.rxScanMode = false;
    v.rx.front.watchLevel = v.rx.v17Checks = v.rx.timing.decisionTracking = true;
    EnterSupervision(v);
    v.report.Announce(Circuit::DCD, true);
    v.report.Event(Status::RX_DATA_MODE);
    ReportQuality(v);
}
