// The pump of V.32, V.32bis and V.17: its state, and how its procedures begin and end.
#pragma once

#include "pumps/classic/chain.h"
#include "pumps/classic/v32/ranging.h"
#include "pumps/classic/v32/receiver.h"
#include "pumps/classic/v32/scanner.h"
#include "pumps/classic/v32/transmitter.h"
#include "signal/framework/frame_buffers.h"
#include "signal/framework/start_parameters.h"

struct V32Options {
    bool v32bis;
    bool autoRetrain;
    bool autoRateChange;
    bool fixedRateTest; ///< scrambled ones at once, without training
    bool timingTracking;
    bool carrierTracking;
    bool jitterTracking;

    // V.17
    bool shortTraining;
    bool protectionTone;
    bool resynchronise;
};

struct V32Requests {
    bool cleardown;
    bool retrain;
    bool renegotiation;
};

struct V32State {
    Role role; ///< in V.17 the calling modem's part is to transmit
    ModulationMask pumpType;
    V32Options options;
    RateMask rateMask;
    int32_t codecDelay;
    ByteSink hostSink;
    ByteSource hostSource;
    PumpReporter report;
    V32Requests requests;

    StateChain<V32State> rxChain, txChain;

    TxFrames txFrames;
    V32Transmitter tx;
    bool txFillMode; ///< sends the end of `txFillPattern` in place of the host's data
    std::array<uint8_t, V32_MAX_GROUP_BYTES> txFillPattern;

    RxFrames rxFrames;
    V32Receiver rx;
    bool rxScanMode; ///< gives the data to the scanner in place of the host
    V32Scanner scanner;
    BlockHandler receiveTap;              ///< may be null
    void (*pointsHook)(const V32Points&); ///< may be null
    uint32_t measuredEchoOrigin;          ///< what V32EchoAim::origin should be, to within a sample

    // Training
    bool toneFaded; ///< the loss of the first tone has been reported
    V32Ranging ranging;
    int roundTripSymbols;
    int agcGainFirst; ///< for the far modem's signal
    int agcGainEcho;  ///< for what is left of the echo while the far modem is silent
    int echoGainShift;
    int32_t remoteMse;

    // Rates
    RateWord localRateWord;
    RateWord offerWord;  ///< the R word that this modem sends
    RateWord remoteWord; ///< the far modem's
    RateWord eWord;
    RateWord lastPermittedWord;
    V32Mode remoteMaxRate;
    V32Mode previousTxRate;

    // Data mode; in groups
    int32_t retrainHoldoff;
    int32_t rateHoldoff;
};

V32State& V32Pump();

/// Takes the options and the rates of a start, and trains.
void V32Configure(V32State& v, const PumpStartParameters& parameters);
/// Starts the training from its beginning.
void V32StartHandshake(V32State& v);

/// What a procedure was waiting for when it ran out of time.
enum class V32Error { TIMEOUT = 1, NO_S = 2, NO_S_BAR = 3 };

void V32Restart(V32State& v, V32Error error);

/// Reports a local or a remote cleardown, and soon falls silent.
void V32Stop(V32State& v, Status event);

/// Makes the echo cancellers look this far back; the delays are in samples at 7200 Hz.
void V32SetEchoDelays(V32State& v, int nearDelay, int farDelay);

/// Lengthens both echo delays by `delay` sixteenths of a millisecond.
void V32AddEchoDelay(V32State& v, int32_t delay);

/// The echo delay of a loop that takes `delay` sixteenths of a millisecond more than the sample path itself.
int V32EchoDelay(int32_t delay);

// The procedures.
void V32StartCalling(V32State& v);
void V32StartAnswering(V32State& v);
void V32EnterDataMode(V32State& v);
