#include "pumps/classic/v32/jitter.h"

#include "base/core.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"

#include <bit>

namespace {

constexpr int LEAST_STEP_SHIFT = 16;
constexpr int GREATEST_STEP_SHIFT = 20;
/// Q12: what is fed back of each prediction.
constexpr int LEAK = 3800;
constexpr int HELD_FEEDBACK_SHIFT = 8;

void Normalise(V32Jitter& jitter)
{
    if (jitter.fastPower <= 0)
        return;
    const int32_t gain = jitter.fastPower > Q12_ONE ? jitter.slowPower / (jitter.fastPower >> 12)
                                                    : jitter.slowPower * Q12_ONE / jitter.fastPower;
    if (gain > 0)
        DspScaleShift16(jitter.prediction, gain, 12, jitter.prediction);
}

} // namespace

void V32ResetJitter(V32Jitter& jitter)
{
    jitter = {.taps = jitter.taps, .stepShift = GREATEST_STEP_SHIFT, .slowTrack = true};
}

void V32ClearJitterHistory(V32Jitter& jitter)
{
    jitter.history = {};
    jitter.prediction = {};
    jitter.lastPrediction = 0;
}

void V32SetPjcShift(V32Jitter& jitter)
{
    const int excess = std::bit_width(static_cast<uint16_t>(jitter.errorPower >> 21));
    jitter.powerTrack = false;
    jitter.stepShift = std::min(LEAST_STEP_SHIFT + excess, GREATEST_STEP_SHIFT);
}

V32Phases V32PredictJitter(V32Jitter& jitter)
{
    V32Phases steps{};
    if (jitter.held) {
        jitter.outputPower = 0;
        return steps;
    }
    DspFirFilter(jitter.history, jitter.taps, 15, jitter.prediction);
    steps[0] = Wrap16(jitter.prediction[0] - jitter.lastPrediction);
    DspSub16(Samples{jitter.prediction}.subspan(1), jitter.prediction, Samples{steps}.subspan(1));
    jitter.lastPrediction = jitter.prediction.back();
    if (jitter.adapt)
        jitter.outputPower += (DspEnergy16(steps) - jitter.outputPower) >> 2;
    return steps;
}

void V32UpdateJitter(V32Jitter& jitter, V32Phases errors)
{
    if (jitter.powerTrack)
        jitter.errorPower += DspEnergy16(errors) - (jitter.errorPower >> 3);
    if (jitter.adapt)
        DspFirDecim2Accumulate(jitter.history, errors, jitter.stepShift, jitter.taps);
    if (jitter.errorsOff)
        errors = {};

    DspScaleShift16(jitter.prediction, LEAK, 12, jitter.prediction);
    const int32_t energy = DspEnergy16(jitter.prediction);
    if (jitter.slowTrack)
        jitter.slowPower += (energy - jitter.slowPower) >> 6;
    jitter.fastPower += (energy - jitter.fastPower) >> 5;
    if (jitter.normalise)
        Normalise(jitter);
    CoreTrace(Trace::PHASE_ERRORS, jitter.taps);
    CoreTrace(Trace::JITTER_PHASE, jitter.prediction);
    CoreTraceValues(Trace::JITTER_POWER, jitter.errorPower, jitter.outputPower, jitter.slowPower, jitter.fastPower);

    const int feedbackShift = jitter.held ? HELD_FEEDBACK_SHIFT : 0;
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i)
        errors[i] = Wrap16(errors[i] + (jitter.prediction[i] >> feedbackShift));
    DspShiftIn(jitter.history, errors);
}
