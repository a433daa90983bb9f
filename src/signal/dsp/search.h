// Searches through a signal: for the window of greatest energy, and for a periodic pattern and its reversal.
#pragma once

#include "signal/dsp/fixed_point.h"

constexpr int NO_ENERGY_PEAK = -1;

/// The first start, from 0 to size - window - 1, of the window with the greatest DspEnergyScaled16. NO_ENERGY_PEAK if
/// that is less than threshold / 4096 of the whole; a threshold of 0 accepts any.
int DspFindEnergyPeak16(ConstSamples x, int window, int threshold);
int DspFindEnergyPeak16(ConstPoints x, int window, int threshold);

/// The same for the squares of x >> shift. A total that overflows gives NO_ENERGY_PEAK too.
int DspFindEnergyPeak32(ConstLongSamples x, int window, int shift, int threshold);
int DspFindEnergyPeak32(std::span<const Complex32> x, int window, int shift, int threshold);

// How a block of samples compares with earlier ones.
constexpr uint32_t PERIODIC_REVERSED = 4;    ///< It is the block one lag earlier with its sign reversed.
constexpr uint32_t PERIODIC_REPEATS = 8;     ///< It repeats the block one lag earlier.
constexpr uint32_t PERIODIC_SECOND_LAG = 16; ///< It repeats the block at the second lag.

/// Compares the `count` samples before `end` with those `lag1` and, unless 0, `lag2` samples earlier, which must exist,
/// as must 16 samples before `end`. Silence and a nearly constant signal give 0.
uint32_t V34ClassifyPeriodicSignal(int count, int lag1, int lag2, const Sample* end);

enum class Pattern { PERIODIC = 2, REVERSAL = 3, SECOND_LAG = 4 };

/// `position` is where in the block a reversal lies; it may be negative.
using PatternCallback = void (*)(Pattern found, int position);

struct PatternSearch {
    PatternCallback callback;
    bool armed; ///< Set by the user while a reversal is expected.
    int lag1;
    int lag2;
};

/// Starts a search, not armed. Note the order of the lags.
void DspSetPatternSearch(PatternSearch& search, int lag2, int lag1, PatternCallback callback);

/// Classifies a block in steps of 12 samples. Reports the first reversal if armed, then each period that held
/// throughout. The memory before the block holds its history: 20 samples more than the longer lag.
void DspSearchPattern(PatternSearch& search, ConstSamples block);
