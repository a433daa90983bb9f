// Between the codec's blocks at 8000 Hz and phase 2's frames at 9600 Hz. Each received frame makes one to send, so the
// delay through the path is fixed, as ranging needs.
#pragma once

#include "pumps/v34/phase2/signals.h"

#include <array>

/// What the two resamplers add to a loop through the codec, in samples at 9600 Hz.
constexpr int PHASE2_RESAMPLER_DELAY = 86;

/// The newest frame behind three older ones. Reading it late is the fine timing control of the procedure.
struct FrameHistory {
    std::array<Sample, 4 * PHASE2_FRAME> samples;
    int lateness; ///< less than a frame

    Samples Newest() { return std::span{samples}.last(PHASE2_FRAME); }
    const Sample* Read() const { return samples.data() + 3 * PHASE2_FRAME - lateness; }
};

struct ResamplerFifo {
    std::array<Sample, 2 * MAX_BLOCK_SAMPLES> samples;
    int fill;
    int32_t phase;
};

struct Phase2SamplePath {
    ResamplerFifo rxFifo; ///< at 8000 Hz
    ResamplerFifo txFifo; ///< at 9600 Hz
    FrameHistory rxHistory;
    FrameHistory txHistory;
    bool combOn; ///< lets the receiver hear the far tone under this modem's own probing signal
    std::array<Sample, PHASE2_FRAME> combed;
    int unanswered; ///< the length of a received block for which none has been sent yet
};

void V34Phase2ResetSamplePath(Phase2SamplePath& path);

/// These two empty a history and give up its lateness.
inline void V34Phase2ResetRxHistory(Phase2SamplePath& path)
{
    path.rxHistory = {};
}

inline void V34Phase2ResetTxHistory(Phase2SamplePath& path)
{
    path.txHistory = {};
}

/// Queues a block of at most MAX_BLOCK_SAMPLES. Take all the frames that it completes before giving the next.
void V34Phase2PutBlock(Phase2SamplePath& path, ConstSamples block);
/// The next received frame, or an empty span.
ConstSamples V34Phase2TakeFrame(Phase2SamplePath& path);
/// Queues the frame that has been written to txHistory.Newest().
void V34Phase2PutFrame(Phase2SamplePath& path);
void V34Phase2TakeBlock(Phase2SamplePath& path, Samples block);
