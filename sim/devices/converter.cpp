#include "sim/devices/converter.h"

#include "sim/kernel/machine.h"

namespace sim {

using Seconds = std::chrono::duration<double>;

// The line brings part of the delay. What is left is at least the two steps by which a jack must be played ahead.
Converter::Converter(Jack& socket, int chipKind, StepHandler handler) : jack(socket), onStep(std::move(handler))
{
    jack.IdleUntil(Seconds(TheMachine().scheduler.Now()).count());
    jack.Play(std::vector<Sample>(size_t(std::max(chipKind / 2 - CODEC_LATENCY_SAMPLES, 2 * STEP_SAMPLES))));
    ScheduleStep();
}

void Converter::ScheduleStep()
{
    TheMachine().scheduler.At(round<Duration>(Seconds(jack.Now() + STEP_SAMPLES / jack.SampleRate())), [this] {
        Sample rx[STEP_SAMPLES], tx[STEP_SAMPLES]{};
        jack.Record(rx);
        onStep(rx, tx);
        jack.Play(tx);
        ScheduleStep();
    });
}

} // namespace sim
