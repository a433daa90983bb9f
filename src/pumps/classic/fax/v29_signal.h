// What the two directions of V.29 agree on: the signal points and the training pattern.
#pragma once

#include "pumps/classic/baseband/carrier.h"

/// One frame.
constexpr int V29_GROUP_SYMBOLS = 16;
constexpr int V29_SYMBOL_SAMPLES = 3;
constexpr int V29_CONDITIONING_SYMBOLS = 384;
constexpr int V29_ONES_SYMBOLS = 48;

inline constexpr Carrier V29_CARRIER{1700};

/// A point's index is its phase in eighths of a turn, plus this for the outer point of that phase.
constexpr int V29_OUTER = 8;

constexpr Complex16 V29Point(int index, int unit)
{
    constexpr Complex16 POINTS[] = {{3, 0}, {1, 1}, {0, 3}, {-1, 1}, {-3, 0}, {-1, -1}, {0, -3}, {1, -1},
                                    {5, 0}, {3, 3}, {0, 5}, {-3, 3}, {-5, 0}, {-3, -3}, {0, -5}, {3, -3}};
    return Wrap16(POINTS[index].re * unit, POINTS[index].im * unit);
}

// The training points (Figure 4/V.29): A and C at every rate, B and D by the bits per symbol.
constexpr int V29_POINT_A = 4;
constexpr int V29_POINT_C = 0;

constexpr int V29PointB(int bits)
{
    return bits == 4 ? V29_OUTER + 7 : bits == 3 ? 7 : 6;
}

constexpr int V29PointD(int bits)
{
    return V29PointB(bits) - 4;
}

/// The sequence 1 + x^-6 + x^-7 that chooses between C and D.
struct V29Conditioning {
    static constexpr uint8_t START = 0b0101010;

    uint8_t state;

    int NextPoint(int bits)
    {
        const int bit = state & 1;
        state = static_cast<uint8_t>(state >> 1 | ((state >> 1 ^ bit) & 1) << 6);
        return bit ? V29PointD(bits) : V29_POINT_C;
    }
};
