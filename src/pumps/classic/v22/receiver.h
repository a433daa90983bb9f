// The V.22 and V.22bis receiver.
#pragma once

#include "pumps/classic/baseband/demodulator.h"
#include "pumps/classic/baseband/equaliser.h"
#include "pumps/classic/baseband/timing_loop.h"
#include "pumps/classic/v22/coding.h"

/// Those from WATCH on keep the decisions in use.
enum class V22RxState {
    UNDECODED,    ///< four points, no descrambler
    DIFFERENTIAL, ///< four points by their change of phase, which needs no carrier loop
    SB1_1200,
    SB1_2400,
    DATA_1200,
    DATA_2400,
    WATCH,
    DATA,
    LOOP_BACK,
};

/// What the latest group held.
struct V22Detections {
    bool s1;
    bool unscrambledOnes;
    bool scrambledOnes;
    bool alternations;
    bool errorHigh; ///< this one comes a group late
};

/// A straight line fitted to the carrier's phase.
struct V22FrequencyEstimate {
    bool running;
    int count;
    int32_t phase;  ///< the latest, unwrapped, in COARSE_PHASE_TURN units
    int32_t latest; ///< the latest as it came, against the decision
    int32_t track;  ///< the smoothed phase
    int32_t drift;  ///< and its change per symbol
    int64_t phaseSum, weightedSum, squareSum;
};

struct V22Receiver {
    enum class Slicer { QUADRANT, PHASE_DIFFERENCE, SIXTEEN_POINTS };
    enum class Delivery { NONE, HOST, LOOP_RING, SELF_TEST };

    bool highChannel;
    Demodulator demodulator;
    int32_t agcAverage;
    int32_t agcReference;
    bool agcTracking;
    bool carrierPresent;
    TimingLoop timing;

    bool s1Detector;
    Equaliser eq;
    V22FrequencyEstimate estimate;

    V22RxState state;
    Slicer slicer;
    bool descramble;
    Delivery delivery;
    int quadrant;
    int lastAngle;
    V22Scrambler descrambler;
    std::array<Complex16, V22_GROUP_SYMBOLS> decisions;

    int32_t errAverage;
    int32_t errThreshold;
    bool errSumming;
    int64_t errSum;
    int errCount;

    V22Detections heard;
};

void V22ResetReceiver(V22Receiver& rx, bool highChannel);
/// Gain, carrier detection and timing start afresh; the receive band is the high channel's or the low one's.
void V22ResetFrontEnd(V22Receiver& rx, bool highChannel);
/// A plain gain, learning nothing, with the carrier loop at rest and quick to pull in.
void V22ResetEqualizer(V22Receiver& rx);
/// The equaliser's history and adaptation, the carrier loop and the leaky error average, none of it above any limit.
void V22ResetErrorMeasure(V22Receiver& rx);
void V22SetRxState(V22Receiver& rx, V22RxState state);

/// Takes at most BLOCK_SAMPLES.
void V22BufferRx(V22Receiver& rx, ConstSamples block);

/// Brings the next group to the equaliser; false if too few samples are waiting.
bool V22Demodulate(V22Receiver& rx);

/// Equalises that group, listening for S1 first.
ConstPoints V22Equalize(V22Receiver& rx);

/// Decides the equalised group, and sets `heard`. Returns the front of `room`, filled with its one or two bytes.
Bytes V22SliceDecode(V22Receiver& rx, ConstPoints outputs, Bytes room);

/// Ends the group.
void V22UpdateEqualizer(V22Receiver& rx);

/// Takes the present level as the signal's.
void V22AgcSetReference(V22Receiver& rx);
void V22SetTimingPhase(V22Receiver& rx);
/// Starts the equaliser as a plain gain.
void V22InitCentreTap(V22Receiver& rx);
/// Stops the loop, but leaves its frequency.
void V22ResetCarrierPhase(V22Receiver& rx);
void V22SetFastCarrier(V22Receiver& rx, bool fast);
/// Starts the carrier loop again from this frequency offset.
void V22RestartCarrierAt(V22Receiver& rx, int32_t millihertz);
/// Fits a line to the carrier's phase from the next group on.
void V22StartFreqEstimate(V22Receiver& rx);
/// Corrects the carrier loop by what `estimate` has found.
void V22FinishFreqEstimate(V22Receiver& rx);

/// Between these two, errors are averaged evenly; the result replaces the leaky average.
void V22StartErrorAverage(V22Receiver& rx);
void V22EndErrorAverage(V22Receiver& rx);
