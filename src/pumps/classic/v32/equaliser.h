// The passband equaliser and the two echo cancellers of the same form, with the loops that take their carriers off.
#pragma once

#include "pumps/classic/v32/gear.h"
#include "pumps/classic/v32/jitter.h"

using V32Points = std::array<Complex16, V32_GROUP_SYMBOLS>;
using V32Taps = std::array<Complex16, 72>;

/// Makes one point of every three samples.
struct V32AdaptiveFilter {
    V32Taps taps;
    std::array<Sample, std::tuple_size_v<V32Taps> + V32_GROUP_SAMPLES> history;
    bool adapt;

    /// Makes room for the next group.
    Samples Advance();
};

struct V32CarrierLoop {
    Complex16 phasor; ///< Q14
    int32_t proportional;
    int32_t integral; ///< 2^-34 radians per symbol
    bool phaseOn;
    bool frequencyOn;
    V32Points phasors; ///< of the present group

    void Track(bool on) { phaseOn = frequencyOn = on; }
};

struct V32Equaliser {
    V32AdaptiveFilter main, nearEcho, farEcho;
    bool cancellers;
    bool everyGroup; ///< in Gear::SLOW too, each filter learns from every group instead of one in two or four
    int echoShift;   ///< makes the cancellers' taps finer
    Gear gear;
    unsigned groupCount;

    V32CarrierLoop carrier;
    V32CarrierLoop echoCarrier; ///< what the far echo has gained on the signal
    Gear carrierGear;
    int echoLoopGain; ///< Q8; in Gear::FAST
    V32Jitter jitter;

    V32Points output; ///< the signal less the echoes, at baseband
    V32Points farOutput;

    void AdaptCancellers(bool on) { nearEcho.adapt = farEcho.adapt = on; }
};

constexpr int V32_UNITY_LOOP_GAIN = 256;

/// Everything but what has been learnt of the line: the taps and the loops' integrals.
void V32ResetEqualiser(V32Equaliser& eq);
void V32ResetCarrierLoops(V32Equaliser& eq);
void V32ClearEqualisers(V32Equaliser& eq);
void V32StepTapsTowardZero(V32Equaliser& eq);

/// Fills `output` from the three histories.
void V32Equalise(V32Equaliser& eq);

/// `errors` are the decisions less `output`.
void V32Adapt(V32Equaliser& eq, const V32Points& decisions, const V32Points& errors);

/// In 1/256 Hz.
inline int32_t V32FrequencyOffset(const V32Equaliser& eq)
{
    return ((eq.carrier.integral >> 16) * 382) >> 10;
}
