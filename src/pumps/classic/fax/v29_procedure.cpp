// The states of the V.29 receiver, in the order they run: training, data, and the way back after a disturbance.
#include "base/core.h"
#include "pumps/classic/fax/v29.h"
#include "signal/framework/fax_call.h"

namespace {

using enum V29Receiver::Stage;
using Estimator = V29Receiver::Estimator;
using ReacquireStep = V29Receiver::ReacquireStep;
using State = void(V29Receiver&);

State V29RxTimingStart, V29RxAcquire, V29RxWaitAlternationEnd, V29RxTrain1, V29RxTrain2, V29RxTrain3, V29RxTrain4,
    V29RxWaitData, V29RxData, V29RxCarrierLost, V29RxLevelWait, V29RxReacquire, V29RxReacquireStep, V29RxGainStep,
    V29RxRotationStep, V29RxReacquireCheck;

constexpr int BAUD = 2400;
constexpr int TIMEOUT_ERROR = 1;
constexpr int32_t AGC_TARGET = 270000;
constexpr int ALTERNATION_RUN = 5;
constexpr int ALTERNATION_GROUPS = 2;
/// Samples of the conditioning pattern that have come in when the end of the alternations shows.
constexpr int END_SHOWS_AFTER = 10;

// In symbols.
constexpr int TRAINING_LIMIT = 600 * BAUD;
constexpr int TIMING_MEASURED = 32;
constexpr int TIMING_JUMP_PASSED = 48;
constexpr int ALTERNATIONS_LIMIT = 240;
constexpr int CARRIER_LOSS_LIMIT = 7 * BAUD;
constexpr int RECOVERY_LIMIT = 14 * BAUD;
constexpr int LEVEL_WAIT = 256;
constexpr int SETTLE = 48;
constexpr int POWER_COLLECTION = 48;
constexpr int CENTROID_COLLECTION = 64;
constexpr int CHECK_TIME = 32;

bool Has(const V29Receiver& rx, uint32_t option)
{
    return (rx.options & option) == option;
}

void Stop(V29Receiver& rx)
{
    rx.stage = STOPPED;
    rx.chain.Enter(nullptr);
    rx.report.Event(Status::CLEARDOWN);
}

void FailAt(V29Receiver& rx, int limit)
{
    if (rx.chain.symbols < limit)
        return;
    rx.report.Event(Status::PUMP_ERROR, TIMEOUT_ERROR);
    Stop(rx);
}

// Training. It starts a symbol at a time with high gains, and both are relaxed as the equaliser converges.

void SetCarrierStage(V29Receiver& rx, int stage)
{
    rx.eq.carrier.frequencyGainShift = rx.bitsPerSymbol + stage;
    rx.eq.carrier.stepGainShift = 2 + stage;
}

void V29AgcSet(V29Receiver& rx)
{
    rx.demodulator.gain.SetFromEnergy(AGC_TARGET, rx.agcAverage);
    rx.timing = {};
}

/// Brings the timing phase to the vector's angle, and the input to the symbol that it points to.
void V29SetTimingFromVector(V29Receiver& rx)
{
    rx.demodulator.readPos += SetTimingFromVector(rx.timing, 2 * V29_SYMBOL_SAMPLES);
}

void V29RxTimingStart(V29Receiver& rx)
{
    if (rx.chain.symbols < TIMING_MEASURED)
        return;
    V29SetTimingFromVector(rx);
    rx.chain.Continue(V29RxAcquire);
}

void V29RxAcquire(V29Receiver& rx)
{
    if (rx.chain.symbols < TIMING_JUMP_PASSED)
        return;
    rx.timing.proportional = rx.timing.integral = Has(rx, ReceiverOption::TRACK_TIMING);
    rx.timing.acquiring = true;
    rx.sliceSymbols = 1;
    rx.chain.Continue(V29RxWaitAlternationEnd);
}

void V29RxWaitAlternationEnd(V29Receiver& rx)
{
    if (!rx.heard.alternations.ended)
        return FailAt(rx, ALTERNATIONS_LIMIT);
    if (!rx.carrierPresent) {
        rx.sliceSymbols = V29_GROUP_SYMBOLS;
        return rx.chain.Enter(V29RxWaitTraining);
    }
    Equaliser& eq = rx.eq;
    eq.cursor += eq.shape.tapCount / 2 - END_SHOWS_AFTER;
    eq.adapt = true;
    eq.stepShift = rx.bitsPerSymbol == 4 ? 20 : 19;
    eq.carrier.Track(Has(rx, ReceiverOption::TRACK_CARRIER));
    SetCarrierStage(rx, 0);
    rx.stage = CONDITIONING;
    rx.chain.Enter(V29RxTrain1);
    rx.report.Progress(Training::PHASE_REVERSAL);
}

void V29RxTrain1(V29Receiver& rx)
{
    if (rx.chain.symbols < 144)
        return;
    SetCarrierStage(rx, 1);
    rx.chain.Continue(V29RxTrain2);
}

void V29RxTrain2(V29Receiver& rx)
{
    if (rx.chain.symbols < 192)
        return;
    // The errors from before the equaliser converged would still count as a disturbance when the data starts.
    rx.errorAverage = 0;
    rx.eq.stepShift = 20;
    rx.sliceSymbols = 2;
    rx.chain.Continue(V29RxTrain3);
}

void V29RxTrain3(V29Receiver& rx)
{
    if (rx.chain.symbols < 288)
        return;
    SetCarrierStage(rx, 2);
    if (rx.bitsPerSymbol > 2)
        rx.sliceSymbols = 8;
    rx.chain.Continue(V29RxTrain4);
}

void V29RxTrain4(V29Receiver& rx)
{
    if (rx.chain.symbols < V29_CONDITIONING_SYMBOLS)
        return;
    CoreTrace(Trace::EQUALISER_TAPS, rx.eq.Taps());
    rx.timing.acquiring = false;
    rx.eq.stepShift = 22;
    rx.sliceSymbols = V29_GROUP_SYMBOLS;
    rx.stage = DECIDING;
    rx.chain.Enter(V29RxWaitData);
    rx.report.Event(Status::RX_RATE, rx.rate);
}

// Data

void ReportQuality(const V29Receiver& rx)
{
    const int32_t threshold = V29ErrorThreshold(rx.bitsPerSymbol);
    rx.report.Measure(Measurement::SIGNAL_QUALITY, DpQualityPercent(rx.errorAverage, threshold, threshold / 8));
}

void V29RxWaitData(V29Receiver& rx)
{
    rx.chain.streak += rx.heard.onesFiller;
    if (rx.chain.symbols < V29_ONES_SYMBOLS)
        return;
    if (rx.chain.streak == 0)
        return Stop(rx);
    rx.stage = DATA;
    rx.eq.carrier.frequencyTracking = false;
    rx.eq.stepShift = 24;
    V29HoldLevel(rx);
    rx.chain.Enter(V29RxData);
    ReportQuality(rx);
    rx.report.Event(Status::RX_DATA_MODE);
}

void SetTracking(V29Receiver& rx, bool on)
{
    rx.eq.adapt = on;
    rx.timing.integral = on && Has(rx, ReceiverOption::TRACK_TIMING);
    rx.eq.carrier.stepTracking = on && Has(rx, ReceiverOption::TRACK_CARRIER);
    rx.estimator = Estimator::NONE;
}

bool LevelChanged(const V29Receiver& rx)
{
    return rx.levelJump || rx.heard.disturbed;
}

State* WayBack(const V29Receiver& rx)
{
    return Has(rx, ReceiverOption::FAX_RESYNCHRONISE) ? V29RxReacquire : V29RxLevelWait;
}

void ResumeData(V29Receiver& rx)
{
    SetTracking(rx, true);
    rx.chain.Enter(V29RxData);
}

void V29RxData(V29Receiver& rx)
{
    if (rx.chain.symbols >= BAUD) {
        rx.chain.symbols = 0;
        rx.eq.Leak();
        ReportQuality(rx);
    }
    if (rx.carrierPresent && !LevelChanged(rx))
        return;
    SetTracking(rx, false);
    rx.chain.Enter(rx.carrierPresent ? WayBack(rx) : V29RxCarrierLost);
    if (!rx.carrierPresent)
        rx.report.Event(Status::CARRIER_LOST);
}

void V29RxCarrierLost(V29Receiver& rx)
{
    if (!rx.carrierPresent) {
        if (rx.chain.symbols >= CARRIER_LOSS_LIMIT)
            Stop(rx);
        return;
    }
    if (LevelChanged(rx))
        rx.chain.Enter(WayBack(rx));
    else
        ResumeData(rx);
    rx.report.Event(Status::CARRIER_PRESENT);
}

// Recovery; the count runs on through all of it

/// Whether the wait is over, and neither the time nor the carrier has run out.
bool Due(V29Receiver& rx)
{
    if (rx.chain.symbols >= RECOVERY_LIMIT) {
        Stop(rx);
        return false;
    }
    if (!rx.carrierPresent) {
        SetTracking(rx, false);
        rx.chain.Enter(V29RxCarrierLost);
        return false;
    }
    return rx.chain.symbols >= rx.deadline;
}

void Wait(V29Receiver& rx, int symbols, State* next)
{
    rx.deadline = rx.chain.symbols + symbols;
    rx.chain.Continue(next);
}

/// Waits for V29RxReacquireStep to take the step.
void WaitFor(V29Receiver& rx, int symbols, V29Receiver::ReacquireStep step)
{
    rx.reacquireStep = step;
    Wait(rx, symbols, V29RxReacquireStep);
}

void V29RxLevelWait(V29Receiver& rx)
{
    rx.deadline = LEVEL_WAIT;
    if (!Due(rx))
        return;
    if (!LevelChanged(rx)) {
        ResumeData(rx);
        rx.report.Event(Status::CARRIER_PRESENT);
    } else if (WayBack(rx) == V29RxReacquire) {
        rx.chain.Continue(V29RxReacquire);
    } else {
        V29HoldLevel(rx);
    }
}

// Wrong decisions have pulled the equaliser's gain; its largest tap is put back to about what training leaves.
void V29RxReacquire(V29Receiver& rx)
{
    SetTracking(rx, false);
    ScaleToPeak(rx.eq.Taps(), rx.bitsPerSymbol == 4 ? 4872 : rx.bitsPerSymbol == 3 ? 3144 : 3896);
    CoreTrace(Trace::EQUALISER_TAPS, rx.eq.Taps());
    if (rx.levelRose)
        rx.demodulator.gain.Set(SAFE_GAIN);
    WaitFor(rx, rx.levelRose ? 64 : 32, ReacquireStep::MEASURE_POWER);
}

void MeasurePower(V29Receiver& rx)
{
    rx.power = {};
    rx.estimator = Estimator::POWER;
    Wait(rx, POWER_COLLECTION, V29RxGainStep);
}

void MeasureCentroids(V29Receiver& rx)
{
    rx.centroids = {};
    rx.estimator = Estimator::CENTROIDS;
    WaitFor(rx, CENTROID_COLLECTION, ReacquireStep::SPLIT_RINGS);
}

/// Takes the steps of the re-acquisition that only start or change an estimator.
void V29RxReacquireStep(V29Receiver& rx)
{
    if (!Due(rx))
        return;
    switch (rx.reacquireStep) {
    case ReacquireStep::MEASURE_POWER: return MeasurePower(rx);
    case ReacquireStep::MEASURE_CENTROIDS: return MeasureCentroids(rx);
    case ReacquireStep::SPLIT_RINGS:
        if (rx.bitsPerSymbol == 4)
            rx.centroids.SplitRings();
        return Wait(rx, CENTROID_COLLECTION, V29RxRotationStep);
    }
}

void V29RxGainStep(V29Receiver& rx)
{
    if (!Due(rx))
        return;
    ReceiveGain& gain = rx.demodulator.gain;
    const int correction = rx.power.GainCorrection(rx.bitsPerSymbol);
    if (correction == NO_ESTIMATE || Corrected(gain.value, correction) > GREATEST_GAIN) {
        gain.Set(SAFE_GAIN);
        WaitFor(rx, V29_GROUP_SYMBOLS + SETTLE, ReacquireStep::MEASURE_POWER);
    } else if (correction == UNITY_CORRECTION) {
        MeasureCentroids(rx);
    } else {
        gain.Set(Corrected(gain.value, correction));
        WaitFor(rx, SETTLE,
                correction < GREATEST_CORRECTION ? ReacquireStep::MEASURE_CENTROIDS : ReacquireStep::MEASURE_POWER);
    }
}

void V29RxRotationStep(V29Receiver& rx)
{
    if (!Due(rx))
        return;
    ReceiveGain& gain = rx.demodulator.gain;
    const int correction = rx.centroids.Lock(rx.bitsPerSymbol, rx.eq.carrier.phasor);
    if (correction == NO_ESTIMATE || Corrected(gain.value, correction) >= GREATEST_GAIN)
        return MeasurePower(rx);
    gain.Set(Corrected(gain.value, correction));
    rx.estimator = Estimator::NONE;
    V29HoldLevel(rx);
    // The errors of the wrong gain would hold the average above the threshold, and with it the change, for a second.
    rx.errorAverage = 0;
    Wait(rx, SETTLE, V29RxReacquireCheck);
}

void V29RxReacquireCheck(V29Receiver& rx)
{
    if (!Due(rx))
        return;
    if (!rx.heard.errorHigh && !LevelChanged(rx)) {
        SetTracking(rx, true);
        rx.chain.Continue(V29RxLevelWait);
    } else if (rx.chain.symbols > rx.deadline + CHECK_TIME) {
        MeasureCentroids(rx);
    }
}

} // namespace

bool V29HoldsPage(const V29Receiver& rx)
{
    return rx.chain.state == V29RxData;
}

void V29RxWaitTraining(V29Receiver& rx)
{
    if (!rx.chain.Streak(rx.carrierPresent && rx.heard.alternations.run >= ALTERNATION_RUN, ALTERNATION_GROUPS))
        return FailAt(rx, TRAINING_LIMIT);
    V29AgcSet(rx);
    rx.chain.Enter(V29RxTimingStart);
    rx.report.Progress(Training::PERIODIC_SIGNAL);
}
