// The processor time of each block of a call, and the yardstick: an independent V.17 sender and receiver.
#pragma once

#include "base/status.h" // before the library, whose macros take some of its names

#include <spandsp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

constexpr double BLOCK_SECONDS = double(BLOCK_SAMPLES) / CODEC_RATE_HZ;
constexpr double DATA_SECONDS = 20;
/// Every run does the same work, so the least time of each block is free of whatever else the machine was doing.
constexpr int RUNS = 7;

using Times = std::vector<double>;

inline double Seconds(auto work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Empty if any run is, as a run that failed has no times.
inline Times Least(const std::function<Times()>& run)
{
    Times least = run();
    for (int i = 1; i < RUNS && !least.empty(); ++i) {
        const Times next = run();
        if (next.size() != least.size())
            return {};
        std::ranges::transform(least, next, least.begin(), [](double a, double b) { return std::min(a, b); });
    }
    return least;
}

inline double MeanOfDataMode(const Times& times)
{
    const auto blocks = int(DATA_SECONDS / BLOCK_SECONDS);
    return std::accumulate(times.end() - blocks, times.end(), 0.0) / blocks;
}

inline Times V17Pair()
{
    v17_tx_state_t* tx = v17_tx_init(
        nullptr, 14400, false, [](void*) { return std::rand() & 1; }, nullptr);
    v17_rx_state_t* rx = v17_rx_init(
        nullptr, 14400, [](void*, int) {}, nullptr);
    Times times(size_t((DATA_SECONDS + 3) / BLOCK_SECONDS));
    for (double& time : times) {
        int16_t block[BLOCK_SAMPLES];
        time = Seconds([&] { v17_rx(rx, block, v17_tx(tx, block, BLOCK_SAMPLES)); });
    }
    v17_tx_free(tx);
    v17_rx_free(rx);
    return times;
}

/// Measures and prints the yardstick's time for a block.
inline double Yardstick()
{
    const double v17 = MeanOfDataMode(Least(V17Pair));
    std::printf("%-26s %6.2f us a block\n", "V.17 sender and receiver", v17 * 1e6);
    return v17;
}

struct CallCost {
    double ofYardstick;
    double worstOfMean;
};

/// Measures and prints a call that ends with DATA_SECONDS of data.
inline CallCost Cost(const char* name, const std::function<Times()>& call, double yardstick)
{
    const Times times = Least(call);
    const double mean = MeanOfDataMode(times);
    const auto worst = std::ranges::max_element(times);
    std::printf("%-26s %6.2f us a block, %.2f of V.17, %4.0f times real time; worst block %4.1f of that, at %.2f s\n",
                name, mean * 1e6, mean / yardstick, BLOCK_SECONDS / mean, *worst / mean,
                double(worst - times.begin()) * BLOCK_SECONDS);
    return {mean / yardstick, *worst / mean};
}
