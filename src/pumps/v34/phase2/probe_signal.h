// The tones of the line-probing signals L1 and L2 (V.34 table 17).
#pragma once

#include "base/types.h"

#include <array>

/// Samples in one period, which is that of 150 Hz.
constexpr int PROBE_PERIOD = 64;
constexpr int PROBE_TONES = 21;

struct ProbeTone {
    uint8_t bin; ///< the frequency over 150 Hz
    bool inverted;
};

inline constexpr std::array<ProbeTone, PROBE_TONES> PROBE_TONE_TABLE = {{
    {1, false},  {2, true},  {3, false},  {4, false},  {5, false}, {7, false},  {9, false},
    {10, false}, {11, true}, {13, false}, {14, false}, {15, true}, {17, false}, {18, true},
    {19, false}, {20, true}, {21, true},  {22, true},  {23, true}, {24, false}, {25, false},
}};

/// One value for each tone.
using ToneValues = std::array<int16_t, PROBE_TONES>;
