// The receive front end of the PCM modes and of the V.92 short phase 2: echo canceller, gain, and the interpolator that
// moves the signal onto the network's clock.
#pragma once

#include "pumps/echo/echo_canceller.h"
#include "pumps/pcm/line_data.h"
#include "signal/dsp/delay_line.h"
#include "signal/dsp/search.h"

constexpr int32_t UNITY_RX_GAIN = 2048;

/// Told when the signal appears and when it goes.
using EnergyHandler = void (*)(bool present);

struct PcmFrontEndState {
    static constexpr int REFERENCE_SAMPLES = 1200;
    static constexpr int REFERENCE_MIRROR = 240;

    // The echo canceller.
    DspDelayLine echoReference;
    std::array<Sample, REFERENCE_SAMPLES + REFERENCE_MIRROR> referenceSamples;
    int32_t echoDelay; ///< samples
    bool doublePass;   ///< adapts twice on every block
    EchoCanceller canceller;
    EchoLevels levels;

    // A fixed first guess at the equaliser: the first difference removes DC and hum ahead of the canceller, and the
    // re-integration then raises the upper band edge.
    bool firstDifference;
    bool reintegrate;
    Sample previousSample;
    std::array<int32_t, 4> reintegrationState;
    int32_t reintegrationTable;

    // Level.
    int32_t gain;
    int32_t outputLevel; ///< before the gain
    bool perSampleLevel;
    bool energyPresent;
    EnergyHandler energyHandler;

    // The interpolator.
    std::array<Sample, 208> output;
    int32_t writePosition;
    int32_t consumed;
    int32_t timingPhase; ///< 2^30 to a sample
    int32_t timingDrift; ///< 2^36 to a sample, for each sample; positive when the network's clock is the slower
    int32_t nominalDrift;
    int32_t lastCorrection;
    bool driftTracking;
    bool interpolateEchoReference;

    /// Runs over everything that the interpolator delivers.
    PatternSearch patternSearch;
};

PcmFrontEndState& PcmFrontEnd();

/// `drift` is in 1/16 ppm and `echoDelay` in 1/16 ms.
void V34RxFrontEndInit(int32_t drift, int32_t echoDelay, bool firstDifference, EnergyHandler energyHandler);
/// Keeps what V34RxFrontEndInit was given and, while quick connect is on offer, the canceller's taps.
void V34FrontEndReset();
void V34FrontEndResetCounters();
void V34RxTimingInit(int32_t drift);

/// Takes at most BLOCK_SAMPLES samples, and overwrites them.
void V34RxFrontEnd8k(Samples block);
/// Interpolates what is buffered, and the echo reference with it. Returns the samples written to each span: a multiple
/// of 8. The memory before `signal` must hold the 96 samples last written there.
int V34RxFrontEndFetch(Samples signal, Samples reference);
void V34RxTimingCorrect(int32_t correction);
/// In 1/16 ppm.
int32_t PcmGetTimingDrift();

/// Takes every block sent, before the next one is received.
void PcmStoreEchoReference(ConstSamples block);

void V34SetRxGain(int32_t gain);
/// The gain that brings a signal of the given outputLevel to the equaliser's working level.
int32_t V34ComputeRxGain(uint32_t level);

// The echo canceller's switches. Its window spans all its taps unless training narrows it.

void V34EcResetWindow();
/// Centres the window on the taps of greatest energy. A window as long as the canceller can only stay where it is.
void V34EcCenterOnPeak();
/// Only the reset switches it off again.
void V34EcEnableDoublePass();
void V34EcEnableFilter();
void V34EcDisableFilter();
/// Adaptation with a step shift of 19, 20 or 21: a larger shift adapts more slowly and leaves less noise.
void V34EcAdaptStep19();
void V34EcAdaptStep20();
void V34EcAdaptStep21();
void V34EcStopAdapt();
/// The averages of the input and of the residual over the blocks in which the canceller adapted (EchoLevels).
int32_t V34EcGetInputLevel();
int64_t V34EcGetResidualLevel();
void V34EcClearTaps();
void V34EcLoadStoredTaps();
void V34EcLogTaps();

void V34RxClearFilterHistory();
/// Selects the re-integration that raises the upper band edge more.
void PcmSelectRxFilterTable();

void PcmSaveEcState(V92LineData& stored);
void PcmRestoreEcState(const V92LineData& stored);
void PcmSaveTimingState(V92LineData& stored);
void PcmRestoreTimingState(const V92LineData& stored);
