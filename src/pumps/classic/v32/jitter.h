// The phase-jitter canceller: predicts a group's carrier phase from the phase errors of the groups before it.
#pragma once

#include "pumps/classic/v32/modes.h"
#include "signal/dsp/fixed_point.h"

/// One value for each symbol of a group.
using V32Phases = std::array<Sample, V32_GROUP_SYMBOLS>;

struct V32Jitter {
    static constexpr int TAPS = 24;

    std::array<Sample, TAPS> taps;
    std::array<Sample, TAPS + V32_GROUP_SYMBOLS> history;
    V32Phases prediction;
    Sample lastPrediction;
    int stepShift;

    bool adapt;
    bool errorsOff;  ///< runs on its own predictions
    bool held;       ///< predicts nothing and remembers only the errors
    bool powerTrack; ///< measures the errors, to choose the step from
    bool slowTrack;  ///< measures the predictions,
    bool normalise;  ///< and keeps them at that level

    int32_t errorPower;
    int32_t outputPower;
    int32_t slowPower;
    int32_t fastPower;
};

/// Everything but the taps.
void V32ResetJitter(V32Jitter& jitter);

void V32ClearJitterHistory(V32Jitter& jitter);

/// Ends the measurement of the phase errors, and chooses a smaller step the larger they were.
void V32SetPjcShift(V32Jitter& jitter);

/// The change of phase that is expected at each symbol of the next group.
V32Phases V32PredictJitter(V32Jitter& jitter);

void V32UpdateJitter(V32Jitter& jitter, V32Phases errors);
