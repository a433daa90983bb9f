// The V.42 detection phase, in which start-stop patterns show that both modems have error control (V.42 clause 7.2.1).
#pragma once

#include "base/status.h"

struct V42Detection {
    int patternPosition;
    int repetitionsLeft;                   ///< of the answerer's pattern; negative for no limit
    std::array<uint8_t, 4> lastCharacters; ///< newest last

    /// A frame from a caller that speaks MNP instead, kept for the controller to start that link with.
    std::array<uint8_t, 260> capture;
    int captured; ///< 0 while no such frame is arriving
};

/// `options` are LapmOption bits.
void V42StartDetection(V42Detection& detection, uint32_t options);

/// Reports the outcome and goes on to set the link up, whatever the outcome is.
void LapmFinishDetection(LapmEvent outcome);
