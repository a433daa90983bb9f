// The state machine of the PCM pump, shared by the files that hold its phases.
//
// Two chains of states run side by side. The receive chain takes a step after each block of 48 symbols, the transmit
// chain before each batch that the transmitter makes. Most of the receive chain is the same whichever way the upstream
// is sent; a PcmVariant holds what differs.
#pragma once

#include "pumps/manager/events.h"
#include "pumps/pcm/digital_modem.h"
#include "pumps/pcm/downstream.h"
#include "pumps/pcm/options.h"
#include "pumps/pcm/upstream.h"
#include "pumps/pcm/upstream_interpolator.h"
#include "pumps/v34/datapump/mp.h"
#include "pumps/v34/datapump/transmitter.h"

struct PcmPumpState;
using PcmStateHandler = void (*)(PcmPumpState&);

struct PcmChain {
    PcmStateHandler handler; ///< null while the chain rests
    int32_t count;           ///< samples; for a V.34 upstream's transmit chain, symbols
    int32_t deadline;

    bool Expired() const { return count >= deadline; }

    /// Moves on and counts from zero. To move on and keep counting, assign `handler`.
    void Enter(PcmStateHandler next)
    {
        handler = next;
        count = 0;
    }

    void Enter(PcmStateHandler next, int32_t newDeadline)
    {
        Enter(next);
        deadline = newDeadline;
    }
};

struct PcmVariant {
    bool pcmUpstream;

    /// Silences the transmitter, whatever it was sending.
    PcmStateHandler silence;
    PcmStateHandler beginPhase3;    ///< transmit state
    int beginAfterMs;               ///< from the end of phase 2
    PcmStateHandler answerJd;       ///< called when the receiver is trained and has Jd
    PcmStateHandler beginPhase4;    ///< called when CPt is ready
    PcmStateHandler sendParameters; ///< receive state, entered when TRN2d has been measured
    PcmStateHandler renegotiate;    ///< transmit state

    Exception echoTooStrong;
    Exception noSd;
    Exception lowSnr;
    Exception noJd;
    Exception noJdPrime;
    Exception noTrainingConstellation;
    Exception noR;
    Exception noUsableRate;
    Exception retrain;
    Exception remoteRetrain;
    Exception renegotiationTimeout;
};

/// V.90, and V.92 without PCM upstream.
extern const PcmVariant V34_UPSTREAM_VARIANT;
extern const PcmVariant PCM_UPSTREAM_VARIANT;

/// In half dB below 0 dBm0.
constexpr int USUAL_DESIGN_LEVEL = 24;
/// Up to this revision, the high-passed interface's line side needs allowances of its own.
constexpr int LAST_EARLY_LINE_SIDE = 2;

/// What phase 2 and the start parameters have settled.
struct PcmCall {
    ModulationMask modulation;
    PumpStartParameters parameters;
    PcmCoding coding;
    int trainingUcode;
    int symbolRateIndex; ///< of a V.34 upstream
    int symbolRate;      ///< transmit ticks to a second

    // The far modem's round trip, and that through this modem's own codec.
    int rtdSamples;
    int rtd2Samples;
    int rtd2Ticks;

    int handoverMs;
    int rxLevelRef; ///< the digital modem's nominal level, in half dB below 0 dBm0
    bool shortPhase2;
    int qcReversalPhase;
};

/// What was reported during the receive block in hand.
struct PcmSightings {
    bool sSeen;
    bool sBarSeen;
    bool remoteRetrainSeen;
    bool rSeen;
    bool rBarSeen;
    bool rfSeen;
    bool rfBarSeen;
    bool fallbackRequest;
    bool fallforwardRequest;
};

/// What stays reported until a state clears it.
struct PcmFlags {
    bool carrierPresent;
    bool sequenceDone;
    bool frameReceived;
    bool shortFrameReceived;
    bool primeReceived;
    bool jdPrimeSeen;
    bool endSeen;
    bool cleardownRequest;
    bool retrainRequest;
    bool renegotiationRequest;
    bool fastExchangeRequest;

    // Where in its block each signal ended.
    int sBarAlignment;
    int jdPrimeAlignment;
    int rBarAlignment;
    int rfBarAlignment;
    int endAlignment;
    uint32_t endDescramblerState;
};

/// While there is little traffic the controller may ask for the lowest rates, at which shorter filters do.
struct PcmReceiverMode {
    bool reduced;
    bool allowed;
    bool changePending;
};

constexpr RateMask REDUCED_MODE_RATES = 3 * DownstreamRateBit(LOWEST_DOWNSTREAM_INDEX);

/// What data mode remembers from one renegotiation to the next, and its watch on the line.
struct PcmSupervision {
    bool dataModeReached;
    /// A rate is ruled out once it is in all three.
    std::array<RateMask, 3> excludeMasks;
    int bestRate;
    int fallforwardMisses;
    int fallbackCount;

    // In receive blocks.
    int qualityWindow;
    int qualityHits;
    int qualityScore;
    int fallbackHold;
    int fallforwardHold;
    /// Since data mode began at this rate; and whether a window free of bad blocks has come since its first hold.
    int blocksAtRate;
    bool rateHeld;
};

/// Zeroed at the start of every training.
struct PcmControlState {
    PcmChain rx;
    PcmChain tx;
    PcmSightings seen;
    PcmFlags flags;
    bool remoteRetrainArmed;
    int remoteRetrainCount;

    // Phase 3.
    bool ecStarted;
    int sCount;
    bool altFilterTable;
    bool identArmed;
    DigitalModemProfile profile;
    PcmFrameHead jdCopy;
    PcmFrameHead jpCopy;
    RateMask remoteRates;

    // The constellation design.
    PcmConstellationPlan plan;
    bool padCompensation;
    int margin;
    int cpMarginLow;
    int cpMarginHigh;
    int cpTarget; ///< a rate index

    // Frames.
    PcmFrame ja;
    PcmFrame cptFrame;
    PcmFrame cpFrame;
    PcmFrame suvFrame;
    V34Mp mp;
    PcmFrameHead longFrame;
    PcmFrameHead shortFrame;
    bool upstreamParsingOn;
    UpstreamParameters upstreamParameters;

    int framePhase; ///< the position of each block's first symbol
    int rxRateIndex;
    PcmReceiverMode receiverMode;
    PcmSupervision supervision;
};

struct PcmPumpState : PcmControlState {
    const PcmVariant* variant;
    PcmCall call;

    // These start from the call's figures and are adjusted as the line becomes known.
    RateMask localUpstreamRates;
    uint32_t rxGainTarget;
    int32_t rxGain;
    int designLevel; ///< the downstream power limit, in half dB below 0 dBm0
    int levelScale;
    bool padPresent; ///< the digital modem measures its power behind the pad

    PcmNetwork network;
    PcmDownstreamState downstream;
    std::array<uint8_t, V34FrameReceiver::MAX_VARIABLE_BYTES> frameBuffer;

    /// Its bit source serves the PCM upstream too.
    V34Transmitter transmitter;
    UpstreamTxState upstream;
    UpstreamInterpolator interpolator;

    /// Whether all of the given PcmOption bits of lineOptions are set.
    bool Has(uint32_t option) const { return (call.parameters.lineOptions & option) == option; }
};

PcmPumpState& PcmPump();

// Services (control.cpp).

/// Turns every report of the receiver and the bit paths, and every request of the controller, into a flag.
void PcmHandleControlMessage(const V34Event& event);
/// Runs after each block has been decided: watches for the far end's retrain, then steps the receive chain.
void PcmCheckRemoteRetrain(PcmPumpState& p);
void PcmArmRemoteRetrain(PcmPumpState& p, bool armed);
/// Gives the call back to the pump manager, which retrains or clears down.
void PcmRaiseException(PcmPumpState& p, Exception condition);
/// Announces a retrain, and raises it.
void PcmRetrain(PcmPumpState& p);
void PcmCleardown(PcmPumpState& p, Status report);
/// Clears down, and says so, if the far end's parameters or this modem's name no rate.
bool PcmCheckCleardownCp(PcmPumpState& p);

void PcmEnableRxTracking(PcmPumpState& p);
void PcmDisableRxTracking();
/// Sets the timing loop's step if the options allow it one.
void PcmSetTimingStep(const PcmPumpState& p, int step);
/// The receiver has run `symbols` past a point at which its next block must begin.
void PcmRealign(PcmPumpState& p, int symbols);

void PcmReportSnr();
void PcmReportTiming();

enum class FrameStart { AT_ONCE, AFTER_PERIOD };
/// Frames a body, fills it up to a multiple of `unitBits` and repeats it until something replaces it.
void PcmSendFrame(PcmPumpState& p, ConstBytes body, int unitBits, FrameStart start);

// Phase 3 (phase3.cpp, phase3_analysis.cpp).

/// Whether the echo canceller can start from the stored line data, which shortens its training.
bool PcmStoredEchoTapsUsable();
/// The transmitter has begun its training signal: trains the echo canceller on it, then lets the receive chain rest.
void PcmStartEchoTraining(PcmPumpState& p);
/// Ja is being sent.
void PcmAwaitSd(PcmPumpState& p, int deadline);
/// The transmitter has asked for the end of Jd or Jp.
void PcmAwaitJdPrime(PcmPumpState& p);
/// The next block, at `p.framePhase`, begins the DIL.
void PcmStartAnalysis(PcmPumpState& p);
void PcmReportImpairments(const PcmNetwork& network);

// The rate choice (rate_choice.cpp).

enum class CpKind { TRAINING, DATA };
/// Builds cptFrame or cpFrame for a least spacing of `margin`, and returns K.
int PcmDesignCp(PcmPumpState& p, CpKind kind, int margin, int forcedBits = 0);
/// A transmit state: at its deadline it designs CP for the highest rate allowed, then lets the chain rest.
void PcmChooseRate(PcmPumpState& p);

// Phase 4 (phase4.cpp).

/// CPt is being sent.
void PcmAwaitR(PcmPumpState& p, int deadline);
/// R-bar has ended in this block: decodes what follows with CPt's constellation.
void PcmTakeRBar(PcmPumpState& p);
/// Adapts the receiver in the blocks that decode well.
void PcmTrackTrn2d(PcmPumpState& p);
/// Restarts the decoder `symbols` before the end of this block.
void PcmRestartDecoder(PcmPumpState& p, const PcmFrame& cp, int symbols, bool data);
/// Looks for Ed behind frames of `frameBits` bits.
void PcmAwaitEd(PcmPumpState& p, int frameBits);
/// Ed has ended in this block.
void PcmStartRxDataMode(PcmPumpState& p);

// Data mode (data_mode.cpp).

void PcmDataStart(PcmPumpState& p);
void PcmRenegotiationStart(PcmPumpState& p);

// The states of one variant that the shared ones lead to (v34_upstream.cpp, pcm_upstream.cpp).

void V90RepeatJa(PcmPumpState& p);
void V90AnswerJdPrime(PcmPumpState& p);
void V90AnswerRBar(PcmPumpState& p);
RateMask V90RemoteUpstreamRates(const V34Mp& mp);
void V92AnswerR(PcmPumpState& p);
void V92FastExchange(PcmPumpState& p);
