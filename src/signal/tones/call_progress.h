// The call-progress detector: listens at 8000 Hz and reports digits, modem signals, tones and silence as they change.
#pragma once

#include "base/message.h"
#include "signal/tones/cadence.h"
#include "signal/tones/classifiers.h"
#include "signal/tones/multitone.h"

/// Word 1 of Message::SET_DETECTOR_PARAMETER. A level is a power, bands are two pairs of edges in Hz, and a cadence is
/// the eight values of Cadence.
enum class CpdParameter : int32_t {
    SIGNAL_LEVEL = 1,
    DIAL_TONE_LEVEL = 2,
    RINGBACK_LEVEL = 3,
    BUSY_LEVEL = 4,
    REORDER_LEVEL = 5,
    SECONDARY_DIAL_LEVEL = 6,
    DIAL_TONE_TIME = 7, ///< ms
    DIAL_TONE_BANDS = 8,
    RINGBACK_BANDS = 9,
    BUSY_BANDS = 10,
    REORDER_BANDS = 11,
    SECONDARY_DIAL_BANDS = 12,
    DIAL_TONE_GAP = 13, ///< ms
    RINGBACK_CADENCE = 14,
    BUSY_CADENCE = 15,
    REORDER_CADENCE = 16,
    SECONDARY_DIAL_CADENCE = 17,
    BUSY_CYCLES = 18,
    SILENCE_LEVEL = 19,
    INTERFERENCE_LEVEL = 20,
    RELAXED_DTMF = 21, ///< flag
};

/// Turns a spectrum into bits.
using CpdClassifier = uint32_t (*)(const Spectrum&);

/// A classifier's latest result, the blocks for which it has stood, and the result last reported.
struct CpdVerdict {
    uint32_t latest;
    int blocks;
    uint32_t reported;
};

struct CallProgressState {
    uint32_t mode; ///< CpdMode bits
    CpdClassifier toneClassifier;
    CpdClassifier customClassifier;
    StatusSink eventSink;
    Spectrum spectrum;

    DtmfLevels dtmfLevels;
    CpdVerdict dtmf;
    int32_t dtasSamples;

    SignalClassifier signalBands;
    CpdVerdict signals;

    ToneClassifier toneBands;
    std::array<CadenceTracker, 6> cadences;
    uint32_t reportedTones;
    bool lineWasSteady;

    int32_t interferenceThreshold;
    int interferenceBlocks;

    MultitoneState multitone;
    CpdVerdict custom;
};

CallProgressState& CallProgress();

/// Starts afresh with the default tones. A null `toneClassifier` selects the built-in one; `customClassifier` may be
/// null.
void CpdInit(uint32_t mode, CpdClassifier toneClassifier, CpdClassifier customClassifier, StatusSink eventSink);

/// The receive hook. Its clocks take every block to be BLOCK_SAMPLES long.
void CpdAnalyzeBlock(Samples block);

/// The mode hook: takes Message::SET_DETECTOR_PARAMETER.
bool CpdApplyParameter(CoreMessage& message);

void CpdSetTuning(const MultitoneTuning& tuning);
void CpdResetTuning();
