// The receiver's work on whole samples: the first echo canceller, levels, gain control and the detectors.
#pragma once

#include "pumps/classic/v32/echo_ring.h"
#include "pumps/classic/v32/modes.h"
#include "pumps/classic/v32/periodic.h"

/// What keeps the modem's own signal out.
enum class V32EchoGuard { NOTCH_1800, NOTCH_600_AND_3000, CANCELLER, NONE };

constexpr int V32_UNITY_GAIN = 256;

struct V32FrontEndState {
    static constexpr int TRAINING_TAPS = 72;
    static constexpr int WINDOW_TAPS = 40;
    /// Where in `history` the newest group starts.
    static constexpr int NEWEST = V32_DETECTOR_HISTORY - V32_GROUP_SAMPLES;

    std::array<Sample, V32_DETECTOR_HISTORY> history;
    std::array<Sample, V32_DETECTOR_HISTORY> rawHistory;
    bool echoProbe; ///< the detectors listen to the raw input

    V32EchoGuard guard;
    std::array<Sample, TRAINING_TAPS> taps;
    bool training;
    int windowStart; ///< of the taps that stay in use after training

    uint32_t inputEnergy; ///< while training
    uint32_t energyAverage;
    uint32_t energyFast;
    int agcGain;

    /// While this is on, a group whose energy is not within 3 dB of the reference sets `levelJump`.
    bool watchLevel;
    uint32_t energyReference;
    bool levelJump;
    bool levelRose; ///< at the first jump since `levelJump` was cleared

    /// In data mode the gain follows a lasting change of the far modem's level: the equaliser adapts too slowly
    /// there to take up a step of even 2 dB before its decisions fail.
    bool followLevel;
    uint32_t gainLevel; ///< the energy average that the present gain was set for
    int offLevelGroups; ///< in a row, with the average away from `gainLevel`

    bool detectorOn;
    bool energyPresent; ///< follows `detectorOn` once that has changed
};

void V32ResetFrontEnd(V32FrontEndState& front, V32EchoGuard guard);

/// Takes in a group. `echo` numbers the sample of the ring whose near echo is expected at the group's start.
void V32FrontEnd(V32FrontEndState& front, ConstSamples group, const V32EchoRing& ring, uint32_t echo,
                 V32Detections& found);

void V32StartFrontEcho(V32FrontEndState& front);
/// While on, the detectors listen to the input before the notch or canceller, and only to what came after the switch.
void V32EchoProbe(V32FrontEndState& front, bool on);

/// Ends the training, and keeps the run of taps that holds most of the echo.
void V32SelectFrontEchoWindow(V32FrontEndState& front);

/// The gain that brings the average energy to the equaliser's working level.
int V32AgcGainFromEnergy(const V32FrontEndState& front);

/// Sets the gain, and starts the energy average afresh.
inline void V32SetAgc(V32FrontEndState& front, int gain)
{
    front.agcGain = gain;
    front.energyAverage = 0;
}

/// From now on the gain follows the level, starting from the level that the present gain is right for. Called once
/// the far modem sends without a break until data.
void V32FollowLevel(V32FrontEndState& front);

/// While the level is away from the one that the gain was set for, the decisions are wrong.
inline bool V32LevelHeld(const V32FrontEndState& front)
{
    return front.offLevelGroups > 0;
}

/// Makes the present level the one that jumps are measured from.
inline void V32HoldLevel(V32FrontEndState& front)
{
    front.energyReference = front.energyAverage << 4;
    front.levelJump = false;
}
