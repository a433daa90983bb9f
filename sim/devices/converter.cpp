#include "sim/devices/converter.h"

#include "sim/kernel/machine.h"

namespace sim {

using Seconds = std::chrono::duration<double>;

Converter::Converter(Jack& socket, StepHandler handler) : jack(socket), onStep(std::move(handler))
{
    jack.IdleUntil(Seconds(TheMachine().scheduler.Now()).count());
    jack.Play(std::array<Sample, PLAY_AHEAD>{});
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
