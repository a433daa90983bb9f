// How exactly the received probing signal repeats. G.711's quantising error repeats with the signal and the 8000 Hz
// clock together, which sets a digital connection apart from an analogue one.
#pragma once

#include "pumps/v34/phase2/signals.h"

#include <array>

struct DigitalDetector {
    static constexpr int FILTER_TAPS = 32;
    static constexpr int LONGEST_LAG = 640;

    std::array<Sample, FILTER_TAPS + PHASE2_FRAME> input;
    std::array<Sample, LONGEST_LAG + PHASE2_FRAME> delayLine;
    int samplesSeen; ///< until it has settled
    int64_t total;
    int64_t analog;
    int64_t digital;
    int64_t rbs;
};

/// The signal over what each detector's comb leaves of it, in 1/16 dB.
struct DetectorSnrs {
    int16_t analog;
    int16_t digital;
    int16_t rbs;
};

/// Takes a frame. A zeroed detector is ready for the first.
void V34Phase2DigitalDetector(DigitalDetector& detector, ConstSamples frame);
DetectorSnrs V34Phase2DetectorSnrs(const DigitalDetector& detector);

/// Whether the signal repeats with the robbed-bit cycle within 4 dB of how it repeats with the PCM clock.
constexpr bool V34Phase2RbsDecision(DetectorSnrs snrs)
{
    return snrs.rbs >= snrs.digital - 64;
}
