// The pulse shaper and mixer of the V.22 and V.29 transmitters, whose symbols last a whole number of samples.
#pragma once

#include "pumps/classic/baseband/carrier.h"
#include "signal/dsp/filters.h"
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
        DspShapeAndMix(re, im, ConstSamples{&pulse[0][0], SymbolSamples * Taps}, Taps, SymbolSamples, shift,
                       ConstSamples{carrier.cos}.subspan(carrierPlace), ConstSamples{carrier.sin}.subspan(carrierPlace),
                       frame);
        carrierPlace = (carrierPlace + BLOCK_SAMPLES) % CARRIER_PERIOD;
    }
};
