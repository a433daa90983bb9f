// The V.25 answer tone with phase reversals, at 7200 Hz: a pump of its own, and the carrier of V.8's ANSam.
#pragma once

#include "base/types.h"

struct AnswerToneState {
    int32_t phase;
    int samplesSinceReversal;
};

AnswerToneState& AnswerTone();

/// Fills a block with 2100 Hz of the given peak, reversing at the first block boundary after every 450 ms.
void RenderAnswerTone(AnswerToneState& tone, int peak, Samples block);

void AutoStartAnswerTone();
void AutoAnswerToneTxBlock(Samples block);
