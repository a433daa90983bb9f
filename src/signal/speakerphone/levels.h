// The speakerphone's measures and gains. Levels are in 1/16 dB.
#pragma once

#include "signal/dsp/fixed_point.h"

#include <array>

/// A frame on the line's side, and on the host's.
constexpr int SPK_LINE_FRAME = 48;
constexpr int SPK_ACOUSTIC_FRAME = 96;

int32_t SpkMeanPower(ConstSamples frame);
/// Silence counts as 24 dB.
int SpkLevel(ConstSamples frame);
int SpkPeak(ConstSamples frame);

constexpr int SPK_FILTER_TAPS = 64;
using SpkTaps = std::array<Sample, SPK_FILTER_TAPS>;
using SpkFirHistory = std::array<Sample, SPK_FILTER_TAPS + SPK_ACOUSTIC_FRAME>;

/// Filters in place with Q14 taps.
void SpkFirBlock(SpkFirHistory& history, const SpkTaps& taps, Samples frame);

/// The mean of all values until there are 2^shift, and from then on of about the latest 2^shift.
struct SpkAverage {
    int32_t value;
    int32_t count;

    void Add(int32_t next, int shift);
};

struct SpkAgcState {
    SpkAverage inputLevel;
    SpkAverage referenceLevel;
    SpkAverage peak;
    int32_t gain; ///< Q12
};

/// Steers the talker's peaks towards 7000 while the reference, whose echo the input would hold, is quiet. Scales the
/// input, and answers the gain.
int32_t SpkAgc(SpkAgcState& agc, int shift, Samples input, ConstSamples reference);

/// The Q16 gain that holds a sustained signal down to 80 dB. `power` follows the frames, rising at once.
int32_t SpkLevelToGain(int32_t& power, ConstSamples frame);

/// Scales by a Q16 gain that glides to the target, or jumps there if a sample would otherwise be too loud.
void SpkGainRamp(int32_t& gain, int32_t target, Samples frame);

enum SpkSideIndex { SPK_LINE_SIDE, SPK_ACOUSTIC_SIDE };

struct SpkGate {
    SpkSideIndex active;
    int switches;
    std::array<int32_t, 2> power; ///< by side
    bool searching;               ///< for the acoustic delay
    bool duplex;
};

/// Whether a side's frame may pass. Only the louder side's does, until both have spoken often enough for the
/// cancellers to have learnt.
bool SpkChannelGate(SpkGate& gate, SpkSideIndex side, ConstSamples frame);
