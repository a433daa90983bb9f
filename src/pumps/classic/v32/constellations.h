// The signal points of every mode, the way back from a point to its symbol, and the codes that lead to them.
#pragma once

#include "pumps/classic/v32/modes.h"
#include "signal/dsp/fixed_point.h"

/// The (x, y) bytes of each symbol value. Every set has about the power of (84, 28).
std::span<const int8_t> V32PointTable(V32Mode mode);

/// The symbol value of the uncoded 16-point set, by the levels 0 to 3 of a point's coordinates.
int V32UncodedSymbol(int xLevel, int yLevel);

/// The trellis decoder works on the lattice of points whose coordinates, in these units, have an odd sum. The sets of
/// 7200 and 12000 bit/s are turned by 45 degrees to lie on it.
constexpr int V32_LATTICE_UNIT = 64;

constexpr bool IsTurnedOntoLattice(V32Mode mode)
{
    return mode == V32Mode::BPS_7200 || mode == V32Mode::BPS_12000;
}

/// The symbol value, less its trellis bit, at a lattice point; outside the signal set, that of a point nearby.
int V32LatticeSymbol(V32Mode mode, Complex16 point);

/// Spreads the outer points of the two highest rates apart, and brings them back.
void V32Warp(Points points);
void V32Unwarp(Points points);

/// The differential code of Table 1/V.32, by the dibit and the previous line dibit. It is its own inverse.
constexpr uint8_t V32_QUADRANT_CODE[4][4] = {{2, 0, 3, 1}, {3, 2, 1, 0}, {0, 1, 2, 3}, {1, 3, 0, 2}};
