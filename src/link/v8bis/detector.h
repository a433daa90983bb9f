// Recognises the V.8bis signals, the answer tone and V.92's QTS in frames at 7200 Hz.
#pragma once

#include "base/status.h"
#include "signal/tones/spectrum.h"

#include <optional>

/// Whose signals to listen for; the numbers are those of +A8T.
enum class V8bisListening : int32_t { INITIATING, RESPONDING, BOTH, NEITHER };

/// The power at a frequency and on either side of it, averaged.
struct V8bisTone {
    int32_t centre;
    int32_t below;
    int32_t above;
};

struct V8bisDetector {
    struct Candidate {
        std::array<V8bisTone, 2> tones;
        int blocks; ///< for which it has been heard
    };

    Spectrum spectrum;
    V8bisListening listening;
    std::array<Candidate, 2> pairs; ///< by V8bisListening
    V8bisListening pairHeard;
    int secondSegmentBlocks; ///< left in which to hear the pair's single tone, or to wait for its end
    std::array<Candidate, 5> singles;
    int singleHeard; ///< 1 + the index of the single tone that is awaited to end, or 0
    Candidate answerTone;
    bool qtsArmed;
    Candidate qts;
};

/// Starts the search for a first segment afresh.
void V8bisListenFor(V8bisDetector& detector, V8bisListening listening);

/// Answers a signal, V8bisEvent::ANSWER_TONE or V8bisEvent::QTS_DETECTED, in the frame that confirms it.
std::optional<V8bisEvent> V8bisSignalDetectorBlock(V8bisDetector& detector, ConstSamples frame);
