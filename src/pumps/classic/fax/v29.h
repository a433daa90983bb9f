// The V.29 pump: 9600, 7200 or 4800 bit/s at 2400 baud.
#pragma once

#include "pumps/classic/baseband/demodulator.h"
#include "pumps/classic/baseband/modulator.h"
#include "pumps/classic/baseband/timing_loop.h"
#include "pumps/classic/chain.h"
#include "pumps/classic/fax/alternations.h"
#include "pumps/classic/fax/segments.h"
#include "pumps/classic/fax/v29_estimators.h"
#include "pumps/classic/fax/v29_signal.h"
#include "signal/framework/fax_pumps.h"

enum class V29Signal { SILENCE, CARRIER, ALTERNATIONS, CONDITIONING, ONES, DATA };

struct V29Transmitter {
    ByteSource hostSource;
    StatusSink eventSink;
    int bitsPerSymbol;
    SegmentPlayer<V29Signal> player;
    V29Conditioning conditioning;
    uint32_t scramblerState;
    int phase;
    Modulator<V29_SYMBOL_SAMPLES, 8> modulator;
};

/// What was found since the receive chain last ran.
struct V29Detections {
    AlternationSearch alternations;
    bool onesFiller;
    bool disturbed; ///< the points are not where they belong, by a sudden or a lasting margin
    bool errorHigh;
};

struct V29Receiver {
    enum class Stage { STOPPED, WAITING, CONDITIONING, DECIDING, DATA };
    enum class Estimator { NONE, POWER, CENTROIDS };
    /// What V29RxReacquireStep does at the deadline.
    enum class ReacquireStep { MEASURE_POWER, MEASURE_CENTROIDS, SPLIT_RINGS };

    ByteSink hostSink;
    PumpReporter report;
    RateMask rate;
    int bitsPerSymbol;
    uint32_t options; ///< ReceiverOption bits
    Stage stage;
    StateChain<V29Receiver> chain;

    Demodulator demodulator;
    int32_t carrierAverage;
    bool carrierPresent;
    int32_t levelAverage;
    int32_t levelReference;
    bool levelJump; ///< stays set
    bool levelRose; ///< at the first jump since `levelJump` was cleared
    int32_t agcAverage;
    TimingLoop timing;

    Equaliser eq;
    int sliceSymbols;
    V29Conditioning replica;
    int phase;
    uint32_t descramblerState;
    int32_t errorAverage;
    V29Detections heard;

    int32_t deadline;
    ReacquireStep reacquireStep;
    Estimator estimator;
    V29PowerStatistic power;
    V29Centroids centroids;
};

struct V29State {
    V29Transmitter tx;
    V29Receiver rx;
};

V29State& V29Pump();

/// 4 at 9600 bit/s, 3 at 7200 and 2 at 4800.
constexpr int V29BitsPerSymbol(RateMask rate)
{
    return rate & RateBit(9600) ? 4 : rate & RateBit(7200) ? 3 : 2;
}

void V29InitReceiver(V29Receiver& rx, const PumpStartParameters& parameters);

/// The error average above which reception counts as poor.
constexpr int32_t V29ErrorThreshold(int bitsPerSymbol)
{
    return bitsPerSymbol == 2 ? 520000 : 260000;
}

/// Makes the present level the one that jumps are measured from.
void V29HoldLevel(V29Receiver& rx);

/// The receive chain's first state.
void V29RxWaitTraining(V29Receiver& rx);
/// Whether the page is coming in good order.
bool V29HoldsPage(const V29Receiver& rx);
