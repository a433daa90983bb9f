// Sums, energies and dot products.
#include "signal/dsp/energy.h"

#include "signal/dsp/scalar.h"

namespace {

template <typename Term>
int32_t Sum(size_t count, Term term)
{
    int32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += term(i);
    return sum;
}

/// Kept to 16 bits, so that the products stay 16 by 16 for the vectoriser.
constexpr int16_t Quarter(Sample x)
{
    return Wrap16(x >> 2);
}

} // namespace

int32_t DspSum16(ConstSamples x)
{
    return Sum(x.size(), [=](size_t i) { return x[i]; });
}

int32_t DspEnergy16(ConstSamples x)
{
    return DspDotProduct16(x, x);
}

int32_t DspEnergyScaled16(ConstSamples x)
{
    return DspDotScaled16(x, x);
}

int32_t DspEnergyScaled16(ConstPoints x)
{
    return DspDotScaled16(x, x);
}

int32_t DspDotScaled16(ConstSamples a, ConstSamples b)
{
    return Sum(a.size(), [=](size_t i) { return Quarter(a[i]) * Quarter(b[i]); });
}

int32_t DspDotScaled16(ConstPoints a, ConstPoints b)
{
    return DspDotScaled16(ConstInterleaved(a), ConstInterleaved(b));
}

int32_t DspDotScaled32(ConstLongSamples a, ConstLongSamples b)
{
    return Sum(a.size(), [=](size_t i) { return (a[i] >> 2) * (b[i] >> 2); });
}

int32_t DspDotProduct16(ConstSamples a, ConstSamples b)
{
    return Sum(a.size(), [=](size_t i) { return a[i] * b[i]; });
}

int32_t DspDotProductStride2(ConstSamples x, ConstSamples taps)
{
    return Sum(taps.size(), [=](size_t i) { return x[2 * i] * taps[i]; });
}

Complex32 DspDotRealComplex16(ConstSamples weights, ConstPoints x, int shift)
{
    Complex32 sum{};
    for (size_t i = 0; i < weights.size(); ++i) {
        sum.re += weights[i] * x[i].re;
        sum.im += weights[i] * x[i].im;
    }
    return {sum.re >> shift, sum.im >> shift};
}

int32_t DspPhaseErrorSum(ConstPoints x, ConstPoints reference)
{
    return Sum(x.size(), [=](size_t i) { return reference[i].re * x[i].im - x[i].re * reference[i].im; });
}

int DspPeakMagnitude(ConstPoints x)
{
    uint32_t peak = 0;
    for (const Complex16 point : x)
        peak = std::max(peak, Norm(point));
    return DspIntSqrt(peak);
}
