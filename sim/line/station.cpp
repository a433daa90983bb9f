#include "sim/line/station.h"

#include <algorithm>
#include <chrono>

namespace sim {

Station::Station(Jack& socket) : jack(socket)
{
    jack.Play(std::array<Sample, LEAD_BLOCKS * BLOCK_SAMPLES>{});
}

void Station::Step()
{
    std::array<Sample, BLOCK_SAMPLES> rx;
    std::array<Sample, BLOCK_SAMPLES> tx{};
    jack.Record(rx);
    if (onHear)
        onHear(rx);
    const auto start = std::chrono::steady_clock::now();
    OnBlock(rx, tx);
    if (blockTimes)
        blockTimes->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    jack.Play(tx);
}

void Clock::Run(double seconds)
{
    RunUntil([] { return false; }, seconds);
}

bool Clock::RunUntil(const std::function<bool()>& done, double seconds)
{
    for (const double end = Now() + seconds; !done(); Laggard().Step())
        if (Now() >= end)
            return false;
    return true;
}

Station& Clock::Laggard() const
{
    return **std::ranges::min_element(stations, {}, [](const Station* station) { return station->jack.Now(); });
}

} // namespace sim
