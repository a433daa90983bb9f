#include "pumps/classic/fax/reacquisition.h"

#include "pumps/classic/geometry.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

int CoarseGain(uint32_t energy, uint32_t reference)
{
    constexpr int MOST_STEPS = 6, ROOT_TWO = 362;
    if (energy >= 2 * reference)
        return NO_ESTIMATE;
    if (energy <= reference >> 8)
        return GREATEST_CORRECTION;
    int steps = 0;
    while (steps < MOST_STEPS && reference >> (steps + 1) > energy)
        ++steps;
    return (steps % 2 ? ROOT_TWO : UNITY_CORRECTION) << steps / 2;
}

Folded Fold(Complex16 point, Complex16 direction)
{
    Folded best{point, -1, 0};
    for (int turns = 0; turns < 4; ++turns) {
        const Complex16 z = QuarterTurns(point, turns);
        const int64_t along = int64_t{z.re} * direction.re + z.im * direction.im;
        const int64_t across = int64_t{z.im} * direction.re - z.re * direction.im;
        if (along > best.along)
            best = {z, along, across < 0 ? -across : across};
    }
    return best;
}

int LockOnto(Complex16 point, int magnitude, Complex16& phasor)
{
    const int size = 2 * DspIntSqrt(Norm(Wrap16(point.re / 2, point.im / 2)));
    if (size == 0)
        return NO_ESTIMATE;
    phasor = ProductQ14(phasor, UnitPhasor(-DspAngleOfPackedRounded(point)));
    return std::min<int>((magnitude << 8) / size, INT16_MAX);
}

void ScaleToPeak(Points taps, int peak)
{
    if (const int present = DspPeakMagnitude(taps); present > 0)
        DspScaleShift16(Interleaved(taps), std::min<int>((peak << 12) / present, INT16_MAX), 12, Interleaved(taps));
}
