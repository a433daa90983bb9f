// The bit patterns and constellations of V.34's training signals (clause 10.1.3), for both the sender and the receiver.
#pragma once

#include "signal/dsp/fixed_point.h"

#include <array>

/// The transmitter makes symbols, and the receiver decides them, this many at a time.
constexpr int V34_BATCH_SYMBOLS = 16;

constexpr uint16_t PATTERN_S = 0xCCCC;
constexpr uint16_t PATTERN_S_BAR = 0x6666;
constexpr uint16_t PATTERN_TRN = 0xFFFF;
constexpr uint16_t PATTERN_J4 = 0x8990;
constexpr uint16_t PATTERN_J16 = 0x89B0;
constexpr uint16_t PATTERN_J_PRIME = 0x899F;

/// One period of PP, as two labels of V34_PP_POINTS to the byte.
inline constexpr std::array<uint8_t, 24> PATTERN_PP = {0x00, 0x00, 0x54, 0x76, 0x20, 0x64, 0x30, 0x96,
                                                       0x84, 0x40, 0x50, 0x3A, 0x60, 0x60, 0xB4, 0x16,
                                                       0x80, 0x04, 0x90, 0x36, 0x24, 0xA0, 0xB0, 0x9A};

/// A parameter frame opens with this many ones; each of its 16-bit words has a start bit.
constexpr int FRAME_SYNC_BITS = 17;
constexpr int FRAME_WORD_BITS = 17;

constexpr int E_BITS = 20;
inline constexpr std::array<uint8_t, 3> PATTERN_E = {0xFF, 0xFF, 0x0F};

// Lengths in symbols.
constexpr int S_SYMBOLS = 128;
constexpr int S_BAR_SYMBOLS = 16;
constexpr int PP_PERIOD = 48;
constexpr int PP_SYMBOLS = 6 * PP_PERIOD;

/// Every constellation is sent with about this magnitude.
constexpr int V34_SYMBOL_RMS = 8192;

struct V34TrainingConstellation {
    int bitsPerSymbol;
    int amplitude;
    int8_t points[16][2];

    constexpr Complex16 operator[](int label) const
    {
        return Wrap16(points[label][0] * amplitude, points[label][1] * amplitude);
    }
};

inline constexpr V34TrainingConstellation V34_SILENCE{2, 0, {}};

// The two low bits of a label count clockwise quarter turns.
inline constexpr V34TrainingConstellation V34_4_POINTS{2, 5793, {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}};
// clang-format off
inline constexpr V34TrainingConstellation V34_16_POINTS{4, 2591, {
    {1, 1},   {1, -1},  {-1, -1}, {-1, 1},
    {-3, 1},  {1, 3},   {3, -1},  {-1, -3},
    {1, -3},  {-3, -1}, {-1, 3},  {3, 1},
    {-3, -3}, {-3, 3},  {3, 3},   {3, -3},
}};
inline constexpr V34TrainingConstellation V34_PP_POINTS{4, 68, {
    {120, 0},  {104, 60},   {60, 104},   {0, 120},  {-60, 104}, {-104, 60},
    {-120, 0}, {-104, -60}, {-60, -104}, {0, -120}, {60, -104}, {104, -60},
}};
// clang-format on

/// Symbol k of PP.
constexpr Complex16 V34PpSymbol(int k)
{
    k %= PP_PERIOD;
    return V34_PP_POINTS[PATTERN_PP[k / 2] >> 4 * (k % 2) & 0xF];
}
