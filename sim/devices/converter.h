// A codec's converters at a wall socket, running on the socket's sample clock from the moment they exist.
#pragma once

#include "sim/kernel/scheduler.h"
#include "sim/line/jack.h"

namespace sim {

class Converter {
public:
    /// A millisecond.
    static constexpr int STEP_SAMPLES = 8;
    /// `tx` comes in silent.
    using StepHandler = std::function<void(Samples rx, Samples tx)>;

    Converter(Jack& socket, StepHandler handler);
    Converter(const Converter&) = delete;

    /// The core reckons with a loop of two blocks and half of `chipKind` samples from its output back to its input,
    /// at the short lead of three blocks. A model meets that by fetching what it sends this many samples early.
    static constexpr int Prefetch(int chipKind)
    {
        return PLAY_AHEAD + CODEC_LATENCY_SAMPLES + BLOCK_SAMPLES - chipKind / 2;
    }

private:
    /// A jack must have been played before the far one, with its own clock, records.
    static constexpr int PLAY_AHEAD = 2 * STEP_SAMPLES;

    void ScheduleStep();

    Jack& jack;
    StepHandler onStep;
};

} // namespace sim
