// V.92's short phase 2 at the analogue modem: QTS, ANSpcm and TONEq, on the codec's own samples. While ANSpcm lasts,
// the stored line data are tried on it; if they fit, the call goes on without line probing.
#pragma once

#include "pumps/v34/phase2/anspcm.h"

struct V34Phase2State;

enum class QcMode { IDLE, QTS_SEARCH, REVERSAL_SEARCH, ALIGNMENT, ANSWER_TONE };

struct ShortPhase2State {
    QcMode mode;
    int32_t elapsed; ///< samples of ANSpcm, of its tone, or of the tone's absence
    AnsPcmReceiver receiver;
    QcToneDetector detector;
};

/// What Training::LINE_RECOGNITION points at.
struct LineRecognition {
    int32_t recognised;
    uint32_t threshold;
    uint32_t errorLevel;
    int32_t alignment;
};

void V92ShortPhase2Start(V34Phase2State& p);
void V34Phase2ReceiveQc(V34Phase2State& p, Samples block);
