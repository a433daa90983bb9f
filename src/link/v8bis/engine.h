// The inside of the V.8bis engine.
#pragma once

#include "link/framers/hdlc.h"
#include "link/v8bis/detector.h"
#include "link/v8bis/v8bis.h"

constexpr int32_t V8BIS_TIMEOUT = V8bisMs(5000);
constexpr int32_t V8BIS_SUPPRESSOR_PAUSE = V8bisMs(1500);

struct V8bisState {
    using Action = void (*)(V8bisState&);
    /// Takes a signal or a message, and answers whether it expected it.
    using Listener = bool (*)(V8bisState&, V8bisEvent heard);
    /// Takes what the block has brought: a message, or only its flags.
    using HostState = void (*)(V8bisState&, bool message);

    Role v8bisRole;
    uint32_t v8bisOptions;
    V8bisRecord v8bisLocalCaps;
    V8bisHooks hooks;
    StatusSink statusSink;

    V8bisTransmitter tx;
    Action afterSending;

    bool receiving;
    V8bisDetector detector;
    HdlcFramer framer;
    bool inMessage;    ///< flags have come, so that what spoils the frame is not just noise
    uint32_t lastBits; ///< the newest on top
    uint8_t ciOctet;
    int ciRepeats;
    int bitsSinceCi;

    // What the present block has brought.
    bool flagsSeen;
    bool frameReceived;
    std::optional<V8bisEvent> frameError;
    V8bisFrame frame;

    int32_t timeLeft; ///< samples; in a transaction it stands still while we are sending

    // A transaction.
    Listener listener;
    Action afterSelecting;
    bool revisionReported;
    bool clReceived;
    bool qcSent;
    V8bisRecord remoteCaps;
    V8bisRecord selection;
    V8bisFrame secondFrame; ///< waits for ACK(2)

    // Host mode: what has been heard and not yet reported.
    HostState hostState;
    int32_t hostSignal;
    V8bisFrame firstFrame;
};

V8bisState& V8bis();

inline bool HasOption(const V8bisState& v, uint32_t option)
{
    return v.v8bisOptions & option;
}

inline V8bisListening OtherStation(const V8bisState& v)
{
    return v.v8bisRole == V8BIS_INITIATING ? V8bisListening::RESPONDING : V8bisListening::INITIATING;
}

// engine.cpp

void V8bisStartModem(V8bisState& v, Role role);
void V8bisReportStatus(const V8bisState& v, V8bisEvent event, int32_t value = 0);
/// Falls silent and deaf.
void V8bisFinish(V8bisState& v, int32_t result = 0);

// transactions.cpp and host_mode.cpp: each has its start, and its step after a received frame of samples.

void V8bisEnterIdle(V8bisState& v);
void V8bisTransactionStep(V8bisState& v, std::optional<V8bisEvent> signal, int samples);
void V8bisHostStep(V8bisState& v, std::optional<V8bisEvent> signal, int samples);
/// Host mode's receive state while nothing is waiting to be reported.
void V8bisHostListen(V8bisState& v, bool message);
