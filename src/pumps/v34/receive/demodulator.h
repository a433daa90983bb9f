// Resamples the front end's output to three samples a symbol on the far modem's clock, and watches them for S, its
// reversal and the retrain tones.
#pragma once

#include "pumps/v34/datapump/training_signals.h"
#include "pumps/v34/receive/front_end.h"

constexpr int SAMPLES_PER_SYMBOL = 3;
constexpr int V34_BATCH_SAMPLES = SAMPLES_PER_SYMBOL * V34_BATCH_SYMBOLS;

struct V34Demodulator {
    /// Two periods of PP.
    static constexpr int HISTORY = 2 * PP_PERIOD * SAMPLES_PER_SYMBOL;

    V34EventHandler eventHandler; ///< told S, S_BAR and RETRAIN_TONE
    uint32_t carrierPerSymbol;    ///< 2^32 to the turn
    int sLag;                     ///< a whole number of periods of S
    int toneLag;                  ///< and of tones A and B
    bool searchReversal;

    // Time is counted in 2^-26 of an input sample.
    int32_t nominalStep;
    int32_t timingPhase;
    int32_t timingDrift; ///< per batch
    LoopStages stages;

    std::array<Sample, HISTORY> samples; ///< the newest batch last
};

/// Starts the demodulator afresh. `clockOffset` is in 1/16 ppm, and positive where the far clock is the slower.
void V34RxDemodTimingInit(V34Demodulator& demodulator, int symbolRateIndex, bool highCarrier, int clockOffset);
/// Follows it, before the first batch.
void V34RxInitDetector(V34Demodulator& demodulator, int symbolRateIndex, bool highCarrier,
                       V34EventHandler eventHandler);

/// Shifts one more batch into `samples`, if the front end holds enough for it.
bool V34RxDemodulate(V34Demodulator& demodulator, V34FrontEnd& front);

/// The timing loop's estimate of the clock offset, in 1/16 ppm.
int V34RxGetDrift(const V34Demodulator& demodulator);

/// Steps the timing loop. The sampling is `lateness` / 65536 of a symbol behind where it should be.
void V34RxSteerTiming(V34Demodulator& demodulator, int32_t lateness);

/// The sampling phase, 2^32 to the symbol, from the tones that S has at the two band edges. S ended `sBarTiming`
/// samples ago. The line's delay distortion adds a constant.
uint32_t V34RxMeasureTiming(const V34Demodulator& demodulator, int sBarTiming);

/// Samples later from now on, by a part of a symbol in that unit.
void V34RxAlignTiming(V34Demodulator& demodulator, uint32_t delay);

/// The transpose of the resampler and the gain: hands the cancellers an error that lies on `samples` from `first` on.
void V34RxReferToFrontEnd(const V34Demodulator& demodulator, V34FrontEnd& front, ConstSamples error, int first,
                          int batchesSinceLast, Stage nearStage, Stage farStage);
