// Blind estimates of gain and phase for V.29. Energies are those of a quarter of a point.
#pragma once

#include "pumps/classic/fax/reacquisition.h"

#include <array>

/// Follows the energy of the outer points.
struct V29PowerStatistic {
    uint32_t energy;

    void Take(ConstPoints group);

    /// See CoarseGain.
    int GainCorrection(int bitsPerSymbol) const;
};

/// Sorts the points into two families 45 degrees apart: those on the axes and those on the diagonals.
struct V29Centroids {
    struct Family {
        Complex16 centroid;
        Complex16 outer; ///< of the points beyond `ringEnergy`
        uint32_t ringEnergy;
    };

    std::array<Family, 2> families;
    bool twoRings;

    void Take(ConstPoints group, int bitsPerSymbol);

    /// At 9600 bit/s each centroid has settled between its family's two rings, and can now tell them apart.
    void SplitRings();

    /// See LockOnto.
    int Lock(int bitsPerSymbol, Complex16& phasor) const;
};
