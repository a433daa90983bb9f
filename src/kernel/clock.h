// Clocks, sleeps and bounded busy waits.
#pragma once

#include "kernel/wdm.h"

/// The kernel counts time in units of 100 ns.
constexpr int64_t TIME_UNITS_PER_MS = 10'000;

/// A due time `ms` from now; what the kernel's clock cannot hold becomes its longest wait.
LARGE_INTEGER DueInMs(uint64_t ms);

/// Milliseconds since the system started, in steps of a clock tick. It wraps: compare differences. Any level.
uint32_t DrvTickMs();

/// The time of day in seconds, for stored time stamps of which only differences are used.
uint32_t DrvQuerySystemTime();

void DrvSleepMs(uint32_t ms);

/// Spins until `done()` or until more than `limitMs` have passed; false when the time ran out. Any level.
template <typename Condition>
bool PollUntil(uint32_t limitMs, Condition done)
{
    // With interrupts disabled the tick may stand still, so the stalls are counted too.
    constexpr uint32_t STALL_US = 10;
    const uint32_t start = DrvTickMs();
    for (uint32_t stallsLeft = (limitMs + 1) * (1000 / STALL_US); !done(); --stallsLeft) {
        if (stallsLeft == 0 || DrvTickMs() - start > limitMs)
            return false;
        KeStallExecutionProcessor(STALL_US);
    }
    return true;
}
