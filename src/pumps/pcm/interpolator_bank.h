// Fractional-delay filters, with which the PCM pump moves samples between the codec's clock and the network's.
#pragma once

#include "base/const_math.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"

#include <array>

/// One sample's worth of interpolator phase. The top six bits below it choose a row of the bank.
constexpr int32_t INTERPOLATOR_SAMPLE = 1 << 30;
constexpr int INTERPOLATOR_ROW_SHIFT = 24;
constexpr int INTERPOLATOR_ROWS = INTERPOLATOR_SAMPLE >> INTERPOLATOR_ROW_SHIFT;
/// Drifts are 64 times finer than phases.
constexpr int DRIFT_SHIFT = 6;
/// The most outputs of one PcmInterpolate.
constexpr int MAX_INTERPOLATED = 64;

/// Row r reads the signal r / 64 of a sample after tap Taps / 2 - 1; the last row only serves as a neighbour.
template <size_t Taps>
using InterpolatorBank = std::array<std::array<int16_t, Taps>, INTERPOLATOR_ROWS + 1>;

consteval double BesselI0(double squaredArgument)
{
    double term = 1;
    double sum = 1;
    for (int k = 1; k < 20; ++k) {
        term *= squaredArgument / (4 * k * k);
        sum += term;
    }
    return sum;
}

/// A Kaiser-windowed sinc. `cutoff` is a fraction of half the sample rate, and every row sums to `dcGain`.
template <size_t Taps>
consteval InterpolatorBank<Taps> MakeInterpolatorBank(double cutoff, double beta, int dcGain)
{
    constexpr double HALF = Taps / 2.0;
    InterpolatorBank<Taps> bank{};
    for (int row = 0; row <= INTERPOLATOR_ROWS; ++row) {
        std::array<double, Taps> taps{};
        double sum = 0;
        for (size_t k = 0; k < Taps; ++k) {
            const double time = static_cast<double>(k) - (HALF - 1) - static_cast<double>(row) / INTERPOLATOR_ROWS;
            taps[k] = const_math::Sinc(cutoff * time) * BesselI0(beta * beta * (1 - time * time / (HALF * HALF)));
            sum += taps[k];
        }
        for (size_t k = 0; k < Taps; ++k)
            bank[row][k] = static_cast<int16_t>(const_math::Round(taps[k] * dcGain / sum));
    }
    return bank;
}

/// Reads x at `phase`, which moves on by `drift` with each output, blending the two nearest rows. Returns the phase
/// after the last output, which may have left the range of one sample.
template <size_t Taps>
int32_t PcmInterpolate(const InterpolatorBank<Taps>& bank, int shift, ConstSamples x, int32_t phase, int32_t drift,
                       Samples out)
{
    std::array<Sample, MAX_INTERPOLATED> buffer;
    const Samples later = std::span{buffer}.first(out.size());
    const int row = phase >> INTERPOLATOR_ROW_SHIFT;
    const int32_t rowStart = row << INTERPOLATOR_ROW_SHIFT;
    DspFirFilterPair(x, bank[row], bank[row + 1], shift, out, later);
    const int32_t fraction = DspInterpolateRamp16(out, later, (phase - rowStart) << DRIFT_SHIFT, drift, 14, out);
    return rowStart + RoundShift(fraction, DRIFT_SHIFT);
}

/// Brings a phase back within one sample, and returns the whole samples taken off it.
constexpr int WrapInterpolatorPhase(int32_t& phase)
{
    const int whole = phase >> 30;
    phase &= INTERPOLATOR_SAMPLE - 1;
    return whole;
}
