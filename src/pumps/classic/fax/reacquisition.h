// What V.17 and V.29 need to find gain and phase again from the data itself, after a level step or a drop-out.
#pragma once

#include "signal/dsp/fixed_point.h"

/// Gains are Q8.
constexpr int NO_ESTIMATE = -1;
constexpr int UNITY_CORRECTION = 256;
constexpr int GREATEST_CORRECTION = 4096;

/// A gain that the loudest line cannot overload, from which the search goes upwards; and the end of that search.
constexpr int SAFE_GAIN = 100;
constexpr int GREATEST_GAIN = 8500;

constexpr int Corrected(int gain, int correction)
{
    return (gain * correction) >> 8;
}

/// A quarter of a point, whose products fit 32 bits with room to spare.
constexpr Complex16 Quartered(Complex16 z)
{
    return Wrap16(z.re >> 2, z.im >> 2);
}

/// The gain, in steps of 3 dB, that brings an energy up to within 3 dB of the reference. NO_ESTIMATE if it is too high.
int CoarseGain(uint32_t energy, uint32_t reference);

/// A point brought as near to a direction as quarter turns can, and how near that is.
struct Folded {
    Complex16 point;
    int64_t along;  ///< the dot product
    int64_t across; ///< the size of the cross product

    /// Whether the tangent of the angle that is left is less than `sixtyFourths` / 64.
    bool Within(int sixtyFourths) const { return across * 64 < along * sixtyFourths; }
};

Folded Fold(Complex16 point, Complex16 direction);

/// Turns a carrier loop's phasor so that `point` comes to lie on the real axis, and returns the gain that gives it
/// `magnitude`. NO_ESTIMATE for a point too small to have a direction.
int LockOnto(Complex16 point, int magnitude, Complex16& phasor);

/// Scales an equaliser so that its largest tap has this magnitude; one without taps is left alone.
void ScaleToPeak(Points taps, int peak);
