#include "pumps/classic/fax/v29_estimators.h"

#include "pumps/classic/geometry.h"

namespace {

// Tangents in 64ths: half the angle between the families, and the least that they may seem to lie apart.
constexpr int FAMILY_WIDTH = 26;
constexpr int LEAST_SEPARATION = 44;

constexpr int CENTROID_SHIFT = 4;
constexpr int OUTER_SHIFT = 3;

uint32_t Energy(Complex16 point)
{
    return Norm(Quartered(point));
}

/// That of the outer points, on the axes and the diagonals together.
uint32_t ReferenceEnergy(int bitsPerSymbol)
{
    return bitsPerSymbol == 4 ? 23503006 : 9437184;
}

/// Moves a mean towards a point; the first point starts it.
void Follow(Complex16& mean, Complex16 point, int shift)
{
    if (mean == Complex16{})
        mean = point;
    point = Fold(point, mean).point;
    mean = Wrap16(mean.re + RoundShift(point.re - mean.re, shift), mean.im + RoundShift(point.im - mean.im, shift));
}

} // namespace

void V29PowerStatistic::Take(ConstPoints group)
{
    int sixteenths = 20;
    for (const Complex16 point : group) {
        const uint32_t power = Energy(point);
        if (power <= energy / 16 * sixteenths)
            continue;
        energy = energy ? energy + power / 8 - energy / 8 : power;
        sixteenths = 10;
    }
}

int V29PowerStatistic::GainCorrection(int bitsPerSymbol) const
{
    return CoarseGain(energy, ReferenceEnergy(bitsPerSymbol));
}

void V29Centroids::Take(ConstPoints group, int bitsPerSymbol)
{
    for (const Complex16 point : group) {
        const Complex16 first = families[0].centroid;
        const bool isFirst = first == Complex16{} || (bitsPerSymbol > 2 && Fold(point, first).Within(FAMILY_WIDTH));
        Family& family = families[isFirst ? 0 : 1];
        Follow(family.centroid, point, CENTROID_SHIFT);
        if (twoRings && Energy(point) > family.ringEnergy)
            Follow(family.outer, point, OUTER_SHIFT);
    }
}

void V29Centroids::SplitRings()
{
    twoRings = true;
    for (Family& family : families)
        family.ringEnergy = Energy(family.centroid);
}

int V29Centroids::Lock(int bitsPerSymbol, Complex16& phasor) const
{
    Complex16 onAxis = twoRings ? families[0].outer : families[0].centroid;
    Complex16 other = twoRings ? families[1].outer : families[1].centroid;
    if (Energy(other) > Energy(onAxis))
        std::swap(onAxis, other);

    const uint32_t reference = ReferenceEnergy(bitsPerSymbol);
    const bool plausible = other != Complex16{} && !Fold(other, onAxis).Within(LEAST_SEPARATION) &&
                           Energy(onAxis) > reference / 8 && Energy(onAxis) < 2 * reference;
    if (bitsPerSymbol > 2 && !plausible)
        return NO_ESTIMATE;
    return LockOnto(onAxis, (bitsPerSymbol == 4 ? 5 : 3) * GRID, phasor);
}
