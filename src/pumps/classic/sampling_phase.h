// Where between two input samples a receiver takes its own, and the filter that takes them there.
#pragma once

#include "signal/dsp/vector.h"

#include <array>

constexpr int SAMPLING_PHASE_BITS = 24;
constexpr int32_t SAMPLING_PHASE_ONE = 1 << SAMPLING_PHASE_BITS;

/// Leaves the fraction of a sample in `phase`, and returns the whole samples that were there.
constexpr int TakeWholeSamples(int32_t& phase)
{
    const int whole = phase >> SAMPLING_PHASE_BITS;
    phase &= SAMPLING_PHASE_ONE - 1;
    return whole;
}

constexpr int FILTER_BANK_PHASES = 8;

template <size_t Taps>
using Filter = std::array<Sample, Taps>;

/// One response at each eighth of a sample's delay, up to a whole sample.
template <size_t Taps>
using FilterBank = std::array<Filter<Taps>, FILTER_BANK_PHASES + 1>;

/// The response for a fraction of a sample, interpolated between two of the bank's.
template <size_t Taps>
Filter<Taps> FilterAt(const FilterBank<Taps>& bank, int32_t phase)
{
    constexpr BitField ROW{21, 3}, WEIGHT{11, 10};
    Filter<Taps> filter;
    DspInterpolate16(bank[ROW.Of(phase)], bank[ROW.Of(phase) + 1], WEIGHT.Of(phase), WEIGHT.width, filter);
    return filter;
}
