// What the two directions of V.22 and V.22bis agree on: the scrambler, the quadrant code and the signal points.
#pragma once

#include "pumps/classic/baseband/carrier.h"
#include "pumps/classic/geometry.h"

constexpr int V22_BAUD = 600;
constexpr int V22_SYMBOL_SAMPLES = FRAME_RATE_HZ / V22_BAUD;
/// One frame.
constexpr int V22_GROUP_SYMBOLS = BLOCK_SAMPLES / V22_SYMBOL_SAMPLES;

inline constexpr Carrier V22_LOW_CARRIER{1200};
inline constexpr Carrier V22_HIGH_CARRIER{2400};

/// The quarter turns that a symbol's first two bits stand for, and the way back (Table 1/V.22bis).
constexpr uint8_t V22_TURNS_OF_DIBIT[] = {1, 2, 0, 3};
constexpr uint8_t V22_DIBIT_OF_TURNS[] = {2, 0, 1, 3};

/// The first quadrant's points by a symbol's last two bits (Figure 2/V.22bis).
constexpr Complex16 V22_QUADRANT_POINTS[] = {{1, 1}, {1, 3}, {3, 1}, {3, 3}};
/// The one of them that 1200 bit/s uses.
constexpr int V22_POINT_AT_1200 = 2;

/// 1 + x^-14 + x^-17, with the inversion after 64 ones on the line (V.22bis 5).
struct V22Scrambler {
    uint32_t line; ///< newest bit on top
    int ones;
};

void V22Scramble(V22Scrambler& scrambler, Bytes bytes);
void V22Descramble(V22Scrambler& descrambler, Bytes bytes);
