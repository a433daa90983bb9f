// Sums, energies and dot products. The first span sets the count; the shared rules are in fixed_point.h.
#pragma once

#include "signal/dsp/fixed_point.h"

int32_t DspSum16(ConstSamples x);

/// The sum of x^2.
int32_t DspEnergy16(ConstSamples x);

/// The sum of (x >> 2)^2: the pumps' standard measure of energy.
int32_t DspEnergyScaled16(ConstSamples x);
int32_t DspEnergyScaled16(ConstPoints x);

/// The sum of (a >> 2) * (b >> 2); for points, the real part of that sum over a * conj(b).
int32_t DspDotScaled16(ConstSamples a, ConstSamples b);
int32_t DspDotScaled16(ConstPoints a, ConstPoints b);
int32_t DspDotScaled32(ConstLongSamples a, ConstLongSamples b);

/// The sum of a * b.
int32_t DspDotProduct16(ConstSamples a, ConstSamples b);

/// The sum of x[2 k] * taps[k] over all taps.
int32_t DspDotProductStride2(ConstSamples x, ConstSamples taps);

/// (the sum of weights * x) >> shift, in each part.
Complex32 DspDotRealComplex16(ConstSamples weights, ConstPoints x, int shift);

/// The imaginary part of the sum of x * conj(reference): positive when x leads.
int32_t DspPhaseErrorSum(ConstPoints x, ConstPoints reference);

/// The largest |x|, as DspIntSqrt gives it.
int DspPeakMagnitude(ConstPoints x);
