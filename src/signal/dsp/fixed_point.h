// The number formats of the signal library, and the rules that all of its kernels share:
//
// - Sums wrap at 32 bits and a 16-bit result is the low half of its 32-bit value. Nothing saturates unless it says so.
// - `>> s` is an arithmetic shift; `round(v >> s)` adds 2^(s-1) first, so halves go up.
// - The output span sets the element count (the first input, where there is no output). Other spans may be longer, and
//   the count may be 0. An element-wise kernel may write over one of its inputs.
#pragma once

#include "base/types.h"

#include <algorithm>

constexpr int Q12_ONE = 1 << 12;
constexpr int Q14_ONE = 1 << 14;
constexpr int Q15_ONE = INT16_MAX;

/// A point in the plane, or a complex sample.
struct Complex16 {
    int16_t re;
    int16_t im;

    constexpr bool operator==(const Complex16&) const = default;
};

struct Complex32 {
    int32_t re;
    int32_t im;

    constexpr bool operator==(const Complex32&) const = default;
};

using Points = std::span<Complex16>;
using ConstPoints = std::span<const Complex16>;
using LongSamples = std::span<int32_t>;
using ConstLongSamples = std::span<const int32_t>;

constexpr int16_t Wrap16(int32_t value)
{
    return static_cast<int16_t>(value);
}

constexpr Complex16 Wrap16(int32_t re, int32_t im)
{
    return {Wrap16(re), Wrap16(im)};
}

constexpr int16_t Saturate16(int32_t value)
{
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

/// round(value >> shift), for a shift of 0 to 31.
constexpr int32_t RoundShift(int32_t value, int shift)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) + (Bit(shift) >> 1)) >> shift;
}

constexpr int32_t Abs(int32_t value)
{
    return value < 0 ? -value : value;
}

/// re^2 + im^2.
constexpr uint32_t Norm(Complex16 z)
{
    return static_cast<uint32_t>(z.re * z.re) + static_cast<uint32_t>(z.im * z.im);
}

/// Complex samples seen as re, im, re, im... for the real kernels.
inline Samples Interleaved(Points points)
{
    return {reinterpret_cast<Sample*>(points.data()), 2 * points.size()};
}

/// The same for points that are only read.
inline ConstSamples ConstInterleaved(ConstPoints points)
{
    return {reinterpret_cast<const Sample*>(points.data()), 2 * points.size()};
}
