// Symbol timing from the beat of the two band edges, 600 and 3000 Hz.
#pragma once

#include "pumps/classic/sampling_phase.h"
#include "pumps/classic/v32/gear.h"
#include "pumps/classic/v32/modes.h"

constexpr int V32_INTERPOLATOR_TAPS = 8;

struct V32Timing {
    static constexpr int EDGE_FILTER_TAPS = 16;

    struct Resonator {
        int32_t last, beforeLast;
    };

    int32_t phase;
    int32_t drift; ///< phase per group, times 1024
    Gear gear;
    bool phaseTracking;
    bool driftTracking;
    int32_t errorSum;
    int errorCount;

    std::array<Sample, EDGE_FILTER_TAPS + V32_GROUP_SAMPLES> history;
    Resonator lower, upper;
    Complex32 beat;

    /// A second detector, which works from the decisions; V.17 uses it.
    bool decisionTracking;
    int32_t decisionError;
};

/// Everything but the drift, which belongs to the far modem's clock.
void V32ResetTiming(V32Timing& timing);

void V32SetTimingGear(V32Timing& timing, Gear gear);

/// The Q15 taps that sample a stream at the present phase.
Filter<V32_INTERPOLATOR_TAPS> V32Interpolator(const V32Timing& timing);

/// Runs the loop on an interpolated group. Returns how many samples more than a group it has used up.
int V32TrackTiming(V32Timing& timing, ConstSamples group);

void V32TrackDecisions(V32Timing& timing, ConstPoints equalised, ConstPoints decisions);

/// Jumps to the phase that the detector has measured. Returns the whole samples of that jump.
int V32TimingCommit(V32Timing& timing);

/// In 1/16 ppm.
inline int32_t V32TimingOffset(const V32Timing& timing)
{
    return ((timing.drift >> 14) * 20833) >> 16;
}
