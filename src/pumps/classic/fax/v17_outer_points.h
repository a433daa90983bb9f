// Blind estimates of gain and phase for V.17, from the outermost points of the signal set.
#pragma once

#include "pumps/classic/fax/reacquisition.h"
#include "pumps/classic/v32/modes.h"

/// The strongest points seen since it was started, the strongest first.
struct V17OuterPoints {
    static constexpr int FOR_GAIN = 8;
    static constexpr int FOR_PHASE = 16;

    int count;
    std::array<Complex16, FOR_PHASE> points;

    void Collect(ConstPoints group);

    /// See CoarseGain.
    int GainCorrection(V32Mode rate) const;

    /// Finds the points that are one point of the set but for quarter turns; see LockOnto.
    int Lock(V32Mode rate, Complex16& phasor) const;
};
