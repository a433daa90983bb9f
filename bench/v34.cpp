// What one V.34 modem costs in data mode, beside the independent V.17 pair, and its costliest block of a whole call.
// Exits with 1 if either is beyond its limit.
#include "controller/core/entry_points.h"
#include "tests/support/v34_link.h"

#include <spandsp.h>

#include <chrono>
#include <cstdio>
#include <numeric>

namespace {

constexpr double BLOCK_SECONDS = double(BLOCK_SAMPLES) / CODEC_RATE_HZ;
constexpr double DATA_SECONDS = 20;
/// Every run does the same work, so the least time of each block is free of whatever else the machine was doing.
constexpr int RUNS = 7;
constexpr double MAX_OF_V17 = 6, MAX_OF_DATA_BLOCK = 20;

using Times = std::vector<double>;

Times Least(const std::function<Times()>& run)
{
    Times least = run();
    for (int i = 1; i < RUNS; ++i)
        std::ranges::transform(least, run(), least.begin(), [](double a, double b) { return std::min(a, b); });
    return least;
}

double MeanOfDataMode(const Times& times)
{
    const auto blocks = int(DATA_SECONDS / BLOCK_SECONDS);
    return std::accumulate(times.end() - blocks, times.end(), 0.0) / blocks;
}

Times V17Pair()
{
    v17_tx_state_t* tx = v17_tx_init(
        nullptr, 14400, false, [](void*) { return std::rand() & 1; }, nullptr);
    v17_rx_state_t* rx = v17_rx_init(
        nullptr, 14400, [](void*, int) {}, nullptr);
    Times times(size_t((DATA_SECONDS + 3) / BLOCK_SECONDS));
    for (double& time : times) {
        int16_t block[BLOCK_SAMPLES];
        const auto start = std::chrono::steady_clock::now();
        v17_rx(rx, block, v17_tx(tx, block, BLOCK_SAMPLES));
        time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    v17_tx_free(tx);
    v17_rx_free(rx);
    return times;
}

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
    const double v17 = MeanOfDataMode(Least(V17Pair));
    std::printf("%-26s %6.2f us a block\n", "V.17 sender and receiver", v17 * 1e6);

    const sim::LineSettings longHaul{.delayMs = 50, .shiftHz = 7, .farEchoDb = 25};
    const std::tuple<const char*, sim::LineSettings, V34Trellis> calls[] = {
        {"V.34", {}, V34Trellis::STATES_16},
        {"V.34, far echo", longHaul, V34Trellis::STATES_16},
        {"V.34, far echo, 64 states", longHaul, V34Trellis::STATES_64},
    };
    bool within = true;
    for (const auto& [name, line, trellis] : calls) {
        const Times times = Least([&] { return V34Call(line, trellis); });
        const double mean = MeanOfDataMode(times);
        const auto worst = std::ranges::max_element(times);
        std::printf(
            "%-26s %6.2f us a block, %.2f of V.17, %4.0f times real time; worst block %4.1f of that, at %.2f s\n", name,
            mean * 1e6, mean / v17, BLOCK_SECONDS / mean, *worst / mean, double(worst - times.begin()) * BLOCK_SECONDS);
        within &= mean <= MAX_OF_V17 * v17 && *worst <= MAX_OF_DATA_BLOCK * mean;
    }
    std::printf("%zu bytes an instance, %zu of them the data pump's\n", CoreGetInstanceSize(),
                sizeof(V34DataPumpState));
    return within ? 0 : 1;
}
