// The six symbol rates of V.34, their carriers, and the numbering of its data rates.
#pragma once

#include "base/types.h"

#include <array>

/// Symbol-rate indices, as INFO1a numbers them.
enum : int16_t {
    SYMBOL_RATE_2400,
    SYMBOL_RATE_2743,
    SYMBOL_RATE_2800,
    SYMBOL_RATE_3000,
    SYMBOL_RATE_3200,
    SYMBOL_RATE_3429,
    /// 8000 codewords a second. It has no row in any per-symbol-rate table.
    SYMBOL_RATE_PCM,
};

constexpr int V34_SYMBOL_RATES = 6;

/// Symbols a second, rounded.
inline constexpr std::array<int16_t, V34_SYMBOL_RATES> V34SymbolRateTable = {2400, 2743, 2800, 3000, 3200, 3429};

/// The low and the high carrier of each symbol rate, rounded (V.34 table 2).
inline constexpr int16_t V34_CARRIER_HZ[V34_SYMBOL_RATES][2] = {
    {1600, 1800}, {1646, 1829}, {1680, 1867}, {1800, 2000}, {1829, 1920}, {1959, 1959},
};

/// Data frames in a superframe, and mapping frames in a data frame (V.34 table 7).
inline constexpr int8_t V34_DATA_FRAMES[V34_SYMBOL_RATES] = {7, 8, 7, 7, 7, 8};
inline constexpr int8_t V34_MAPPING_FRAMES[V34_SYMBOL_RATES] = {12, 12, 14, 15, 16, 15};

/// A quarter of the superconstellation (V.34 figure 5).
constexpr int QUARTER_POINTS = 416;
constexpr int V34_MAX_RINGS = 18;
constexpr int V34_MAX_SHELL_BITS = 31;
/// Rings by shell bits, for the minimum and the expanded constellation.
inline constexpr int8_t V34_RINGS[2][V34_MAX_SHELL_BITS + 1] = {
    {1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15},
    {1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18},
};

/// Pre-emphasis filters are numbered from 0, which is flat (V.34 clause 5.4).
constexpr int V34_PRE_EMPHASIS_FILTERS = 11;

/// Data-rate index r, from 1 to V34_DATA_RATES, stands for r times V34_RATE_STEP_BPS.
constexpr int V34_DATA_RATES = 14;
constexpr int V34_RATE_STEP_BPS = 2400;

/// A time in 1/16 ms as a number of symbols.
constexpr int32_t V34ScaleByRate(int symbolRate, int32_t time)
{
    return (time * V34SymbolRateTable[symbolRate] / 1000) >> 4;
}
