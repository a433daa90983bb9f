// What one V.34 modem costs in data mode, beside the independent V.17 pair, and its costliest block of a whole call.
// Exits with 1 if either is beyond its limit.
#include "bench/block_times.h"
#include "controller/core/entry_points.h"
#include "tests/support/v34_link.h"

namespace {

constexpr double MAX_OF_V17 = 6, MAX_OF_DATA_BLOCK = 20;

Times V34Call(const sim::LineSettings& line, V34Trellis trellis)
{
    PumpStartParameters parameters = V34_DEFAULTS;
    parameters.modeOptions = ModeOption::V34_TRELLIS.With(parameters.modeOptions, Raw(trellis));
    V34Link link(line, parameters);
    Times times;
    link.caller.blockTimes = &times;
    if (!link.Connect() || link.caller.RxBps() != 33600 || link.BadBytesIn(DATA_SECONDS) != 0) {
        std::puts("the call failed");
        std::exit(1);
    }
    return times;
}

} // namespace

int main()
{
    const double v17 = Yardstick();
    const sim::LineSettings longHaul{.delayMs = 50, .shiftHz = 7, .farEchoDb = 25};
    const std::tuple<const char*, sim::LineSettings, V34Trellis> calls[] = {
        {"V.34", {}, V34Trellis::STATES_16},
        {"V.34, far echo", longHaul, V34Trellis::STATES_16},
        {"V.34, far echo, 64 states", longHaul, V34Trellis::STATES_64},
    };
    bool within = true;
    for (const auto& [name, line, trellis] : calls) {
        const CallCost cost = Cost(
            name, [&] { return V34Call(line, trellis); }, v17);
        within &= cost.ofYardstick <= MAX_OF_V17 && cost.worstOfMean <= MAX_OF_DATA_BLOCK;
    }
    std::printf("%zu bytes an instance, %zu of them the data pump's\n", CoreGetInstanceSize(),
                sizeof(V34DataPumpState));
    return within ? 0 : 1;
}
