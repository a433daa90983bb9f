// The V.34 receiver as a whole. A state machine drives it between batches: it chooses the decision device and the
// stages of the loops, and hears of the signals through events.
//
//   line -> front end -> demodulator -> equaliser -> carrier -> decision device or decoder -> bit sink
//               ^             ^             ^           ^                 |
//               +-------------+-------------+-----------+------ error ----+
//
// The usual course: on S, V34RxSearchReversal; on S_BAR, V34RxExpectPp; V34_PP_ACQUISITION symbols later,
// V34RxAcquirePp; at PP_SYMBOLS, the TRN reference; then decisions; on E, V34RxUseDataDecoder.
#pragma once

#include "pumps/v34/receive/carrier.h"
#include "pumps/v34/receive/decoder.h"
#include "pumps/v34/receive/noise_predictor.h"
#include "pumps/v34/receive/training_decisions.h"

/// How often the data-mode error strays far beyond its mean power, which Gaussian noise does seldom and the harmonics
/// of a line's amplifiers do on every peak of the signal. Kept over renegotiations, and halved as it fills.
struct V34ErrorTail {
    uint32_t symbols;
    uint32_t beyondNear;   ///< with more than 4 times the mean error power
    uint32_t beyondFar;    ///< more than 9 times
    uint64_t signalLevels; ///< sums of the batches' levels, as V34AveragePower
    uint64_t errorLevels;
};

struct V34Receiver {
    V34FrontEnd front;
    V34Demodulator demodulator;
    V34Equaliser equaliser;
    V34Carrier carrier;
    V34NoisePredictor predictor;
    V34TrainingDecisions training;
    V34Decoder decoder;
    V34BitSink bits;

    Role role;
    int symbolRate;
    int mainTap;            ///< where the equaliser is centred
    int position;           ///< of its first tap in the demodulator's samples, for the next batch
    uint32_t trainedTiming; ///< the sampling phase that it was trained for

    // The loops keep their own stages.
    Stage equaliserStage;
    Stage nearEchoStage; ///< tracking, while the far modem talks
    Stage farEchoStage;
    unsigned batches;

    uint32_t signalLevel; ///< as V34AveragePower
    uint32_t errorLevel;
    V34ErrorTail tail;
};

struct V34ReceiverSetup {
    Role role;
    int symbolRateIndex;
    bool highCarrier;
    int timingOffset;    ///< 1/16 ppm
    int frequencyOffset; ///< 1/256 Hz
    int centreOffset;    ///< symbols / 3 by which the line's precursors exceed the usual
    V34EchoSetup echo;
};

/// Everything starts out frozen, with no decision device. The host's sink is set on `bits` afterwards.
void V34InitReceiver(V34Receiver& rx, const V34ReceiverSetup& setup, V34EventHandler eventHandler);

/// Takes up to BLOCK_SAMPLES, and calls `onBatch` after each batch of V34_BATCH_SYMBOLS has been decided.
void V34Receive(V34Receiver& rx, ConstSamples block, void (*onBatch)());

inline void V34RxSearchReversal(V34Receiver& rx, bool on = true)
{
    rx.demodulator.searchReversal = on;
}

/// Sets the gain by the level of S, and makes the next batch the first of PP. `sBarTiming` comes from the S_BAR event.
void V34RxExpectPp(V34Receiver& rx, int sBarTiming);

constexpr int V34_PP_ACQUISITION = 2 * PP_PERIOD;

/// Sets the equaliser up from the PP received so far, and takes the rest of PP as the reference.
void V34RxAcquirePp(V34Receiver& rx);

/// Finds the sampling phase again at an S_BAR event, after the far modem has been silent.
void V34RxRegainTiming(V34Receiver& rx, int sBarTiming);

inline void V34RxUseDecisions(V34Receiver& rx, V34DecisionDevice device)
{
    V34RxUseDecisionDevice(rx.training, device);
}

inline void V34RxResetDecision(V34Receiver& rx)
{
    V34RxUseDecisions(rx, V34DecisionDevice::NONE);
}

/// Enters data mode in the batch that brought E. `bitsAfterE` comes from that event; their symbols are taken again.
void V34RxUseDataDecoder(V34Receiver& rx, const V34DataFormat& format, int powerOffset, int bitsAfterE);

/// Freezes every filter and loop.
void V34RxFreezeAdaptation(V34Receiver& rx);

void V34RxLeakTaps(V34Receiver& rx);

/// In 1/16 dB.
int V34RxGetSnr(const V34Receiver& rx);

/// In 1/16 dB, over the data that the tail has counted; the SNR of the moment until there are enough.
int V34RxTailSnr(const V34Receiver& rx);

/// In 1/16 dB, what the SNR overstates the margin of the decisions by where the error's tail is heavier than
/// Gaussian noise's; 0 until the data have shown enough of it.
int V34RxTailPenalty(const V34Receiver& rx);
