// Timing the half cycles of the ring voltage, through the glitches of a clipped and noisy signal.
#include "controller/call/ring_frequency.h"

#include <utility>

namespace {

using Cycles = RingFrequencyState::Cycles;

/// In samples: half cycles of 100 Hz down to 5 Hz.
constexpr int32_t SHORTEST_RUN = 40;
constexpr int32_t LONGEST_RUN = 800;
/// The first half cycles are cut short, and the means still settling.
constexpr int32_t SKIPPED_HALF_CYCLES = 2;

void Cross(Cycles& cycles, int32_t magnitude)
{
    cycles.above = !cycles.above;
    if (++cycles.halfCycles > SKIPPED_HALF_CYCLES) {
        ++cycles.count;
        cycles.total += cycles.lastRun;
    }
    cycles.lastRun = std::exchange(cycles.run, 1);
    cycles.area = magnitude;
}

/// An excursion that outweighs the half cycle shows that the last crossing was the glitch.
void Glitch(Cycles& cycles, int32_t magnitude)
{
    ++cycles.run;
    cycles.area -= magnitude;
    if (cycles.area < 0) {
        cycles.lastRun += std::exchange(cycles.run, 0);
        cycles.area = 0;
    }
    if (cycles.lastRun > LONGEST_RUN || cycles.run > LONGEST_RUN)
        cycles = {};
}

void Take(Cycles& cycles, Sample sample)
{
    cycles.fast += (sample - cycles.fast) >> 7;
    cycles.slow += (sample - cycles.slow) >> 9;
    const int32_t signal = cycles.fast - cycles.slow;
    const int32_t magnitude = signal < 0 ? -signal : signal;
    if ((signal >= 0) == cycles.above) {
        ++cycles.run;
        cycles.area += magnitude;
    } else if (cycles.run > SHORTEST_RUN && cycles.run < LONGEST_RUN) {
        Cross(cycles, magnitude);
    } else {
        Glitch(cycles, magnitude);
    }
}

} // namespace

void RingFreqStart(StatusSink sink, int rateHz)
{
    RingFrequency() = {.sink = sink, .halfRate = rateHz / 2};
}

void RingFreqBlock(ConstSamples block)
{
    RingFrequencyState& state = RingFrequency();
    Cycles& cycles = state.cycles;
    for (const Sample sample : block)
        Take(cycles, sample);

    const int32_t frequency = cycles.total > 0 ? (state.halfRate * cycles.count + cycles.total / 2) / cycles.total : 0;
    if (std::exchange(cycles.frequency, frequency) != frequency && frequency != 0)
        Report(state.sink, Status::RING_FREQUENCY, frequency);
}
