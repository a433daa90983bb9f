// The fractionally spaced equaliser. Its complex taps work on the real passband samples, three to the symbol, so it
// is the phase splitter and the matched filter too.
#pragma once

#include "pumps/v34/receive/demodulator.h"

struct V34Equaliser {
    static constexpr int TAPS = PP_PERIOD * SAMPLES_PER_SYMBOL;
    static constexpr int LENGTH_STEP = 24;
    /// The samples under the taps during one batch.
    static constexpr int BATCH_SPAN = TAPS + V34_BATCH_SAMPLES - SAMPLES_PER_SYMBOL;

    int offset; ///< the taps in use
    int length;
    std::array<Sample, TAPS> taps[2];          ///< the real and the imaginary parts, Q12
    std::array<int32_t, TAPS> accumulators[2]; ///< the same with 16 more fraction bits
};

using V34Batch = std::array<Complex16, V34_BATCH_SYMBOLS>;

void V34ResetEqualizerLength(V34Equaliser& equaliser);

/// Shortens the equaliser to the first length from `shortest` on, by LENGTH_STEP, that holds nearly all of its energy.
/// With `force` any share will do.
void V34ChooseEqualizerLength(V34Equaliser& equaliser, int shortest, bool force);

/// `samples` holds BATCH_SPAN. The output still turns with the carrier.
void V34RxEqualise(const V34Equaliser& equaliser, ConstSamples samples, V34Batch& out);

/// One LMS step. `error` is the wanted output less the actual one.
void V34RxAdaptEqualiser(V34Equaliser& equaliser, ConstSamples samples, const V34Batch& error, Stage stage);

/// The transpose of the filter: the disturbance of the BATCH_SPAN samples that `error` points to.
void V34RxReferThroughEqualiser(const V34Equaliser& equaliser, const V34Batch& error, Samples disturbance);

/// Keeps what the signal does not determine from growing without bound.
void V34RxLeakEqualiser(V34Equaliser& equaliser);

/// Solves for all taps at once from two periods of PP. The taps will lie on the samples from `position` on when a
/// period's first symbol is due; the carrier's phase counts from there.
void V34RxSolveEqualiser(V34Equaliser& equaliser, ConstSamples periods, int position, uint32_t carrierPerSymbol);

void V34RxLogEqualizer(const V34Equaliser& equaliser);
