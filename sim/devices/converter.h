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

    /// `chipKind` is the delay that the driver reckons with for the chip's filters, in halves of a sample.
    Converter(Jack& socket, int chipKind, StepHandler handler);
    Converter(const Converter&) = delete;

private:
    void ScheduleStep();

    Jack& jack;
    StepHandler onStep;
};

} // namespace sim
