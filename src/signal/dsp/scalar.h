// Square root, decibels and wide arithmetic.
#pragma once

#include "base/types.h"

/// Decibels are counted in sixteenths.
constexpr int UNITS_PER_DB = 16;

/// floor(sqrt(x)), but at most 32767.
int DspIntSqrt(uint32_t x);

/// 160 log10(x) within about one unit: a power in 1/16 dB. 0 and 1 give 0.
int16_t DspPowerToDb(uint32_t x);

/// About 4096 * 10^(level / 160). Above 915 it gives 0x7FFFFFFF, below -577 it gives 0.
uint32_t DspDbToPower(int level);

/// numerator / denominator * 2^exponent, good to 14 bits. 0 / x is 0 and x / 0 is 0x7FFFFFFF; a quotient too large
/// for 32 bits saturates.
int32_t DspDivideNormalised(int64_t numerator, int64_t denominator, int exponent);

/// The 64-bit value made of two words. Sums, differences and products of such values are plain int64_t arithmetic.
constexpr int64_t Wide(int32_t high, uint32_t low)
{
    return int64_t{high} << 32 | low;
}
