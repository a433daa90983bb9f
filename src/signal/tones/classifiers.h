// What one spectrum says: a DTMF digit, a modem's signal, a call-progress tone or the CAS pair.
#pragma once

#include "signal/tones/spectrum.h"

namespace CpdMode {
constexpr uint32_t CONFIRM_DTMF = Bit(0); ///< these three: a result counts once four blocks agree
constexpr uint32_t CONFIRM_SIGNALS = Bit(1);
constexpr uint32_t CONFIRM_CUSTOM = Bit(3);
constexpr uint32_t CADENCES = Bit(2);     ///< tones count only with their cadence, dial tone only once it has lasted
constexpr uint32_t SENDING_1100 = Bit(4); ///< these four: the band of our own tone is not part of the reference
constexpr uint32_t SENDING_1300 = Bit(5);
constexpr uint32_t SENDING_V21 = Bit(6);
constexpr uint32_t SENDING_2100 = Bit(7);
constexpr uint32_t DTAS = Bit(8);
constexpr uint32_t RELAXED_DTMF = Bit(9);
/// For listening in on speech.
constexpr uint32_t CONVERSATION = CONFIRM_DTMF | CONFIRM_SIGNALS | CADENCES | CONFIRM_CUSTOM;
} // namespace CpdMode

/// The levels that a digit must keep, set when it begins.
struct DtmfLevels {
    int32_t tone;
    int32_t pair;
};

/// The digit in the spectrum, or 0. `current` is the digit that is being held, if any.
char CpdDetectDtmf(const Spectrum& spectrum, uint32_t mode, char current, DtmfLevels& levels);

/// Whether the spectrum is that of 2130 and 2750 Hz.
bool CpdDetectDtas(const Spectrum& spectrum);

struct SignalClassifier {
    int32_t threshold;
    std::array<int32_t, 11> averages;
};

/// The ModulationMask and SIGNAL_ bits of the signals in the spectrum.
uint32_t CpdDetectSignals(const Spectrum& spectrum, uint32_t mode, bool v8bisAllowed, SignalClassifier& classifier);

/// The tones that have a row in the band table.
enum ToneRow { DIAL_ROW, RINGBACK_ROW, BUSY_ROW, REORDER_ROW, SECONDARY_DIAL_ROW, BONG_ROW, STUTTER_ROW, TONE_ROWS };

struct ToneBand {
    int32_t lowHz; ///< 0 for no band
    int32_t highHz;
};

struct ToneClassifier {
    struct Row {
        uint32_t bit;
        ToneBand first;
        ToneBand second;
        int smoothing;
        int32_t threshold;
        int32_t average;
    };
    std::array<Row, TONE_ROWS> rows;

    int32_t lowFrequencyAverage;

    int32_t silenceThreshold;
    int32_t powerAverage;
    int32_t powerSpread;

    // In samples.
    int32_t dialToneMin;
    int32_t dialToneMaxGap;
    int32_t dialToneOn;
    int32_t dialToneGap;
};

/// The classifier with the default bands, and no thresholds.
ToneClassifier CpdDefaultToneClassifier();

/// The TONE_ bits of the tones in the spectrum, whatever their cadence.
uint32_t CpdClassifyTones(const Spectrum& spectrum, uint32_t mode, ToneClassifier& classifier);
