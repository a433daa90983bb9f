// V.8's detectors of the answer tone, with or without its 15 Hz modulation, and of V.92's TONEq. Both start zeroed and
// take frames of BLOCK_SAMPLES at 7200 Hz.
#pragma once

#include "base/types.h"

#include <array>

enum class AnswerToneKind : uint8_t { NONE, ANS, ANSAM };

constexpr int V8_DETECTOR_TAPS = 32;
/// Eight periods of the modulation: what it takes to be sure of its absence.
constexpr int ENVELOPE_BLOCKS = 80;

struct AnswerToneDetector {
    Sample previous;
    std::array<Sample, V8_DETECTOR_TAPS + BLOCK_SAMPLES> line;
    int32_t narrowEnergy; ///< smoothed
    int32_t wideEnergy;
    std::array<Sample, ENVELOPE_BLOCKS> envelope;
    int32_t meanEnvelope;
    int32_t ripple; ///< the envelope's correlation with 15 Hz

    int toneBlocks;
    int modulatedBlocks;
    int missedBlocks;
};

/// The tone in this frame, once there has been one for `minBlocks` frames.
AnswerToneKind V8DetectAnswerTone(AnswerToneDetector& detector, ConstSamples frame, int minBlocks);

struct ToneqDetector {
    std::array<Sample, V8_DETECTOR_TAPS + BLOCK_SAMPLES> line;
    int32_t energy; ///< smoothed
    int toneSamples;
};

/// True once for every 40 ms of 980 Hz.
bool V8DetectToneq(ToneqDetector& detector, ConstSamples frame);
