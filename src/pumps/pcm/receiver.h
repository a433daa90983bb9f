// The linear stages of the PCM receiver, in blocks of 48 symbols: the equaliser, the interpolated echo canceller (IEEC)
// that takes up what the front end's canceller has left, the error predictor and the timing detector.
#pragma once

#include "pumps/pcm/analysis/block.h"
#include "pumps/pcm/line_data.h"

constexpr int PCM_IEEC_TAPS = 80;

enum class PcmRxStages { PASSIVE, TRAINING, DATA };

struct PcmReceiverState {
    PcmRxStages stages;

    // Adaptation. A step of 0 freezes; each higher one is faster.
    int32_t equaliserStep; ///< up to 4
    int32_t ieecStep;      ///< up to 4
    int32_t timingStep;    ///< up to 5
    bool secondPass;       ///< adapts the equaliser twice on every block
    bool adaptThreeOfFour; ///< this and the next save time by adapting in some blocks only
    bool adaptTwoOfFour;
    int32_t blockCounter;

    // The interpolator's output. Both are read at the same position, with 48 samples of history before it.
    std::array<Sample, 248> received;
    std::array<Sample, 232> echoSamples;
    int32_t readPosition;
    int32_t writePosition;
    bool slipPending;
    int32_t slipCount;

    std::array<int32_t, PCM_EQUALISER_LENGTH> equaliserTaps; ///< Q28
    int32_t equaliserLength;
    int32_t equaliserOffset;
    int32_t peakTapIndex;
    bool holdPeakTap; ///< leaves all timing error to the timing loop
    // What the equaliser last filtered, so that filtering the block again once the taps have adapted only adds what
    // the few taps whose rounding changed bring.
    std::array<int32_t, BLOCK_SAMPLES> equaliserSums; ///< before the rounding of `equalised`
    std::array<Sample, PCM_EQUALISER_LENGTH> filteredTaps;
    int32_t filteredFrom; ///< where in `received` the window began
    int32_t filteredLength;

    bool ieecOn;
    std::array<int32_t, PCM_IEEC_TAPS> ieecTaps;
    int32_t ieecLength;
    int32_t ieecOffset;

    // The block in hand.
    std::array<int32_t, BLOCK_SAMPLES> equalised;
    std::array<int32_t, BLOCK_SAMPLES> target;
    std::array<Sample, BLOCK_SAMPLES> result;
    std::array<Sample, BLOCK_SAMPLES> decisions16;
    std::array<Sample, BLOCK_SAMPLES> errorBlock;

    bool measureError;
    uint32_t signalLevel;
    uint32_t errorLevel;

    bool predictorOn;
    std::array<int16_t, 2> predictor; ///< Q14: weights of the errors two and four symbols back
    uint32_t predictorLevel;

    // The error in the lower and the upper half of the band.
    bool bandMeasure;
    std::array<Sample, 8 + BLOCK_SAMPLES> bandHistory;
    uint32_t bandLevelLow;
    uint32_t bandLevelHigh;

    int32_t timingError;
    bool perSampleTimingError;
    int32_t timingDamping; ///< halves the loop's gain so many times, for a loud tone

    // For a line with a notch: lets the target follow it, so that the equaliser need not fill it with noise.
    bool shapingOn;
    bool shapingOnDecisions; ///< filters the target; otherwise the equaliser's output
    int32_t shapingStep;     ///< up to 4
    std::array<int32_t, PCM_SHAPING_TAPS> shapingTaps;
    std::array<Sample, PCM_SHAPING_TAPS + BLOCK_SAMPLES> shapingHistory;
};

PcmReceiverState& PcmReceiver();

/// Whether the line interface is the one that needs more care with levels.
bool PcmHighPassedInterface();

/// Decides a block; it fills all but `block.equalised`.
using PcmBlockHandler = void (*)(const PcmBlock& block);

/// Runs line samples through the front end, and then for each whole block that this completes: the filters, `decide`,
/// the adaptation and the timing loop.
void PcmReceiveSamples(Samples samples, PcmBlockHandler decide);

void PcmResetReceiver();
/// The same, but keeps shapingOn.
void PcmClearReceiverState();

void PcmRxSetHandlersPassive();
/// Starts the equaliser from zero.
void PcmRxSetHandlersTraining();
void PcmRxSetHandlersData();

/// The next block begins this many symbols before the end of the one in hand; a negative number skips symbols.
void V34RxRequestSampleSlip(int symbols);

void PcmFindPeakTap(bool hold);
/// In 1/16 dB.
int PcmGetSnr();

/// Bracket a trial of the error predictor, which is kept only if it helped.
void PcmSaveErrorBaseline();
void PcmCheckErrorBaseline();

/// Shorten the filters to the taps that matter: the equaliser to no fewer than 72 + 8 * `floorIndex`.
void PcmChooseEqualizerLength(int floorIndex);
void PcmChooseIeecLength();
void PcmResetEqualizerLength();
void PcmResetIeecLength();

void PcmLogEqualizerTaps();
void PcmLogIeecTaps();

void PcmSaveRxState(V92LineData& stored);
void PcmRestoreRxState(const V92LineData& stored);
