// The V.32 and V.17 receiver: its stages put together, and its measure of its own errors.
#pragma once

#include "pumps/classic/v32/decoder.h"
#include "pumps/classic/v32/equaliser.h"
#include "pumps/classic/v32/front_end.h"
#include "pumps/classic/v32/timing.h"

/// Where in the echo ring the cancellers read. Delays are in samples at 7200 Hz.
struct V32EchoAim {
    uint32_t origin; ///< the sample that an echo of no delay brings to the start of the newest group
    int nearDelay;
    int farDelay;
};

constexpr int V32_MAX_ECHO_DELAY = 7392;

struct V32Receiver {
    V32FrontEndState front;
    V32Detections heard;
    V32EchoAim echo;

    int alignment; ///< where in the front end's history the next symbols start
    bool muted;
    V32Timing timing;
    V32Equaliser eq;
    V32Decoder decoder;
    V32Points decisions;
    V32Points errors;

    int32_t mse;                       ///< sixteen times the mean error power
    std::array<int32_t, 2> earlierMse; ///< before each of the last two groups
    int thresholdScale;                ///< Q8
    int32_t retrainThreshold;
    int32_t rateUpThreshold;
    bool v17Checks;        ///< judges each group by itself, not by the average
    bool retrainCondition; ///< of the latest group
    bool rateUpCondition;  ///< stays set
};

/// Everything but what has been learnt of the line.
void V32ResetReceiver(V32Receiver& rx, V32EchoGuard guard, int nearDelay);

/// Forgets the taps and the offsets of carrier and clock.
void V32ForgetLine(V32Receiver& rx);

void V32SetRxMode(V32Receiver& rx, V32Mode mode);

/// Puts the symbol path this many samples after its usual place.
void V32SetAlignment(V32Receiver& rx, int offset);
/// Moves the symbol path, and the echoes' references with it, by this many samples.
void V32MoveAlignment(V32Receiver& rx, int samples);

/// Gives a group of samples to the front end.
void V32TakeSamples(V32Receiver& rx, ConstSamples group, const V32EchoRing& ring);

/// Feeds the equaliser with the next group of symbols; false if too few samples are waiting.
bool V32TimingStep(V32Receiver& rx, const V32EchoRing& ring);

/// The equaliser's output on the scale of GRID.
V32Points V32EqualisedPoints(const V32Receiver& rx);

/// Decides those points and measures their errors. Returns the front of `room`, filled with the data.
Bytes V32DecideGroup(V32Receiver& rx, const V32Points& points, Bytes room);

/// The ratio of the signal to an error power like `mse`, in 1/16 dB.
int V32SnrReport(int32_t mse);

/// How far an energy average of the front end lies below 0 dBm, in 1/16 dB.
int V32LevelReport(uint32_t energy);
