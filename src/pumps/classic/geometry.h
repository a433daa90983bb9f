// Small steps in the signal plane that several of these pumps take.
#pragma once

#include "signal/dsp/oscillators.h"

/// Turned counter-clockwise by a number of right angles.
constexpr Complex16 QuarterTurns(Complex16 z, int turns)
{
    switch (turns & 3) {
    case 0: return z;
    case 1: return Wrap16(-z.im, z.re);
    case 2: return Wrap16(-z.re, -z.im);
    default: return Wrap16(z.im, -z.re);
    }
}

/// The step between the coordinates of an equalised signal.
constexpr int GRID = Q12_ONE;

/// The four points of V.22 at 1200 bit/s and of V.32 at 4800 bit/s, by quadrant.
constexpr Complex16 QUADRANT_CENTRES[] = {{3 * GRID, GRID}, {-GRID, 3 * GRID}, {-3 * GRID, -GRID}, {GRID, -3 * GRID}};

/// The index of the nearest of QUADRANT_CENTRES.
constexpr int NearestOfFour(Complex16 z)
{
    const bool upper = z.im >= -(z.re >> 1);
    if (z.im >> 1 < z.re)
        return upper ? 0 : 3;
    return upper ? 1 : 2;
}

/// Which of the levels -3, -1, 1, 3 is nearest, counted from 0.
constexpr int NearestLevel(int coordinate)
{
    return std::clamp((coordinate + 4 * GRID) >> 13, 0, 3);
}

constexpr int LevelValue(int level)
{
    return (2 * level - 3) * GRID;
}

/// An angle in COARSE_PHASE_TURN units, brought into [-half a turn, half a turn).
constexpr int WrapCoarseAngle(int angle)
{
    return ((angle + COARSE_PHASE_TURN / 2) & (COARSE_PHASE_TURN - 1)) - COARSE_PHASE_TURN / 2;
}

/// The Q14 phasor of an angle in COARSE_PHASE_TURN units.
inline Complex16 UnitPhasor(int angle)
{
    const Complex16 z = DspPhasorFromPhase(angle);
    return Wrap16(4 * z.re, 4 * z.im);
}

constexpr Complex16 ProductQ14(Complex16 a, Complex16 b)
{
    return Wrap16(RoundShift(a.re * b.re - a.im * b.im, 14), RoundShift(a.re * b.im + a.im * b.re, 14));
}
