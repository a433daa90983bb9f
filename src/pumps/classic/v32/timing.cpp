#include "pumps/classic/v32/timing.h"

#include "base/core.h"
#include "pumps/classic/geometry.h"
#include "signal/dsp/filters.h"

namespace {

constexpr FilterBank<V32_INTERPOLATOR_TAPS> INTERPOLATORS{{
    {480, -356, 244, 7414, 1179, -717, 602, 0},
    {342, -6, -498, 7088, 2256, -1045, 686, -75},
    {207, 294, -1019, 6464, 3405, -1286, 711, -51},
    {91, 520, -1311, 5594, 4547, -1390, 659, 3},
    {3, 659, -1390, 4547, 5594, -1311, 520, 91},
    {-51, 711, -1286, 3405, 6464, -1019, 294, 207},
    {-75, 686, -1045, 2256, 7088, -498, -6, 342},
    {0, 602, -717, 1179, 7414, 244, -356, 480},
    {0, 480, -356, 244, 7414, 1179, -717, 602},
}};

constexpr Sample EDGE_FILTER[V32Timing::EDGE_FILTER_TAPS] = {2200,   -5180, -2173, -780, 433, 2202, 5687, 20431,
                                                             -20430, -5686, -2201, -432, 781, 2174, 5181, -2199};

/// A turn of the beat is a symbol.
constexpr int32_t PHASE_PER_ANGLE = V32_SYMBOL_SAMPLES * SAMPLING_PHASE_ONE / COARSE_PHASE_TURN;
constexpr int DRIFT_SHIFT = 10;
constexpr int BEAT_AVERAGE_SHIFT = 4;
constexpr int DECISION_AVERAGE_SHIFT = 4;
constexpr int DECISION_STEP_SHIFT = 8;

struct LoopGains {
    int phaseShift;
    int groupsPerDriftStep;
    int driftShift;
};

/// By Gear.
constexpr LoopGains GAINS[] = {{5, 4, 2}, {8, 8, 5}, {11, 32, 9}};

/// 2 r cos 30 degrees and r^2, for poles of radius r = 0.999.
int32_t FirstFeedback(int32_t value)
{
    return 2 * value - (value >> 2) - (value >> 6) - (value >> 8);
}

int32_t SecondFeedback(int32_t value)
{
    return value - (value >> 9);
}

/// Steps the resonator at 600 Hz (Sign 1) or 3000 Hz (Sign -1). Its output has a zero at the other edge.
template <int Sign>
int32_t Resonate(V32Timing::Resonator& state, Sample x)
{
    const auto [last, beforeLast] = state;
    const int32_t next = Sign * FirstFeedback(last) - SecondFeedback(beforeLast) + 8 * x;
    state = {next, last};
    return (next + Sign * (2 * last - (last >> 4) - (last >> 6)) + beforeLast) >> 12;
}

/// The part of the edges' product that turns once a symbol.
Complex32 MeasureBeat(V32Timing& timing, ConstSamples group)
{
    DspShiftIn(timing.history, group);
    std::array<Sample, V32_GROUP_SAMPLES> edges;
    DspFirFilter(timing.history, EDGE_FILTER, 15, edges);

    V32Timing::Resonator lower = timing.lower, upper = timing.upper;
    int64_t sums[V32_SYMBOL_SAMPLES]{};
    for (int n = 0; n < V32_GROUP_SAMPLES; n += V32_SYMBOL_SAMPLES)
#pragma GCC unroll 3
        for (int k = 0; k < V32_SYMBOL_SAMPLES; ++k)
            sums[k] += int64_t{Resonate<1>(lower, edges[n + k])} * Resonate<-1>(upper, edges[n + k]);
    timing.lower = lower;
    timing.upper = upper;

    // A loud S, heard before the gain is set, would overflow the average.
    constexpr int HEADROOM = 4;
    return {static_cast<int32_t>((sums[0] - (sums[1] + sums[2]) / 2) >> HEADROOM),
            static_cast<int32_t>((sums[1] - sums[2]) >> HEADROOM)};
}

int BeatAngle(const V32Timing& timing)
{
    return DspAtan2Rounded(timing.beat.re, timing.beat.im);
}

} // namespace

void V32ResetTiming(V32Timing& timing)
{
    timing = {.phase = SAMPLING_PHASE_ONE / 2, .drift = timing.drift};
}

void V32SetTimingGear(V32Timing& timing, Gear gear)
{
    timing.gear = gear;
    timing.errorSum = timing.errorCount = 0;
}

Filter<V32_INTERPOLATOR_TAPS> V32Interpolator(const V32Timing& timing)
{
    return FilterAt(INTERPOLATORS, timing.phase);
}

int V32TrackTiming(V32Timing& timing, ConstSamples group)
{
    const Complex32 beat = MeasureBeat(timing, group);
    timing.beat.re += (beat.re - timing.beat.re) >> BEAT_AVERAGE_SHIFT;
    timing.beat.im += (beat.im - timing.beat.im) >> BEAT_AVERAGE_SHIFT;
    const int32_t error = WrapCoarseAngle(BeatAngle(timing)) * PHASE_PER_ANGLE;

    const LoopGains& gains = GAINS[Raw(timing.gear)];
    if (timing.phaseTracking)
        timing.phase += error >> gains.phaseShift;
    timing.errorSum += error;
    if (++timing.errorCount >= gains.groupsPerDriftStep) {
        if (timing.driftTracking)
            timing.drift += timing.errorSum >> gains.driftShift;
        timing.errorSum = timing.errorCount = 0;
    }
    timing.phase += RoundShift(timing.drift, DRIFT_SHIFT);
    CoreTraceValues(Trace::TIMING_LOOP, error, timing.phase, timing.drift);
    return TakeWholeSamples(timing.phase);
}

void V32TrackDecisions(V32Timing& timing, ConstPoints equalised, ConstPoints decisions)
{
    // How much more of the next symbol than of the previous one each point holds: positive when sampling late.
    const auto overlap = [](Complex16 a, Complex16 b) { return a.re * b.re + a.im * b.im; };
    int32_t lateness = 0;
    for (size_t k = 0; k + 1 < decisions.size(); ++k)
        lateness += overlap(equalised[k], decisions[k + 1]) - overlap(equalised[k + 1], decisions[k]);
    timing.decisionError += (lateness - timing.decisionError) >> DECISION_AVERAGE_SHIFT;

    const int32_t phase = timing.phase - (timing.decisionError >> DECISION_STEP_SHIFT);
    if (phase >= 0 && phase < SAMPLING_PHASE_ONE)
        timing.phase = phase;
}

int V32TimingCommit(V32Timing& timing)
{
    timing.phase += BeatAngle(timing) * PHASE_PER_ANGLE;
    timing.beat = {Abs(timing.beat.re) + Abs(timing.beat.im), 0};
    timing.lower = timing.upper = {};
    return TakeWholeSamples(timing.phase);
}
