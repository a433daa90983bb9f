// Phasors, oscillators and angles. The shared rules are in fixed_point.h.
#pragma once

#include "base/const_math.h"
#include "signal/dsp/fixed_point.h"

/// A turn in the units of phase accumulators and of DspAtan2. An accumulator's bits above 27 are ignored.
constexpr int32_t PHASE_TURN = 1 << 28;
/// A turn in the units of DspPhasorFromPhase and DspAtan2Rounded.
constexpr int COARSE_PHASE_TURN = 1 << 12;
/// The magnitude of every table phasor and generated carrier.
constexpr int PHASOR_AMPLITUDE = Q12_ONE;

/// The accumulator step of a tone.
constexpr int32_t PhaseStep(int hertz, int sampleRate)
{
    return static_cast<int32_t>(int64_t{hertz} * PHASE_TURN / sampleRate);
}

/// The Q15 rotation per sample of a carrier; a negative frequency mixes down.
consteval Complex16 CarrierStep(double hertz, int sampleRate)
{
    using namespace const_math;
    const double angle = 2 * PI * hertz / sampleRate;
    return {static_cast<int16_t>(Round(Q15_ONE * Cos(angle))), static_cast<int16_t>(Round(Q15_ONE * Sin(angle)))};
}

/// (cos, sin) of a phase in COARSE_PHASE_TURN units, interpolated from a quarter wave of 64 steps.
Complex16 DspPhasorFromPhase(int phase);

/// out[i] = the phasor of round((phase + i * step) >> 16). Returns the phase after the last element.
int32_t DspPhasorRamp(int32_t phase, int32_t step, Points out);

/// The real part of the same.
int32_t DspCosineRamp(int32_t phase, int32_t step, Samples out);

/// Writes z, then turns it by z = (rotation * z) >> 15, for each element.
void DspGeneratePhasorQ15(Complex16& z, Complex16 rotation, Points out);

/// Nudges |z| towards `amplitude`: if it is short, re moves away from zero by `step`; if long, im moves towards zero.
void DspStabilisePhasor(Complex16& z, int amplitude, int step);

/// The real parts of DspGeneratePhasorQ15, after which z is stabilised by a step of 7.
void DspRealOscillator(Complex16& z, Complex16 rotation, Samples out);

/// out = (x * the phasors of DspGeneratePhasorQ15) >> 14, after which z is stabilised by a step of 15.
void DspMixDown(Complex16& z, Complex16 rotation, ConstSamples x, Points out);

/// The phasors by which DspMixDown mixes as many samples as `out` holds, and z as it leaves it. DspComplexScaleQ14 of
/// the samples by them is what DspMixDown gives.
void DspMixerCarrier(Complex16& z, Complex16 rotation, Points out);

/// Writes z, turning it by the small angle of `rate` / 65536 radians per element.
void DspRunQuadratureOscillator(Complex16& z, int rate, Points out);

/// The angle of (x, y), from 0 to PHASE_TURN. That of (0, 0) is an eighth of a turn.
int32_t DspAtan2(int32_t x, int32_t y);

/// The same, from 0 to COARSE_PHASE_TURN.
inline int DspAtan2Rounded(int32_t x, int32_t y)
{
    return RoundShift(DspAtan2(x, y), 16);
}

inline int32_t DspAngleOfPacked(Complex16 z)
{
    return DspAtan2(z.re, z.im);
}

inline int DspAngleOfPackedRounded(Complex16 z)
{
    return DspAtan2Rounded(z.re, z.im);
}

/// An angle in PHASE_TURN units, brought into [-half a turn, half a turn).
constexpr int32_t WrapAngle(int32_t angle)
{
    return (angle << 4) >> 4;
}

/// out[i] = the wrapped angle from x[i - 1] to x[i], rounded to COARSE_PHASE_TURN units (at most half a turn, which
/// 16 bits hold). `previous` carries the last angle, in PHASE_TURN units, from call to call.
void DspFmDiscriminate(int32_t& previous, ConstPoints x, Samples out);
