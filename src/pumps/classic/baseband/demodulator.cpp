#include "pumps/classic/baseband/demodulator.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/scalar.h"

#include <bit>

namespace {

constexpr int GAIN_SHIFT = 8;

} // namespace

void ReceiveGain::Set(int gain)
{
    value = std::clamp<int>(gain, 1, INT16_MAX);
    exponent = static_cast<int>(std::bit_width(static_cast<unsigned>(value))) - (GAIN_SHIFT + 1);
}

void ReceiveGain::SetFromEnergy(int32_t target, int32_t energy)
{
    Set(target / std::max(DspIntSqrt(energy), 1));
}

void Demodulator::Reset()
{
    Zero(*this);
    readPos = HISTORY;
    gain.Set(ReceiveGain::UNITY);
}

void Demodulator::Put(ConstSamples block, const Carrier& carrier)
{
    const int count = Count(block);
    DspSlide(re, count);
    DspSlide(im, count);
    const Samples newRe = Samples{re}.last(count), newIm = Samples{im}.last(count);
    DspMulShift16(block, ConstSamples{carrier.cos}.subspan(carrierPlace), 14, newRe);
    DspMulShift16(block, ConstSamples{carrier.sin}.subspan(carrierPlace), 14, newIm);
    DspNegate16(newIm, newIm);
    carrierPlace = (carrierPlace + count) % CARRIER_PERIOD;
    readPos -= count;
}

uint32_t Demodulator::Energy(int count) const
{
    return DspEnergyScaled16(ConstSamples{re}.subspan(readPos, count)) +
           DspEnergyScaled16(ConstSamples{im}.subspan(readPos, count));
}

int32_t Demodulator::Level(ConstPoints samples) const
{
    const uint64_t mean = static_cast<uint32_t>(DspEnergyScaled16(samples)) / (2 * Count(samples));
    const uint64_t level = gain.exponent < 0 ? mean << -2 * gain.exponent : mean >> 2 * gain.exponent;
    return static_cast<int32_t>(std::min<uint64_t>(level, INT32_MAX));
}

void Demodulator::Scale(Points samples) const
{
    DspScaleShift16(Interleaved(samples), gain.value, gain.exponent + GAIN_SHIFT, Interleaved(samples));
}
