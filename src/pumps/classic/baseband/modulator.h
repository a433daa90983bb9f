// The pulse shaper and mixer of the V.22 and V.29 transmitters, whose symbols last a whole number of samples.
#pragma once

#include "pumps/classic/baseband/carrier.h"
#include "signal/dsp/vector.h"

/// A pulse has a row of taps for each sample of a symbol, the newest symbol's tap last.
template <size_t SymbolSamples, size_t Taps>
struct Modulator {
    static constexpr size_t FRAME_SYMBOLS = BLOCK_SAMPLES / SymbolSamples;
    using Pulse = Sample[SymbolSamples][Taps];

    std::array<Sample, Taps - 1 + FRAME_SYMBOLS> re, im;
    int carrierPlace;

    /// Turns FRAME_SYMBOLS symbols into a frame. The pulse has `shift` fraction bits.
    void Modulate(ConstPoints symbols, const Pulse& pulse, int shift, const Carrier& carrier, Samples frame)
    {
        DspSlide(re, FRAME_SYMBOLS);
        DspSlide(im, FRAME_SYMBOLS);
        for (size_t i = 0; i < FRAME_SYMBOLS; ++i) {
            re[Taps - 1 + i] = symbols[i].re;
            im[Taps - 1 + i] = symbols[i].im;
        }
        // The products are taken along the longer side of the pulse, so that the compiler can vectorise them.
        if constexpr (SymbolSamples >= Taps)
            ShapeBySymbol(pulse, shift, carrier, frame);
        else
            ShapeBySample(pulse, shift, carrier, frame);
        carrierPlace = (carrierPlace + BLOCK_SAMPLES) % CARRIER_PERIOD;
    }

private:
    void Mix(int32_t sumRe, int32_t sumIm, int shift, const Carrier& carrier, size_t n, Samples frame) const
    {
        frame[n] = Wrap16((RoundShift(sumRe, shift) * carrier.cos[carrierPlace + n] -
                           RoundShift(sumIm, shift) * carrier.sin[carrierPlace + n]) >>
                          14);
    }

    /// Each sample's taps in one dot product.
    void ShapeBySample(const Pulse& pulse, int shift, const Carrier& carrier, Samples frame) const
    {
        for (size_t n = 0; n < BLOCK_SAMPLES; ++n) {
            const Sample* taps = pulse[n % SymbolSamples];
            const size_t oldest = n / SymbolSamples;
            Complex32 sum{};
            for (size_t m = 0; m < Taps; ++m)
                sum = {sum.re + taps[m] * re[oldest + m], sum.im + taps[m] * im[oldest + m]};
            Mix(sum.re, sum.im, shift, carrier, n, frame);
        }
    }

    /// Symbol by symbol, each tap's products for all the samples of the symbol at once.
    void ShapeBySymbol(const Pulse& pulse, int shift, const Carrier& carrier, Samples frame) const
    {
        std::array<std::array<Sample, SymbolSamples>, Taps> byTap;
        for (size_t m = 0; m < Taps; ++m)
            for (size_t p = 0; p < SymbolSamples; ++p)
                byTap[m][p] = pulse[p][m];
        for (size_t symbol = 0; symbol < FRAME_SYMBOLS; ++symbol) {
            std::array<int32_t, SymbolSamples> sumRe{}, sumIm{};
            for (size_t m = 0; m < Taps; ++m) {
                const Sample symbolRe = re[symbol + m], symbolIm = im[symbol + m];
                for (size_t p = 0; p < SymbolSamples; ++p) {
                    sumRe[p] += byTap[m][p] * symbolRe;
                    sumIm[p] += byTap[m][p] * symbolIm;
                }
            }
            for (size_t p = 0; p < SymbolSamples; ++p)
                Mix(sumRe[p], sumIm[p], shift, carrier, symbol * SymbolSamples + p, frame);
        }
    }
};
