// Square root, decibels and the normalised division.
#include "signal/dsp/scalar.h"

#include "signal/dsp/fixed_point.h"

#include <bit>

namespace {

constexpr int ONE_THIRD_Q15 = 10923;
constexpr int TWO_THIRDS_Q15 = 21845;
constexpr int LN2_Q15 = 22713;
/// 1/16 dB per octave in Q8, and per neper in Q8.
constexpr int LEVEL_PER_OCTAVE = 12330;
constexpr int LEVEL_PER_NEPER = 17789;
/// Octaves per 1/16 dB in Q20.
constexpr int OCTAVES_PER_LEVEL = 21771;
constexpr int MAX_LEVEL = 915;
constexpr int MIN_OCTAVE = -12;

constexpr int64_t MIN_NORMAL_NUMERATOR = 0x3FFFFFFF;
constexpr int64_t MIN_NORMAL_DENOMINATOR = 0x3FFF;
constexpr int64_t MAX_NORMAL_DENOMINATOR = 0x7FFE;

int64_t HighMagnitude(int64_t value)
{
    const int64_t high = value >> 32;
    return high < 0 ? -high : high;
}

} // namespace

int DspIntSqrt(uint32_t x)
{
    uint32_t root = 0;
    for (uint32_t bit = Bit(14); bit; bit >>= 1)
        root += (root + bit) * (root + bit) <= x ? bit : 0;
    return static_cast<int>(root);
}

int16_t DspPowerToDb(uint32_t x)
{
    if (x <= 1)
        return 0;
    // With the mantissa written as 1 - u, its logarithm is -(u + u^2/2 + u^3/3 + u^4/4).
    const int octaves = static_cast<int>(std::bit_width(x));
    const auto u = static_cast<int32_t>((0 - (x << (32 - octaves))) >> 17);
    const int32_t halfSquare = (u * u) >> 16;
    const int32_t nepers =
        u + halfSquare + ((halfSquare * ((u * TWO_THIRDS_Q15) >> 15)) >> 15) + ((halfSquare * halfSquare) >> 15);
    return Wrap16(RoundShift(octaves * LEVEL_PER_OCTAVE - ((nepers * LEVEL_PER_NEPER) >> 15), 8));
}

uint32_t DspDbToPower(int level)
{
    const int16_t clipped = Wrap16(level);
    if (clipped > MAX_LEVEL)
        return INT32_MAX;
    const int32_t log2 = (clipped * OCTAVES_PER_LEVEL) >> 4;
    const int octave = RoundShift(log2, 16);
    if (octave < MIN_OCTAVE)
        return 0;
    // The exponential series of what is left, in Q31.
    const int32_t linear = (log2 - (octave << 16)) * LN2_Q15;
    const int32_t x = linear >> 15;
    const int32_t square = (x * x) >> 2;
    const int32_t cube = ((x * ONE_THIRD_Q15) >> 16) * (square >> 15);
    const int32_t fourth = (cube >> 15) * (x >> 3);
    return (Bit(31) + static_cast<uint32_t>(linear + square + cube + fourth)) >> (19 - octave);
}

int32_t DspDivideNormalised(int64_t numerator, int64_t denominator, int exponent)
{
    if (numerator == 0)
        return 0;
    if (denominator == 0)
        return INT32_MAX;

    for (; HighMagnitude(numerator) < MIN_NORMAL_NUMERATOR; numerator <<= 1)
        --exponent;
    for (; HighMagnitude(denominator) > MAX_NORMAL_DENOMINATOR; denominator >>= 1)
        --exponent;
    for (; HighMagnitude(denominator) < MIN_NORMAL_DENOMINATOR; denominator <<= 1)
        ++exponent;

    const int32_t quotient = static_cast<int32_t>(numerator >> 32) / static_cast<int32_t>(denominator >> 32);
    if (exponent <= 0)
        return quotient >> std::min(-exponent, 31);
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{quotient} << std::min(exponent, 32), INT32_MIN, INT32_MAX));
}
