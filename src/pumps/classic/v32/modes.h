// The signals that the V.32 and V.17 transmitter sends and the receiver decides, and the words that name rates.
#pragma once

#include "base/modulation.h"

/// All work is done in groups, each one frame at FRAME_RATE_HZ.
constexpr int V32_GROUP_SYMBOLS = 16;
constexpr int V32_SYMBOL_SAMPLES = 3;
constexpr int V32_GROUP_SAMPLES = V32_GROUP_SYMBOLS * V32_SYMBOL_SAMPLES;
constexpr int V32_MAX_GROUP_BYTES = 16;
/// Symbols in a second.
constexpr int V32_BAUD = 2400;

enum class V32Mode {
    SILENCE,
    TONES,     ///< the four points, straight from the fill pattern
    V17_TONES, ///< the same with two points and silence
    TWO_POINT_TRAINING,
    FOUR_POINT_TRAINING,
    V17_TRAINING,
    BPS_4800, ///< also the rate signals
    BPS_9600_UNCODED,
    BPS_7200,
    BPS_9600,
    BPS_12000,
    BPS_14400,
    BPS_16800,
    BPS_19200,
};

constexpr bool IsTrellisCoded(V32Mode mode)
{
    return mode >= V32Mode::BPS_7200;
}

constexpr bool IsWarped(V32Mode mode)
{
    return mode >= V32Mode::BPS_16800;
}

/// The 16 bits of an R or E sequence, the first one lowest (V.32bis 5.3).
using RateWord = uint16_t;

namespace RateBits {
constexpr RateWord SYNC_MASK = 0x888F;
constexpr RateWord R_SYNC = 0x8880; ///< with no rate beside it, a call for cleardown
constexpr RateWord E_SYNC = 0x888F;
constexpr RateWord ALWAYS_OFFERED = 0x0010;
constexpr RateWord TRELLIS = 0x0100;
constexpr RateWord ANY_RATE = 0x7660;
constexpr RateWord V32BIS_RATES = 0x7600;
} // namespace RateBits

constexpr bool HasRate(RateWord word)
{
    return word & RateBits::ANY_RATE;
}

int V32BitsPerSymbol(V32Mode mode);

/// 0 for a training signal.
RateMask V32RateCodeToBit(V32Mode mode);

RateWord V32BuildLocalRateWord(RateMask rates, bool v32bis);

/// The highest rate of a word; SILENCE if it has none.
V32Mode V32RateWordToCode(RateWord word);

/// The E word for the highest rate of a word.
RateWord V32RateWordToEndWord(RateWord word);

/// Whether this error power allows a data mode. A `scale` of 256 leaves the thresholds as they are.
bool V32RatePermitted(V32Mode mode, int32_t mse, int scale);

/// The word less the rates that this error power rules out. A `scale` of 256 leaves the thresholds as they are.
RateWord V32RatesPermitted(RateWord word, int32_t mse, int scale);

/// Bounds on the upper half of the error power, for a threshold scale of 256.
struct V32ErrorLevels {
    int32_t granted; ///< the rate may be chosen below this
    int32_t retrain;
    int32_t rateUp;
};

V32ErrorLevels V32ErrorLevelsOf(V32Mode mode);
