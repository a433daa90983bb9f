// The speakerphone's view of an echo: whether there is one, how late it comes, and its removal.
// "Far" is what was sent towards the echo path, and "near" what has come back.
#pragma once

#include "signal/speakerphone/levels.h"

/// The bulk delays that the histories allow, in samples.
constexpr int SPK_MIN_DELAY = 256;
constexpr int SPK_MAX_DELAY = 4096;

constexpr int SPK_WINDOW = 256;

struct SpkDoubleTalkTuning {
    int nearLevel;
    int farLevel;
    int firstBin;
    int binCount;
};

/// The coherence of two spectra of the same shape.
constexpr int32_t SPK_FULL_COHERENCE = 1 << 24;

struct SpkDoubleTalkState {
    std::array<Sample, SPK_WINDOW> near;
    int quietSamples;
};

struct SpkEchoEvidence {
    int32_t coherence; ///< high when the near signal is nothing but echo; 0 if either is too soft to tell
    bool noEcho;       ///< the far signal has long gone unanswered
};

/// `far` is the SPK_WINDOW samples of which the newest near ones would be the echo.
SpkEchoEvidence SpkDoubleTalk(SpkDoubleTalkState& detector, const SpkDoubleTalkTuning& tuning, ConstSamples near,
                              ConstSamples far);

/// Rises from 0 at a coherence of `floor` to `maximum` at the full one.
int32_t SpkStepFactor(int32_t coherence, int32_t floor, int32_t maximum);

constexpr int SPK_MAX_ECHO_TAPS = 256;
/// The taps that lie ahead of the bulk delay.
constexpr int SPK_EARLY_TAPS = 64;

/// Subtracts the echo in place and, unless the step is 0, adapts the Q16 taps (NLMS; a step of 4096 is the full one).
/// The taps are stored latest echo first, and `far` holds taps.size() - 1 samples of history before the frame.
void SpkEchoCanceller(LongSamples taps, ConstSamples far, int32_t step, Samples near);

/// Keeps each tap with its echo when the bulk delay grows by `change`.
void SpkSetEchoDelay(LongSamples taps, int change);

/// Sends a tone that reverses half-way, and times the reversal's return. Zero-filled, it is ready to start.
struct SpkDelayProbeState {
    static constexpr int PERIOD = 8;
    static constexpr int HALF = 256;

    int time;
    std::array<Sample, PERIOD> heard;
    std::array<int32_t, 2 * HALF> filtered; ///< a ring
    int64_t correlation;
    int64_t energy;
    int32_t bestRatio;
    int bestDelay;
};

/// Replaces the speaker's sound until it is done. Answers the delay in that one frame, and 0 in all others.
int SpkDelayProbe(SpkDelayProbeState& probe, ConstSamples microphone, Samples speaker);
