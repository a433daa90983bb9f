// The first stage of the V.22, V.27ter and V.29 receivers: from line samples to two baseband samples per symbol.
#pragma once

#include "pumps/classic/baseband/carrier.h"
#include "pumps/classic/sampling_phase.h"

/// The bank of a response whose last tap is zero, each delay made with a windowed sinc.
template <size_t Taps>
consteval FilterBank<Taps> DelayedResponses(const Filter<Taps>& response)
{
    using namespace const_math;
    constexpr int REACH = 8;
    FilterBank<Taps> bank{};
    for (int phase = 0; phase <= FILTER_BANK_PHASES; ++phase) {
        std::array<double, Taps> sums{};
        for (int lag = 1 - REACH; lag <= REACH; ++lag) {
            const double t = lag - double(phase) / FILTER_BANK_PHASES;
            const double weight = Sinc(t) * (1 + Cos(PI * t / REACH)) / 2;
            for (int k = std::max(lag, 0); k < Count(sums) + std::min(lag, 0); ++k)
                sums[k] += weight * response[k - lag];
        }
        for (size_t k = 0; k < Taps; ++k)
            bank[phase][k] = static_cast<Sample>(Round(sums[k]));
    }
    return bank;
}

/// A gain of value / 256. Its power of two is applied inside the filter, so that a weak signal keeps its precision.
struct ReceiveGain {
    static constexpr int UNITY = 256;

    int value;
    int exponent;

    void Set(int gain);
    /// target / sqrt(energy), or the greatest gain there is.
    void SetFromEnergy(int32_t target, int32_t energy);
};

/// The two parts are kept apart, which makes each filter output two plain dot products.
struct Demodulator {
    static constexpr int HISTORY = 136;

    std::array<Sample, HISTORY + BLOCK_SAMPLES> re, im;
    int carrierPlace;
    int readPos; ///< where the next group starts
    ReceiveGain gain;

    void Reset();

    /// Mixes down at most BLOCK_SAMPLES.
    void Put(ConstSamples block, const Carrier& carrier);

    /// Whether the next group starts more than `margin` samples before the newest frame.
    bool Ready(int margin) const { return HISTORY - readPos > margin; }

    /// DspEnergyScaled16 of the next group's first line samples.
    uint32_t Energy(int count) const;

    /// Fills `out` with samples `spacing` quarters of an input sample apart, the first one `phase` after `readPos`.
    /// They come magnified by 2^gain.exponent.
    template <size_t Taps>
    void Interpolate(const FilterBank<Taps>& bank, int32_t phase, int spacing, int shift, Points out) const
    {
        const int cycle = spacing % 4 == 0 ? 1 : spacing % 2 == 0 ? 2 : 4;
        for (int first = 0; first < cycle; ++first) {
            int32_t fraction = phase + first * spacing * (SAMPLING_PHASE_ONE / 4);
            int start = readPos + TakeWholeSamples(fraction);
            const Filter<Taps> filter = FilterAt(bank, fraction);
            for (int i = first; i < Count(out); i += cycle, start += cycle * spacing / 4) {
                const Sample* x = ConstSamples{re}.subspan(start, Taps).data();
                const Sample* y = im.data() + start;
                Complex32 sum{};
                for (size_t k = 0; k < Taps; ++k)
                    sum = {sum.re + x[k] * filter[k], sum.im + y[k] * filter[k]};
                out[i] = Wrap16(sum.re >> (shift - gain.exponent), sum.im >> (shift - gain.exponent));
            }
        }
    }

    /// The mean DspEnergyScaled16 of one part of such samples, as it would be without that magnification.
    int32_t Level(ConstPoints samples) const;

    /// Applies the rest of the gain to them.
    void Scale(Points samples) const;
};
