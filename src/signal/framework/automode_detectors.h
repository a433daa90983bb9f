// The automode monitor's ears: band filters that tell the older modulations by their opening signals.
#pragma once

#include "base/modulation.h"

constexpr int AUTOMODE_TAPS = 32;
constexpr int DETECTOR_BANDS = 11;

/// Starts zeroed but for its role, and needs a probe filter.
struct AutomodeDetectors {
    using Line = std::array<Sample, AUTOMODE_TAPS + BLOCK_SAMPLES>;

    Role role;
    const Sample* probeFilter;
    Line probeLine;
    Line bandLine;
    /// Smoothed energies: that of the whole line, then one for each band.
    std::array<int32_t, 1 + DETECTOR_BANDS> averages;
    std::array<int, DETECTOR_BANDS> counts;
};

/// Chooses the filter that keeps out our own signal while a modulation is being tried.
void AutoSelectProbeFilter(AutomodeDetectors& detectors, ModulationMask trying);

/// Takes BLOCK_SAMPLES at 7200 Hz. Answers the modulations whose signals have stood long enough, Modulation::V25 being
/// the answer tone.
ModulationMask AutoDetectSignals(AutomodeDetectors& detectors, ConstSamples group);
