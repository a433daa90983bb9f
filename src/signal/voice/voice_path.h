// The line's end of a voice call: one filter each way, with the call-progress detector listening in.
#pragma once

#include "base/hooks.h"
#include "base/status.h"

constexpr int VOICE_FILTER_TAPS = 16;

struct VoicePathState {
    using History = std::array<Sample, VOICE_FILTER_TAPS + MAX_BLOCK_SAMPLES>;

    BlockHandler sink;
    BlockHandler source;
    History received;
    History sent;
};

VoicePathState& VoicePath();

/// Either end may be null. The caller then installs the two hooks below, and CpdApplyParameter.
void CpdBindVoicePath(BlockHandler sink, BlockHandler source, StatusSink statusSink);

void CpdVoiceRxBlock(Samples block);
void CpdVoiceTxBlock(Samples block);
