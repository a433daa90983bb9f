// Symbol timing from the band edges of a baseband signal with two samples per symbol.
#pragma once

#include "pumps/classic/sampling_phase.h"
#include "signal/dsp/adaptive.h"

struct TimingLoop {
    int32_t phase;
    int32_t frequency; ///< phase per group, times 1024
    Complex32 vector;  ///< its angle is how early the samples are taken, a turn being a symbol
    BandEdgeState edges;
    int64_t errorSum;
    int errorCount;

    bool acquiring; ///< twice the gain
    bool proportional;
    bool integral;
};

struct TimingGains {
    int32_t phasePerAngle; ///< the error for one step of DspAtan2Rounded
    int groupsPerStep;     ///< of the integral path
    int integralWeight;
};

/// The phase that makes a whole turn of the vector this many half samples.
constexpr int32_t PhasePerAngle(int halfSamples)
{
    return halfSamples << 11;
}

/// Runs the loop on a group. Returns how many input samples more than a group it has used up.
int TrackTiming(TimingLoop& loop, ConstPoints group, const TimingGains& gains);

/// Jumps back, by less than a symbol, to the phase that the vector shows. Returns the whole samples, none positive.
int SetTimingFromVector(TimingLoop& loop, int halfSamplesPerSymbol);
