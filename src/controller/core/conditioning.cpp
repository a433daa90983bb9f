#include "controller/core/conditioning.h"

#include "controller/call/ring_frequency.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"

namespace {

/// Shared by all ports.
struct LineLevelMonitor {
    int32_t slow;
    int32_t fast;
    int32_t drift;
    int32_t steadySamples;
    bool steady;
} monitor;

/// Takes the ringing voltage out of what an interface on hook hears.
void FilterOnHook(std::array<Sample, 3>& history, Samples block)
{
    constexpr int OUTER_TAP = 3277;
    constexpr int INNER_TAP = 10158;
    for (Sample& x : block) {
        const int32_t y = ((x - history[2]) * OUTER_TAP >> 14) + ((history[0] - history[1]) * INNER_TAP >> 14);
        history = {x, history[0], history[1]};
        x = Wrap16(4 * y);
    }
}

/// Answers the sum of the block.
int32_t CoreDetectDcSteps(const CoreHead& core, SamplePathState& path, ConstSamples block)
{
    constexpr int32_t LARGE_STEP = 100000;
    constexpr int32_t STEP_MEMORY_BLOCKS = 9;

    if (core.ringFrequencyOn)
        RingFreqBlock(block);

    const int32_t sum = DspSum16(block);
    const int32_t step = sum - path.prevBlockSum;
    path.stepUpCount = std::max(0, (step >= LARGE_STEP ? STEP_MEMORY_BLOCKS : path.stepUpCount) - 1);
    path.stepDownCount = std::max(0, (step <= -LARGE_STEP ? STEP_MEMORY_BLOCKS : path.stepDownCount) - 1);
    int16_t direction = 0;
    if (path.stepUpCount > 0 && path.stepDownCount > 0)
        direction = path.stepUpCount > path.stepDownCount ? 1 : -1;
    CoreTraceValues(Trace::DC_STEP, sum, path.blockSum, path.prevBlockSum, direction);

    if (core.callerIdCircuit && direction != path.dcStepSign) {
        path.dcStepSign = direction;
        Dispatch(Message::RING_SIGNAL, direction);
    }
    path.prevBlockSum = path.blockSum;
    path.blockSum = sum;
    return sum;
}

void CoreMonitorLineLevel(ConstSamples block)
{
    constexpr int32_t SCALE = 100;
    constexpr int32_t STEADY_DRIFT = 4999;
    for (const Sample x : block) {
        monitor.slow += (SCALE * x - monitor.slow) >> 10;
        monitor.fast += (SCALE * x - monitor.fast) >> 7;
        monitor.drift += (monitor.fast - monitor.slow - monitor.drift) >> 10;
        if (Abs(monitor.drift) > STEADY_DRIFT) {
            monitor.steady = false;
            monitor.steadySamples = 0;
        } else if (++monitor.steadySamples > CODEC_RATE_HZ) {
            monitor.steady = true;
        }
    }
}

void TrackDc(CoreHead& core, int32_t blockSum, int blockSamples)
{
    constexpr int SHIFT = 6;
    constexpr int32_t FRACTION = (1 << SHIFT) - 1;
    // The usual block's length is known here, so that its mean takes no division.
    const int32_t quotient = blockSamples == BLOCK_SAMPLES ? blockSum / BLOCK_SAMPLES : blockSum / blockSamples;
    const int32_t mean = quotient << 16;
    int32_t& estimate = core.dcEstimate;
    estimate += (mean >> SHIFT) - (estimate >> SHIFT) + (((mean & FRACTION) - (estimate & FRACTION)) >> SHIFT);
}

void CoreRemoveDc(const CoreHead& core, Samples block)
{
    constexpr int32_t DETECTOR_SIXTEENTHS = 11;
    const int32_t offset = core.dcEstimate >> 16;
    if (!core.rxScaleMode) {
        DspAddConst16(block, -offset, block);
        return;
    }
    for (Sample& x : block)
        x = Wrap16(std::clamp((x - offset) * DETECTOR_SIXTEENTHS >> 4, -Q15_ONE, Q15_ONE));
}

/// A fourth-order high-pass against mains hum.
void CoreFilterLowFrequency(SamplePathState& path, Samples block)
{
    constexpr int GAIN_Q8 = 226;
    static constexpr Sample ZEROS_Q12[] = {-16371, 24550, -16371, 4096};
    static constexpr Sample POLES_Q12[] = {-15190, 21169, -13138, 3064};
    DspScaleShift16(block, GAIN_Q8, 8, block);
    DspIirFilterUnitLead(ZEROS_Q12, POLES_Q12, 12, path.lfFilterState, block);
}

} // namespace

void CoreResetLineMonitor()
{
    monitor = {};
}

bool CoreLineSteady()
{
    return monitor.steady;
}

int32_t CoreWatchLine(CoreHead& core, SamplePathState& path, Samples block)
{
    if (core.lineInterfaceType == LINE_INTERFACE_HIGH_PASSED && core.onHook)
        FilterOnHook(path.filterHistory, block);
    const int32_t sum = CoreDetectDcSteps(core, path, block);
    if (core.lineInterfaceType == LINE_INTERFACE_LEVEL_MONITORED)
        CoreMonitorLineLevel(block);
    else
        monitor.steady = true;

    const int limit = Abs(core.clipLevel);
    if (limit == 0)
        return sum;
    for (Sample& x : block)
        x = Wrap16(std::clamp<int>(x, -limit, limit));
    return DspSum16(block);
}

void CoreConditionBlock(CoreHead& core, SamplePathState& path, Samples block, int32_t blockSum)
{
    core.rxPowerAverage += (DspEnergyScaled16(block) >> 6) - (core.rxPowerAverage >> 2);
    if (core.dcTrackEnabled)
        TrackDc(core, blockSum, Count(block));
    CoreRemoveDc(core, block);
    CoreTrace(Trace::CONDITIONED_BLOCK, block);
    if (path.lfFilterOn)
        CoreFilterLowFrequency(path, block);
}
