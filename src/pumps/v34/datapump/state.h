// The V.34 data pump's state, and what its state handlers share.
//
// Two chains of handlers run side by side: one after each batch received, one before each batch sent. Both count
// symbols. A handler returns until its moment has come, then stores its successor; either chain may start the other.
#pragma once

#include "pumps/manager/events.h"
#include "pumps/v34/datapump/mp.h"
#include "pumps/v34/datapump/options.h"
#include "pumps/v34/datapump/transmitter.h"
#include "pumps/v34/receive/receiver.h"
#include "pumps/v34/training_record.h"

struct V34DataPumpState;
using V34StateHandler = void (*)(V34DataPumpState&);

struct V34Chain {
    V34StateHandler handler; ///< null while the chain rests
    int32_t time;
    int32_t deadline;

    bool Due() const { return time >= deadline; }
    /// With the clock set back to zero.
    void Start(V34StateHandler next, int32_t wait = 0) { *this = {next, 0, wait}; }
    /// With the clock running on.
    void Continue(V34StateHandler next, int32_t until) { *this = {next, time, until}; }
    void Extend(V34StateHandler next, int32_t more) { Continue(next, deadline + more); }
};

/// Events that hold for one batch only.
struct V34BatchEvents {
    bool s;
    bool sBar;
    bool retrainTone;
    bool lineWorse;
    bool lineBetter;
};

/// What data mode remembers of its attempts at other rates. Times are in batches.
struct V34Supervision {
    int32_t fallbackHoldoff;
    int32_t fallforwardTimer;
    int fallbackCount;
    int highestFallforward;  ///< the highest rate index that a fallforward has started from
    int fallforwardCount;    ///< from that rate
    int tailCeiling;         ///< the highest receive rate index that the error's tail leaves, 0 for any
    int fallbackCeiling;     ///< the receive rate index that a fallback fell from, 0 once its renegotiation ends
    int32_t seamlessTimeout; ///< runs while a request waits for its update
    int32_t seamlessHoldoff;
    int maintenanceCount;
    std::optional<uint32_t> rateChangeReceived;
};

struct V34DataPumpState {
    V34Transmitter tx;
    V34Receiver rx;
    V34Chain txChain;
    V34Chain rxChain;

    // The call.
    Role role;
    const TrainingRecord* trainingRecord;
    int symbolRateIndex;
    int symbolRate;
    uint32_t modeOptions;
    uint32_t callFunction;
    uint32_t receiverOptions; ///< less the parts that were found useless
    int snrAdjust;            ///< 1/16 dB by which the rate is chosen more boldly
    int32_t delayA;           ///< the round trip, in symbols
    int32_t delayB;           ///< through this modem's own codec
    int32_t delayC;           ///< the far modem's MD signal, until it has passed
    int32_t rxLevel;          ///< of the far signal, as EchoAverageLevel

    // Events.
    V34BatchEvents seen;
    bool carrierPresent;
    bool sequenceStarted;
    bool j4Seen;
    bool j16Seen;
    bool jPrimeSeen;
    bool mpReceived;
    bool mpAckReceived;
    bool eSeen;
    int sBarTiming;
    int bitsAfterE;
    bool cleardownRequest;
    bool retrainRequest;
    bool renegotiateRequest;

    // Training.
    int consecutiveCount; ///< of batches with S
    bool use16PointTrn;   ///< asked of the far modem
    bool remoteWants16Point;
    bool initiatedRenegotiation;
    bool retrainDetectArmed;
    int32_t retrainAccumulator;

    // Rates.
    RateMask localRateMask;
    V34Mp localMp;
    V34Mp remoteMp;
    int rxRateIndex;
    int txRateIndex;
    int maxOfferedRate;
    int maxRemoteRx;
    int maxRemoteTx;
    bool framingOption;
    bool seamlessRateChange;
    V34Supervision supervision;

    // While the DTE is idle the modem may drop to its lowest rate and rest most of the receiver.
    bool echoOffMode;
    bool echoOffPending; ///< the mode is about to change
    int echoOffRate;     ///< 0 where the two modems have no rate for it

    bool Calling() const { return role == Role::CALLING; }
    /// Symbols in so many milliseconds.
    int32_t Symbols(int milliseconds) const { return symbolRate * milliseconds / 1000; }
};

V34DataPumpState& V34DataPump();

void V34HandleControlMessage(const V34Event& event);

// The entries of the phases.
void V34Phase3Begin(V34DataPumpState& pump);
void V34Phase3EcStart(V34DataPumpState& pump);
void V34Phase3TxSendJ(V34DataPumpState& pump);
void V34Phase4AnswerStart(V34DataPumpState& pump);
void V34Phase3Finish(V34DataPumpState& pump);
void V34Phase4TxTrn(V34DataPumpState& pump);
void V34DataModeMonitor(V34DataPumpState& pump);
void V34StartRenegotiation(V34DataPumpState& pump);
void V34RemoteRenegotiation(V34DataPumpState& pump);
/// A renegotiation that the far modem starts while this one finds the line worse is this one's fallback too.
void V34HoldRateIfFallingBack(V34DataPumpState& pump);

/// Leaves for phase 2 with the code of this modem's role.
void V34RaiseRetrain(V34DataPumpState& pump, Exception calling, Exception answering);

/// Reports CLEARDOWN or REMOTE_CLEARDOWN and lets the last sequence run out.
void V34Cleardown(V34DataPumpState& pump, Status code);

/// Raises a retrain when the far modem's tone has lasted long enough.
void V34CheckRemoteRetrain(V34DataPumpState& pump);

/// Starts the hold-off times of a new data rate.
void V34StartSupervision(V34DataPumpState& pump);

void V34EnterEchoOffMode(V34DataPumpState& pump);
