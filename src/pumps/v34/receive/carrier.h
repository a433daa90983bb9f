// Carrier recovery: a second-order loop, and a predictor that cancels periodic phase jitter, too fast for the loop.
#pragma once

#include "pumps/v34/receive/equaliser.h"

/// Phases are 65536 to the turn.
struct V34JitterCanceller {
    static constexpr int TAPS = 24;
    /// The taps lie on every second symbol, and predict a whole batch ahead.
    static constexpr int HISTORY = 2 * (TAPS - 1) + V34_BATCH_SYMBOLS;

    bool enabled;
    std::array<Sample, TAPS> taps; ///< Q14
    std::array<Sample, HISTORY> history;
    std::array<Sample, V34_BATCH_SYMBOLS> prediction;
    int32_t benefit; ///< the mean square of phase error that it removes
};

struct V34Carrier {
    uint32_t nominalStep; ///< per symbol, 2^32 to the turn
    int32_t offsetStep;
    uint32_t phase; ///< at the next symbol
    LoopStages stages;
    V34JitterCanceller jitter;
    V34Batch phasors; ///< of the current batch, Q12

    // A phase hit turns the outer points onto their neighbours, whose phase errors then cancel: the loop sees nothing.
    // While the error stays well above what it was, the phase is measured on the innermost points alone.
    uint32_t settledError; ///< the mean square error per symbol before the last sudden rise
    int calmBatches;       ///< in a row, since the error came back down
    int reacquiringBatches;
    bool reacquiring;

    uint32_t Step() const { return nominalStep + offsetStep; }
};

/// `frequencyOffset` is in 1/256 Hz.
void V34RxSetCarrier(V34Carrier& carrier, uint32_t nominalStep, int symbolRate, int frequencyOffset);
int V34RxGetFrequencyEstimate(const V34Carrier& carrier, int symbolRate);

/// Switches it off, and forgets what it has learnt.
inline void V34RxResetJitterCanceller(V34Carrier& carrier)
{
    carrier.jitter = {};
}

/// Brings the next batch to baseband.
void V34RxDerotate(V34Carrier& carrier, V34Batch& symbols);

/// In place of V34RxTrackLoops: goes back, so that the batch's last `symbols` can be taken again.
void V34RxSlipLoops(V34Carrier& carrier, int symbols);

/// Turns that batch's errors back to the passband.
V34Batch V34RxRemodulate(const V34Carrier& carrier, const V34Batch& error);

/// Steps the loop and the jitter canceller. `decided` says that the decisions are the receiver's own, not a known
/// reference, so that a sudden turn of the phase can make them wrong.
void V34RxTrackLoops(V34Carrier& carrier, const V34Batch& symbols, const V34Batch& decisions, bool decided);
