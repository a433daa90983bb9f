// Finds a group of up to four steady tones of any frequency, and measures them by the advance of their phases.
#pragma once

#include "base/status.h"
#include "signal/tones/spectrum.h"

constexpr int MAX_GROUP_TONES = 4;

/// The words of Message::SET_CALL_PROGRESS_TUNING.
struct MultitoneTuning {
    int32_t maxTones;
    int32_t maxSpread; ///< summed squared phase error, at 4096 to the turn
    int32_t minPower;
    int32_t peakShift; ///< a peak holds about 2^-peakShift of the power or more
    int32_t toleranceHz;
    int32_t guardBins;
    int32_t bandOffsetHz;
};

constexpr MultitoneTuning DEFAULT_MULTITONE_TUNING{MAX_GROUP_TONES, 0x30000, 100, 4, 10, 2, 10};

struct MultitoneState {
    /// A peak's bin and its louder neighbour.
    struct Peak {
        int bin;
        int partner;
        Complex16 value;
        Complex16 partnerValue;
    };
    struct Peaks {
        int count;
        std::array<Peak, MAX_GROUP_TONES> byBin;
    };

    MultitoneTuning tuning;
    std::array<Peaks, 8> history; ///< oldest first
    int steadyBlocks;
    int reportedCount;
    std::array<int32_t, MAX_GROUP_TONES> reportedHz;
};

/// Reports Status::MULTITONE with 1, the count and the frequencies when a group begins, and with zeros when it ends.
void CpdTrackMultitone(const Spectrum& spectrum, MultitoneState& state, StatusSink sink);
