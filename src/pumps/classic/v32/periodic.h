// Finds the start-up signals, whose lines lie at 600, 1800 and 3000 Hz, by comparing a signal with its own past.
#pragma once

#include "signal/dsp/fixed_point.h"

constexpr int V32_CLASSIFIER_WINDOW = 18;

/// How a window of samples compares with an earlier one.
enum class Likeness { NONE, IN_PHASE, RISE, FALL, ANTI_PHASE };

/// Compares the window that starts `lag` samples into x with the one that starts x.
Likeness V32Classify(ConstSamples x, int lag);

constexpr int V32_SEARCH_STEP = 12;

/// The first position in the step that ends at `last` where `test` holds; it does at `last`.
template <typename Test>
int V32Bisect(int last, Test test)
{
    for (int first = last - (V32_SEARCH_STEP - 1); first < last;) {
        const int middle = (first + last) / 2;
        if (test(middle))
            last = middle;
        else
            first = middle + 1;
    }
    return last;
}

/// What was heard since the receive chain last ran.
struct V32Detections {
    bool periodic;
    bool tone1800;
    bool signalStart;
    bool signalEnd;
    bool phaseReversal;
    int reversalPosition; ///< samples before the end of the stretch analysed
};

constexpr int V32_DETECTOR_HISTORY = 120;

/// Adds what it finds in V32_DETECTOR_HISTORY samples at 7200 Hz, of which the last group is new.
void V32DetectPeriodic(ConstSamples history, V32Detections& found);
