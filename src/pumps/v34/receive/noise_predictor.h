// Learns the colour of the noise behind the equaliser. Its taps are what the far transmitter would precode with.
#pragma once

#include "pumps/v34/datapump/frame_parameters.h"
#include "pumps/v34/receive/equaliser.h"

struct V34NoisePredictor {
    bool enabled;
    V34Precoding taps;
    std::array<Complex16, 3> history; ///< the newest first
    uint32_t level;                   ///< of the whitened error, as V34AveragePower
};

/// A running level after one more batch. It settles at 16 times the mean square.
[[nodiscard]] uint32_t V34AveragePower(uint32_t level, const V34Batch& points);

void V34RxPredictNoise(V34NoisePredictor& predictor, const V34Batch& error, uint32_t errorLevel);
