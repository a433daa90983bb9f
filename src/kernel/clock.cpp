// Clocks and sleeps.
#include "kernel/clock.h"

#include <algorithm>

LARGE_INTEGER DueInMs(uint64_t ms)
{
    // Half the range, because the kernel adds the present time.
    constexpr uint64_t LONGEST_MS = INT64_MAX / 2 / TIME_UNITS_PER_MS;
    return {.QuadPart = -static_cast<int64_t>(std::min(ms, LONGEST_MS)) * TIME_UNITS_PER_MS};
}

uint32_t DrvTickMs()
{
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return static_cast<uint32_t>(ticks.QuadPart * KeQueryTimeIncrement() / TIME_UNITS_PER_MS);
}

uint32_t DrvQuerySystemTime()
{
    constexpr uint32_t EPOCH_SHIFT_S = 0x371C'D480;
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    return static_cast<uint32_t>(now.QuadPart / (1000 * TIME_UNITS_PER_MS)) + EPOCH_SHIFT_S;
}

void DrvSleepMs(uint32_t ms)
{
    LARGE_INTEGER due = DueInMs(ms);
    KeDelayExecutionThread(KernelMode, FALSE, &due);
}
