// Radix-2 Fourier transforms. Lengths are powers of two; input and output must not overlap.
#pragma once

#include "signal/dsp/fixed_point.h"

constexpr int MAX_FFT_POINTS = 128;

/// out = the DFT of n = out.size() points (2 to 128), times 8 / n when n is above 8.
void DspFft(ConstPoints in, Points out);

/// out = bins 0 to n - 1 of the DFT of 2 n real samples, n = out.size(), scaled like DspFft of n points.
void DspRealFft(ConstSamples in, Points out);

/// The way back from n bins to 2 n real samples. The bins are overwritten.
void DspInverseFft(Points bins, Samples out);
