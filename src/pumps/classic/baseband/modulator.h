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
        for (size_t n = 0; n < BLOCK_SAMPLES; ++n) {
            const Sample* taps = pulse[n % SymbolSamples];
            const size_t oldest = n / SymbolSamples;
            Complex32 sum{};
            for (size_t m = 0; m < Taps; ++m)
                sum = {sum.re + taps[m] * re[oldest + m], sum.im + taps[m] * im[oldest + m]};
            frame[n] = Wrap16((RoundShift(sum.re, shift) * carrier.cos[carrierPlace + n] -
                               RoundShift(sum.im, shift) * carrier.sin[carrierPlace + n]) >>
                              14);
        }
        carrierPlace = (carrierPlace + BLOCK_SAMPLES) % CARRIER_PERIOD;
    }
};
