// The road of a sample block through the core, which also drives every clock in it.
#pragma once

#include "base/core.h"
#include "signal/framework/frame_buffers.h"

struct SamplePathState {
    bool rateChanged; ///< the next half block plans the framing anew
    bool frameMode;   ///< the pump runs at FRAME_RATE_HZ and sees frames of BLOCK_SAMPLES
    RxFrames rxFrames;
    TxFrames txFrames;

    std::array<Sample, 3> filterHistory;
    bool lfFilterOn;
    std::array<int32_t, 4> lfFilterState;

    // A line reversal shows as a large step of the block sum, and a step back as the coupling discharges.
    int16_t dcStepSign;
    int32_t stepUpCount;
    int32_t stepDownCount;
    int32_t blockSum;
    int32_t prevBlockSum;
};

SamplePathState& SamplePath();

/// Runs both halves for 1 to BLOCK_SAMPLES samples.
void CoreRunSampleBlock(Samples rx, Samples tx);
