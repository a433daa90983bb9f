// Tap updates of the equalisers and echo cancellers, and the timing detector. The shared rules are in fixed_point.h.
#pragma once

#include "signal/dsp/fixed_point.h"

/// taps[j] += round(sum over k of errors[k] * conj(x[j + k * stride]) >> shift).
void DspComplexCorrelateAdd(ConstPoints x, ConstPoints errors, int stride, int shift, Points taps);

/// taps[j] += round(sum over k of errors[k] * x[j + k * stride] >> shift).
void DspLmsUpdateComplexTaps(ConstSamples x, ConstPoints errors, int stride, int shift, Points taps);

/// The same for taps of 32 bits whose parts lie apart: re[j] += round(sum over k of errors[k].re * x[j + k * stride]
/// >> shift), and im[j] likewise with the errors' imaginary parts.
void DspLmsUpdateSplitTaps(ConstSamples x, ConstPoints errors, int stride, int shift, LongSamples re, LongSamples im);

/// y[n] = sum over i and k with n = i * stride + k of re[k] * errors[i].re + im[k] * errors[i].im, in 32 bits that
/// wrap: the transpose of a filter of complex taps, whose parts lie apart, over real samples. It refers the errors of
/// the filter's outputs back to its input.
void DspFirTransposeSplitTaps(ConstSamples re, ConstSamples im, ConstPoints errors, int stride, LongSamples y);

/// The proportionate update of Q16 taps: taps[j] += round(sum over k of x[j + k] * ((s[j] * errors[k]) >> 16) >>
/// shift). The step s[j] follows |taps[j]|, but is at least rho / 65536 of the largest (0 selects 1/32), and the steps
/// are scaled to a mean of about 8192.
void DspAdaptTapsNormalised(ConstSamples x, ConstSamples errors, int shift, int rho, LongSamples taps);

/// Two resonators, at plus and minus a quarter of the sample rate.
struct BandEdgeState {
    Complex32 upper;
    Complex32 lower;
};

/// The summed product of the two band edges of a signal sampled twice per symbol; its angle is the timing phase.
struct BandEdgeProduct {
    int32_t q; ///< The first output: the sum of u * r + s * v, the edges being (u, v) and (r, s).
    int32_t p; ///< The second output: the sum of u * s - r * v.
};

/// Runs the resonators over x. Even samples add to the product and odd ones subtract.
BandEdgeProduct DspBandEdgeTimingError(ConstPoints x, BandEdgeState& state);
