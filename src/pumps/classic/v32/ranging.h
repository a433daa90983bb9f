// The exchange of phase reversals that measures the round trip (V.32 5.4). It works on the codec's own samples, so that
// each reversal is answered exactly 64 symbols after it reached the line terminals.
#pragma once

#include "base/modulation.h"
#include "signal/dsp/fixed_point.h"

struct V32Ranging {
    enum class Step { IDLE, REVERSE_NOW, AWAIT_ANSWER, AWAIT_FIRST, AWAIT_SECOND };
    static constexpr int FILTER_TAPS = 16;
    static constexpr int HISTORY = 80;

    bool active;
    Role role;
    Step step;
    int responseDelay;    ///< from a detection to its answer, in samples of the two blocks
    int32_t sinceOwn;     ///< from the own reversal to the start of the latest receive block
    int32_t reversalTime; ///< from the own reversal to the detection of its answer

    bool inverted;
    bool reversalPending;
    int countdown;

    std::array<Sample, FILTER_TAPS + BLOCK_SAMPLES> input;
    std::array<Sample, HISTORY + BLOCK_SAMPLES> filtered;
};

/// Makes the detector active but idle. `codecDelay` is in 1/16 ms.
void V32RangingStart(V32Ranging& ranging, Role role, int32_t codecDelay);

/// The answering modem reverses at once; the calling modem awaits that reversal.
void V32RangingArm(V32Ranging& ranging);

/// Answers whether the block, of at most BLOCK_SAMPLES, held an awaited reversal.
bool V32RangingRxBlock(V32Ranging& ranging, ConstSamples block);
void V32RangingTxBlock(V32Ranging& ranging, Samples block);

/// The round trip in 1/16 ms.
int32_t V32RangingDelay(const V32Ranging& ranging);
