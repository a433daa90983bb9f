// The spectrum on which all call-progress detectors work: the last 256 samples, taken anew for every block.
#pragma once

#include "signal/dsp/fixed_point.h"

#include <array>

constexpr int SPECTRUM_BINS = 128;

/// The bin of a frequency, rounded down; bins are 31.25 Hz wide.
constexpr int BinOf(int32_t hertz)
{
    return std::clamp(hertz, 0, CODEC_RATE_HZ) * 2 * SPECTRUM_BINS / CODEC_RATE_HZ;
}

struct Spectrum {
    std::array<Sample, 2 * SPECTRUM_BINS> window;
    std::array<Complex16, SPECTRUM_BINS> bins;
    std::array<int32_t, SPECTRUM_BINS> power;
    int32_t total; ///< of every bin but the first

    /// The power of the bins from `first` to `last`, as far as they exist.
    int32_t Band(int first, int last) const;

    /// The power of a bin and the next, between which a tone lies.
    int32_t Pair(int first) const { return power[first] + power[first + 1]; }

    void Analyse(ConstSamples block);
};
