// V.17, which runs in the V.32 pump: one direction at one rate, without echo cancellers.
#pragma once

#include "pumps/classic/fax/v17_outer_points.h"
#include "pumps/classic/v32/pump.h"

/// What a long training leaves for the short ones after it.
struct V17Training {
    bool fresh; ///< the pump's own receiver still holds it
    V32Taps taps;
    std::array<Sample, V32Jitter::TAPS> jitterTaps;
    int32_t loopIntegral;
    int32_t timingDrift;
    int agcGain;
};

/// The symbols of a short training's second segment heard in the group that flagged the reversal and the two after it.
constexpr int V17_HEARD_TRAINING_SYMBOLS = 48;

struct V17Reception {
    enum class ResyncStep { PHASE, GAIN, CHECK };

    int jitterHoldGroups;
    std::array<uint8_t, V17_HEARD_TRAINING_SYMBOLS> heardQuadrants;
    int sinceReversal; ///< symbols, from the start of the group that flagged the reversal
    int dataStart;     ///< where the page will begin in that count, once found; 0 until then

    // Data mode
    int groups; ///< counted only until `refPeak` is taken
    int refPeak;
    int periods;
    int graceCount; ///< bad groups still to be overlooked
    bool snapshotsOn;
    std::array<V32Taps, 4> snapshots; ///< oldest first

    // Recovery
    int32_t recoverySymbols; ///< spent on it since data last held for a while; noise passes for data now and then
    int32_t deadline;
    int goodGroups;
    int failedClusters;
    ResyncStep resyncStep;
    bool resyncArmed; ///< a further level jump starts it all again
    V17OuterPoints outerPoints;
};

/// This outlives each start of the pump.
struct V17State {
    V17Training trained;
    V17Reception rx;
};

V17State& V17Fax();

/// The scrambler's history at the start of a long training's second segment (Table 4/V.17).
constexpr uint32_t V17_LONG_SCRAMBLER_PRESET = 0xABB37400;
constexpr int V17_LONG_TRAINING_SYMBOLS = 2976;
constexpr int V17_BRIDGE_SYMBOLS = 64;
constexpr int V17_ONES_SYMBOLS = 48;

/// Saves the last long training, if the pump holds one, before the pump is started anew.
void V17KeepTraining(const V32State& v);

/// V.17's part of V32StartHandshake.
void V17Start(V32State& v);

V32Mode V17Rate(const V32State& v);
void V17StartTransmitter(V32State& v);
void V17EnterDataMode(V32State& v);
