// The state of phase 2. It outlasts the later phases, which may come back to repeat only the INFO1 exchange.
#pragma once

#include "pumps/v34/phase2/dpsk_receiver.h"
#include "pumps/v34/phase2/line_response.h"
#include "pumps/v34/phase2/phase2.h"
#include "pumps/v34/phase2/sample_path.h"
#include "pumps/v34/phase2/short_phase2.h"
#include "pumps/v34/phase2/transmitter.h"

struct V34Phase2State;

/// A step of the procedure. It runs after every frame of its side until it installs its successor.
using Phase2Step = void (*)(V34Phase2State&);

/// What the host wants if its request for hold is refused, and what it wants once on hold.
enum class HoldDisposition : int32_t { STAY = 0, RECONNECT = 1, CLEAR = 2, CLEAR_OUTGOING = 3, HANG_UP = 4 };

/// The modem-on-hold sequences of V.92.
enum class HoldCode : uint8_t { NONE = 0, CLRD = 9, ACK = 10, FRR = 11, REQ = 12, CDA = 13, NACK = 14 };

struct HoldExchange {
    bool requesting;
    HoldDisposition disposition;
    HoldCode received;
    uint8_t word; ///< being sent
    Phase2Step next;
    int32_t silence;
    int32_t clrdGap;
    int32_t toneRun;
};

struct V34Phase2State {
    ModulationMask mode;
    Role role;
    const PumpStartParameters* parameters;
    TrainingRecord* record;
    int32_t startDelay;
    uint32_t localInfo0;

    // The procedure.
    Phase2Step rxStep;
    Phase2Step txStep;
    Phase2Signal rxSignal;
    Phase2Signal txSignal;
    int32_t rxCount; ///< samples since a step last cleared it
    int32_t txCount;
    Phase2Events events;
    int toneRun; ///< frames in a row
    int onesRun;
    int infoCount;
    int rxCountdown; ///< frames
    int txCountdown;
    int alignRemainder;   ///< of the reversal last scheduled, within its frame
    bool awaitInfo1Retry; ///< a PCM modem's phase 3 heard nothing, so its INFO1a may have been lost
    bool resumeToneAfterProbing;
    HoldExchange hold;

    // What has been measured.
    int32_t measuredDelay;
    uint32_t rxLevel; ///< of the far tone
    ToneValues l1Snr;
    ToneValues toneSnr;
    LineResponse response;
    int nextProjection;
    int32_t bandEdgeThreshold;

    Phase2SamplePath path;
    Phase2Transmitter transmitter;
    DpskReceiver receiver;
    InfoCollector collector;
    ProbeReceiver probe;
    ShortPhase2State qc;

    bool Calling() const { return role == Role::CALLING; }
    bool Pcm() const { return mode != Modulation::V34; }
};

V34Phase2State& V34Phase2();
