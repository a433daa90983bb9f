// The carriers of V.22, V.27ter and V.29, as tables.
#pragma once

#include "base/const_math.h"
#include "signal/dsp/fixed_point.h"

#include <array>

/// Every carrier here is a multiple of 100 Hz, so it repeats after this many samples at FRAME_RATE_HZ.
constexpr int CARRIER_PERIOD = 72;

/// A carrier in Q14, long enough for a frame from any place in its period.
struct Carrier {
    std::array<Sample, CARRIER_PERIOD + BLOCK_SAMPLES> cos{}, sin{};

    consteval explicit Carrier(int hertz)
    {
        using namespace const_math;
        for (int n = 0; n < Count(cos); ++n) {
            const double angle = 2 * PI * (hertz * n % FRAME_RATE_HZ) / FRAME_RATE_HZ;
            cos[n] = static_cast<Sample>(Round(Q14_ONE * Cos(angle)));
            sin[n] = static_cast<Sample>(Round(Q14_ONE * Sin(angle)));
        }
    }
};
