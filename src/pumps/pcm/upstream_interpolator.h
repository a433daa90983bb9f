// Moves the PCM upstream from the network's clock, which the receiver has recovered, onto the codec's.
#pragma once

#include "base/types.h"

#include <array>

/// Puts the next upstream values at the front of the span and returns how many: at most BLOCK_SAMPLES.
using UpstreamGenerator = int (*)(Samples);

struct UpstreamInterpolator {
    UpstreamGenerator upGenerator;

    std::array<Sample, 176> upStage; ///< at the network's clock
    int upStageWrite;
    int upFillOffset; ///< extra delay

    int32_t upPhase;
    int32_t upStep; ///< taken off the phase once

    std::array<Sample, 208> upOut; ///< at the codec's clock
    int upOutWrite;
};

void PcmSetFrameParameter(UpstreamInterpolator& up, UpstreamGenerator generator);

/// Restarts the signal, delayed by `fill` samples: at most 32.
void PcmResetUpstreamInterpolator(UpstreamInterpolator& up, int fill);

/// Delays the signal by `fraction` / 65536 of a sample. For the generator to call.
void PcmSetUpstreamTimingStep(UpstreamInterpolator& up, uint16_t fraction);

/// Fills at most BLOCK_SAMPLES, following the front end's drift, and gives the front end its echo reference.
void PcmUpstreamTxBlock(UpstreamInterpolator& up, Samples out);
