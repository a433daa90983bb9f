// Whatever decides the equaliser's output at present: one of the training receivers, or the decoder.
#pragma once

#include "pumps/pcm/analysis/data_decoder.h"
#include "pumps/pcm/analysis/dil.h"
#include "pumps/pcm/analysis/training_receivers.h"

enum class DownstreamReceiver { NONE, SIGN_REVERSAL, KNOWN_SEQUENCE, ALIGNMENT, THREE_LEVEL, TRACKING, DIL, DECODER };

struct PcmDownstreamState {
    DownstreamReceiver receiver;
    PcmTrainingState training;
    PcmDilState dil;
    PcmDecoderState decoder;
    V34BitSink sink;
};

/// Decides nothing, and forgets what an earlier training has left.
void PcmInstallTrainingReceiver(PcmDownstreamState& downstream);

/// Bits go to the sink, and events to its handler.
void PcmCallDownstreamReceiver(PcmDownstreamState& downstream, const PcmBlock& block);

/// Makes the sink look for R in the undescrambled signs: it reports R, and R_BAR with the symbols that follow it.
void PcmStartRDetector(V34BitSink& sink);

/// Makes the sink take frames of four bytes, and report the zeros of Jd'.
void PcmArmFrameDetector(V34BitSink& sink);
/// Makes the sink take V.92's frames, short and long.
void PcmArmVariableFrameDetector(V34BitSink& sink, Bytes buffer);
/// Ed is `bits` zeros behind a frame and its fill.
void PcmArmZeroRunSearch(V34BitSink& sink, int bits);
