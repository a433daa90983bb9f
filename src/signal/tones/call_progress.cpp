// The call-progress detector: confirms what the classifiers find, and reports the changes.
#include "signal/tones/call_progress.h"

#include "base/core.h"
#include "base/settings.h"

#include <utility>

namespace {

constexpr int SAMPLES_PER_MS = CODEC_RATE_HZ / 1000;
constexpr int CONFIRMING_BLOCKS = 4;
constexpr int CALLING_TONE_BLOCKS = 2;
constexpr int32_t DTAS_SAMPLES = 60 * SAMPLES_PER_MS;
constexpr int INTERFERENCE_BLOCKS = 51;
constexpr int32_t DEFAULT_DIAL_TONE_MS = 1000;
/// The window hides this much of any gap.
constexpr int32_t HIDDEN_GAP_MS = 35;
/// The busy cycles that it takes to fill the cadence history.
constexpr int BUSY_CYCLES_IN_HISTORY = 2;

/// The tones that need no cadence.
constexpr uint32_t PLAIN_TONES = TONE_DIAL | TONE_QUIET | TONE_NOT_QUIET;
/// A single tone's first and last blocks spread over both bands of the bong, so the bong must be heard steadily.
constexpr MsRange STEADY_BONG{100, INT32_MAX};

enum { RINGBACK_CADENCE, BUSY_CADENCE, REORDER_CADENCE, SECONDARY_DIAL_CADENCE, STUTTER_CADENCE, BONG_CADENCE };

constexpr Cadence Even(MsRange period)
{
    return {period, period, period, period};
}

void SetBusyCycles(CadenceTracker& busy, int32_t cycles)
{
    busy.halfIsEnough = cycles <= BUSY_CYCLES_IN_HISTORY;
    busy.cyclesNeeded = busy.halfIsEnough ? 1 : cycles - BUSY_CYCLES_IN_HISTORY;
}

void Note(CpdVerdict& verdict, uint32_t result, bool needsConfirming)
{
    const int blocks = result == verdict.latest ? verdict.blocks + 1 : 1;
    verdict.blocks = needsConfirming ? std::min(blocks, CONFIRMING_BLOCKS) : CONFIRMING_BLOCKS;
    verdict.latest = result;
}

void ReportIfNew(const CallProgressState& d, CpdVerdict& verdict, Status code)
{
    if (verdict.blocks == CONFIRMING_BLOCKS && std::exchange(verdict.reported, verdict.latest) != verdict.latest)
        Report(d.eventSink, code, verdict.latest);
}

void ListenForDtmf(CallProgressState& d)
{
    const char digit = CpdDetectDtmf(d.spectrum, d.mode, static_cast<char>(d.dtmf.reported), d.dtmfLevels);
    Note(d.dtmf, digit, d.mode & CpdMode::CONFIRM_DTMF);
    if (d.dtmf.reported && !digit) {
        d.dtmf.reported = 0;
        Report(d.eventSink, Status::DTMF_ENDED);
    }
    ReportIfNew(d, d.dtmf, Status::DTMF_DIGIT);
}

void ListenForDtas(CallProgressState& d)
{
    if (!CpdDetectDtas(d.spectrum))
        d.dtasSamples = 0;
    else if (d.dtasSamples < DTAS_SAMPLES && (d.dtasSamples += BLOCK_SAMPLES) >= DTAS_SAMPLES)
        Report(d.eventSink, Status::DTAS);
}

void ListenForSignals(CallProgressState& d)
{
    const bool v8bisAllowed = !(CtlGetCapabilityMask() & V92Withheld::V8BIS);
    const uint32_t signals = CpdDetectSignals(d.spectrum, d.mode, v8bisAllowed, d.signalBands);
    Note(d.signals, signals, d.mode & CpdMode::CONFIRM_SIGNALS);
    ReportIfNew(d, d.signals, Status::MODEM_SIGNAL);

    if (d.signals.blocks < CALLING_TONE_BLOCKS)
        return;
    if (signals & SIGNAL_CALLING_TONE)
        Report(d.eventSink, Status::CALL_PROGRESS_TONE, TONE_CALLING);
    else if (signals & SIGNAL_FAX_CALLING_TONE)
        Report(d.eventSink, Status::CALL_PROGRESS_TONE, TONE_FAX_CALLING);
}

void ListenForInterference(CallProgressState& d)
{
    if (d.interferenceBlocks == INTERFERENCE_BLOCKS)
        return;
    d.interferenceBlocks = d.toneBands.lowFrequencyAverage >= d.interferenceThreshold ? d.interferenceBlocks + 1 : 0;
    if (d.interferenceBlocks == INTERFERENCE_BLOCKS)
        Report(d.eventSink, Status::LOW_FREQUENCY_INTERFERENCE);
}

uint32_t WithCadences(CallProgressState& d, uint32_t present)
{
    uint32_t tones = present & PLAIN_TONES;
    for (CadenceTracker& tracker : d.cadences)
        if (CpdTrackCadence(tracker, present & tracker.tone))
            tones |= tracker.tone;
    return tones;
}

void ListenForTones(CallProgressState& d)
{
    const uint32_t present =
        d.toneClassifier ? d.toneClassifier(d.spectrum) : CpdClassifyTones(d.spectrum, d.mode, d.toneBands);
    ListenForInterference(d);
    const uint32_t tones = d.mode & CpdMode::CADENCES ? WithCadences(d, present) : present;

    // The dialler also waits for the line to settle, so it must hear of dial tone again when that happens.
    const bool steadinessChanged = std::exchange(d.lineWasSteady, CoreLineSteady()) != CoreLineSteady();
    if (std::exchange(d.reportedTones, tones) != tones || (steadinessChanged && (tones & TONE_DIAL)))
        Report(d.eventSink, Status::CALL_PROGRESS_TONE, tones);
}

} // namespace

void CpdInit(uint32_t mode, CpdClassifier toneClassifier, CpdClassifier customClassifier, StatusSink eventSink)
{
    CallProgressState& d = CallProgress();
    Zero(d);
    d.mode = mode;
    d.toneClassifier = toneClassifier;
    d.customClassifier = customClassifier;
    d.eventSink = eventSink;
    d.lineWasSteady = CoreLineSteady();
    d.interferenceThreshold = INT32_MAX;

    d.toneBands = CpdDefaultToneClassifier();
    if (mode & CpdMode::CADENCES)
        d.toneBands.dialToneMin = DEFAULT_DIAL_TONE_MS * SAMPLES_PER_MS;

    d.cadences[RINGBACK_CADENCE] =
        CpdNewCadenceTracker(TONE_RINGBACK, {{600, 2400}, {300, 4400}, {0, 10000}, {0, 10000}}, 1);
    d.cadences[BUSY_CADENCE] = CpdNewCadenceTracker(TONE_BUSY, Even({100, 1000}), 1);
    d.cadences[REORDER_CADENCE] = CpdNewCadenceTracker(TONE_REORDER, Even({100, 250}), 2);
    d.cadences[SECONDARY_DIAL_CADENCE] = CpdNewCadenceTracker(TONE_SECONDARY_DIAL, {.onA{1500, 4000}}, 2);
    d.cadences[STUTTER_CADENCE] = CpdNewCadenceTracker(TONE_STUTTER_DIAL, Even({50, 150}), 1);
    d.cadences[BONG_CADENCE] = CpdNewCadenceTracker(TONE_BONG, {.onA = STEADY_BONG}, 1);
    SetBusyCycles(d.cadences[BUSY_CADENCE], BUSY_CYCLES_IN_HISTORY);
    CpdResetTuning();
}

void CpdAnalyzeBlock(Samples block)
{
    CallProgressState& d = CallProgress();
    d.spectrum.Analyse(block);
    ListenForDtmf(d);
    if (d.mode & CpdMode::DTAS)
        ListenForDtas(d);
    ListenForSignals(d);
    ListenForTones(d);
    CpdTrackMultitone(d.spectrum, d.multitone, d.eventSink);
    if (d.customClassifier) {
        Note(d.custom, d.customClassifier(d.spectrum), d.mode & CpdMode::CONFIRM_CUSTOM);
        ReportIfNew(d, d.custom, Status::CUSTOM_SIGNAL);
    }
}

bool CpdApplyParameter(CoreMessage& message)
{
    if (message.type != Message::SET_DETECTOR_PARAMETER)
        return false;

    CallProgressState& d = CallProgress();
    auto& rows = d.toneBands.rows;
    const int32_t value = message.Get(2);
    const auto range = [&](int pair) { return MsRange{message.Get(2 + 2 * pair), message.Get(3 + 2 * pair)}; };
    const Cadence cadence{range(0), range(1), range(2), range(3)};
    const auto setBands = [&](ToneRow row) {
        rows[row].first = {message.Get(2), message.Get(3)};
        rows[row].second = {message.Get(4), message.Get(5)};
    };

    switch (message.Get<CpdParameter>(1)) {
    case CpdParameter::SIGNAL_LEVEL: d.signalBands.threshold = value; break;
    case CpdParameter::DIAL_TONE_LEVEL: rows[DIAL_ROW].threshold = rows[STUTTER_ROW].threshold = value; break;
    case CpdParameter::RINGBACK_LEVEL: rows[RINGBACK_ROW].threshold = value; break;
    case CpdParameter::BUSY_LEVEL: rows[BUSY_ROW].threshold = value; break;
    case CpdParameter::REORDER_LEVEL: rows[REORDER_ROW].threshold = value; break;
    case CpdParameter::SECONDARY_DIAL_LEVEL: rows[SECONDARY_DIAL_ROW].threshold = value; break;
    case CpdParameter::DIAL_TONE_TIME: d.toneBands.dialToneMin = value * SAMPLES_PER_MS; break;
    case CpdParameter::DIAL_TONE_BANDS:
        setBands(DIAL_ROW);
        setBands(STUTTER_ROW);
        break;
    case CpdParameter::RINGBACK_BANDS: setBands(RINGBACK_ROW); break;
    case CpdParameter::BUSY_BANDS: setBands(BUSY_ROW); break;
    case CpdParameter::REORDER_BANDS: setBands(REORDER_ROW); break;
    case CpdParameter::SECONDARY_DIAL_BANDS: setBands(SECONDARY_DIAL_ROW); break;
    case CpdParameter::DIAL_TONE_GAP:
        d.toneBands.dialToneMaxGap = std::max(value - HIDDEN_GAP_MS, 0) * SAMPLES_PER_MS;
        break;
    case CpdParameter::RINGBACK_CADENCE: d.cadences[RINGBACK_CADENCE].cadence = cadence; break;
    case CpdParameter::BUSY_CADENCE: d.cadences[BUSY_CADENCE].cadence = cadence; break;
    case CpdParameter::REORDER_CADENCE: d.cadences[REORDER_CADENCE].cadence = cadence; break;
    case CpdParameter::SECONDARY_DIAL_CADENCE: d.cadences[SECONDARY_DIAL_CADENCE].cadence = cadence; break;
    case CpdParameter::BUSY_CYCLES: SetBusyCycles(d.cadences[BUSY_CADENCE], value); break;
    case CpdParameter::SILENCE_LEVEL:
        d.toneBands.silenceThreshold = value;
        d.reportedTones &= ~(TONE_QUIET | TONE_NOT_QUIET);
        break;
    case CpdParameter::INTERFERENCE_LEVEL: d.interferenceThreshold = value; break;
    case CpdParameter::RELAXED_DTMF:
        d.mode = value ? d.mode | CpdMode::RELAXED_DTMF : d.mode & ~CpdMode::RELAXED_DTMF;
        break;
    default: return false;
    }
    return true;
}

void CpdSetTuning(const MultitoneTuning& tuning)
{
    CallProgress().multitone.tuning = tuning;
}

void CpdResetTuning()
{
    Zero(CallProgress().multitone);
    CpdSetTuning(DEFAULT_MULTITONE_TUNING);
}
