// The 1664-point superconstellation and the shell mapper that picks rings of it (V.34 clauses 9.1 and 9.4).
#pragma once

#include "pumps/v34/datapump/frame_parameters.h"

/// Points are held as this many times their odd-integer coordinates.
constexpr int LATTICE_UNIT = 128;

/// The point of a label in the quarter whose coordinates are both 1 modulo 4. Labels rise with energy.
Complex16 V34PointOf(int label);

/// The label of a point of that quarter. A point outside the superconstellation gets QUARTER_POINTS.
int V34Slice2D(Complex16 point);

/// Clockwise by quarter turns. The turn is as random as the data, so it takes no branch: the parts are chosen by a
/// mask, which GCC does not turn back into a branch as it did the choice by a condition.
constexpr Complex16 V34Rotate(Complex16 point, int quarters)
{
    const int32_t odd = -(quarters & 1), sign = 1 - (quarters & 2);
    const int32_t re = (point.re & ~odd) | (point.im & odd), im = (point.im & ~odd) | (-point.re & odd);
    return Wrap16(sign * re, sign * im);
}

/// The ring of each symbol of a mapping frame.
using V34Rings = std::array<uint8_t, MAPPING_FRAME_SYMBOLS>;

/// Combination number `index` of `rings` rings, the combinations being ordered by their sum. `index` is below rings^8.
V34Rings V34ShellMap(int rings, uint32_t index);

/// The inverse. Every ring is below `rings`.
uint32_t V34ShellDemap(int rings, const V34Rings& combination);

/// Stretches the outer points against the quantising noise of a PCM link (clause 9.7).
void V34NonlinearEncode(Points points);
void V34NonlinearDecode(Points points);
