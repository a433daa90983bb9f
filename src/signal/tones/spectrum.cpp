// The call-progress spectrum.
#include "signal/tones/spectrum.h"

#include "signal/dsp/fft.h"
#include "signal/dsp/vector.h"

namespace {

/// Keeps a full-scale tone within the 16 bits of a bin.
constexpr int HEADROOM_SHIFT = 3;
constexpr int POWER_SHIFT = 4;

} // namespace

int32_t Spectrum::Band(int first, int last) const
{
    int32_t sum = 0;
    for (int bin = first; bin <= std::min(last, SPECTRUM_BINS - 1); ++bin)
        sum += power[bin];
    return sum;
}

void Spectrum::Analyse(ConstSamples block)
{
    const Samples newest = DspShiftIn(window, block);
    DspScaleShift16(newest, 1, HEADROOM_SHIFT, newest);
    DspRealFft(window, bins);
    std::ranges::transform(bins, power.begin(), [](Complex16 bin) { return Norm(bin) >> POWER_SHIFT; });
    total = Band(1, SPECTRUM_BINS - 1);
}
