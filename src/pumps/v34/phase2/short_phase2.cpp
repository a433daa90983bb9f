// The steps of the short phase 2. Here the counts are samples at the codec's rate.
#include "pumps/v34/phase2/short_phase2.h"

#include "base/core.h"
#include "base/settings.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/receiver.h"
#include "pumps/v34/phase2/procedure.h"
#include "signal/dsp/vector.h"
#include "signal/framework/resampler.h"

namespace {

constexpr int CodecMs(int milliseconds)
{
    return milliseconds * CODEC_RATE_HZ / 1000;
}

constexpr int QTS_TIMEOUT = CodecMs(2000);
constexpr int ANSPCM_TIMEOUT = CodecMs(500);
constexpr int ANSPCM_BEFORE_TONEQ = CodecMs(1000);
constexpr int TONEQ_TIMEOUT = CodecMs(1000);
constexpr int TONE_DECISION = CodecMs(50);
constexpr int CLOSING_SILENCE = CodecMs(20);

// The schedule of the recognition, in samples of ANSpcm.
constexpr int TIMING_SETTLED = 21 * BLOCK_SAMPLES;
constexpr int ALIGNMENT_CHOSEN = 42 * BLOCK_SAMPLES;
constexpr int ERROR_MEASURED = 44 * BLOCK_SAMPLES;
constexpr int FIRST_VERDICT = 94 * BLOCK_SAMPLES;
constexpr int SECOND_VERDICT = 115 * BLOCK_SAMPLES;
constexpr int LAST_VERDICT = 146 * BLOCK_SAMPLES;

constexpr int QTS_LAG = 84;
constexpr int FASTEST_TIMING_STEP = 5;

// Eighths of the stored error level. Many level groups mean a line that is easily taken for another.
constexpr uint32_t TOLERANCE_FEW_GROUPS = 20;
constexpr uint32_t TOLERANCE_MANY_GROUPS = 8;

void V92QcSearchEvent(Pattern found, int)
{
    V34Phase2State& p = V34Phase2();
    if (found == Pattern::PERIODIC) {
        p.events.qts = true;
    } else if (found == Pattern::REVERSAL) {
        // The search runs ahead of the equaliser, so the reversal has yet to come out of that.
        if (p.qc.mode == QcMode::QTS_SEARCH) {
            V92QcKeepHistory(p.qc.receiver, PcmReceiver().equalised);
            p.qc.mode = QcMode::REVERSAL_SEARCH;
        }
        p.events.qtsBar = true;
    }
}

void TakeEqualised(const PcmBlock& block)
{
    V34Phase2State& p = V34Phase2();
    if (p.qc.mode == QcMode::ALIGNMENT) {
        V92QcAlignmentReceiver(p.qc.receiver, StoredLineData(), block);
    } else if (p.qc.mode == QcMode::REVERSAL_SEARCH && V92QcFindReversalPhase(p.qc.receiver, block.equalised)) {
        p.record->qcReversalPhase = p.qc.receiver.phase;
        p.qc.mode = QcMode::ALIGNMENT;
        p.events.reversalPhaseFound = true;
    }
}

/// Sets the PCM receiver up as the last call left it, with everything but the timing frozen.
void StartStoredReceiver(const V34Phase2State& p, const V92LineData& stored)
{
    PcmResetReceiver();
    PcmRxSetHandlersTraining();
    V34RxFrontEndInit(0, 0, p.parameters->lineOptions & ReceiverOption::FIRST_DIFFERENCE, DpNoOp);
    PcmFrontEndState& frontEnd = PcmFrontEnd();
    frontEnd.reintegrate = frontEnd.perSampleLevel = true;
    DspSetPatternSearch(frontEnd.patternSearch, 0, QTS_LAG, V92QcSearchEvent);
    if (stored.valid) {
        PcmRestoreRxState(stored);
        PcmRestoreEcState(stored);
        PcmRestoreTimingState(stored);
    }
}

void RestartErrorMeasurement()
{
    PcmReceiverState& rx = PcmReceiver();
    rx.measureError = true;
    rx.errorLevel = rx.signalLevel = 0;
}

bool V92QcCheckRecognition(const V34Phase2State& p)
{
    const V92LineData& stored = StoredLineData();
    uint64_t tolerance = StartOption::RECOGNITION_TOLERANCE.Of(p.parameters->startOptions);
    if (tolerance == 0)
        tolerance = std::ranges::max(stored.positionMap) < 2 ? TOLERANCE_FEW_GROUPS : TOLERANCE_MANY_GROUPS;
    const auto threshold =
        static_cast<uint32_t>(std::min<uint64_t>(tolerance * static_cast<uint32_t>(stored.errorLevel) / 8, UINT32_MAX));

    const uint32_t errorLevel = PcmReceiver().errorLevel;
    const LineRecognition result{errorLevel <= threshold, threshold, errorLevel, p.qc.receiver.alignment};
    DpReportTrainingData(Training::LINE_RECOGNITION, &result);
    return result.recognised;
}

/// The line may be the same but for its loss: brings ANSpcm to the level that it had when the data were stored.
void V92QcRestoreGain()
{
    const int32_t storedLevel = StoredLineData().phase2Word;
    const PcmFrontEndState& frontEnd = PcmFrontEnd();
    if (storedLevel > 0)
        V34SetRxGain(DspIntSqrt(DspDivideNormalised(storedLevel, frontEnd.outputLevel, 28)) * frontEnd.gain >> 14);
}

void ActOnVerdict(const V34Phase2State& p)
{
    TrainingRecord& record = *p.record;
    V92LineData& stored = StoredLineData();
    if (!record.shortPhase2) {
        Core().connectedSinceDial = true;
        stored.echoTapsValid = 0;
    }

    const uint32_t withheld = CtlGetCapabilityMask();
    if (!V92ShortPhase2Allowed(*p.parameters)) {
        record.shortPhase2 = record.quickConnect = false;
    } else if (record.shortPhase2) {
        record.quickConnect = true;
        if (withheld & V92Withheld::SHORT_DIL) {
            DspRotateLeft8(stored.positionMap, record.qcAlignment);
            DspRotateLeft8(std::span{stored.positionParameters}.first(PCM_INTERVALS), record.qcAlignment);
        }
    }
    if ((p.parameters->startOptions & StartOption::NO_SHORT_PHASE3) || (withheld & V92Withheld::SHORT_PHASE3))
        record.shortPhase2 = false;
}

// The steps, last first.

void V92QcTxFinish(V34Phase2State& p)
{
    if (p.txCount > CLOSING_SILENCE) {
        V34Phase2BuildInfo0Flags(p);
        V34Phase2HandleException(p, ExceptionFamily::V92 | Exception::FRESH_START);
    }
}

/// A time-out is only shown: INFO0 may still get through.
void EndAnsPcm(V34Phase2State& p, bool timedOut)
{
    if (timedOut)
        DpSendEvent(Status::EXCEPTION, Raw(ExceptionFamily::V92 | Exception::ANSPCM_TIMEOUT));
    DpSendTrainingEvent(Training::ANSPCM_FINISHED);
    V34Phase2SetQcTone(p.transmitter, false);
    EnterTx(p, V92QcTxFinish);
    p.rxStep = nullptr;
    p.qc.mode = QcMode::IDLE;
    DpSendEvent(Status::SAMPLE_RATE, DpGetCodecSampleRate());
}

void V92QcRxAnsPcmEnd(V34Phase2State& p)
{
    p.qc.elapsed = p.events.answerTone ? 0 : p.qc.elapsed + BLOCK_SAMPLES;
    if (p.qc.elapsed > TONE_DECISION || p.rxCount > TONEQ_TIMEOUT)
        EndAnsPcm(p, p.rxCount > TONEQ_TIMEOUT);
}

void V92QcRxAnsPcmTone(V34Phase2State& p)
{
    p.qc.elapsed = p.events.answerTone ? p.qc.elapsed + BLOCK_SAMPLES : 0;
    if (p.rxCount > ANSPCM_TIMEOUT) {
        EndAnsPcm(p, true);
    } else if (p.qc.elapsed > TONE_DECISION) {
        DpSendTrainingEvent(Training::TONEQ_SENT);
        V34Phase2SetQcTone(p.transmitter, true);
        p.qc.elapsed = 0;
        EnterRx(p, V92QcRxAnsPcmEnd);
    }
}

void V92QcRxWaitEnd(V34Phase2State& p)
{
    if (p.rxCount > ANSPCM_BEFORE_TONEQ) {
        p.qc.mode = QcMode::ANSWER_TONE;
        p.qc.elapsed = 0;
        EnterRx(p, V92QcRxAnsPcmTone);
    }
}

/// A line that fails the first test is tried again with the gain corrected, and then with a new alignment.
void V92QcRxRecognise(V34Phase2State& p)
{
    TrainingRecord& record = *p.record;
    AnsPcmReceiver& rx = p.qc.receiver;
    switch (p.qc.elapsed += BLOCK_SAMPLES) {
    case TIMING_SETTLED: rx.errors = {}; break;
    case ALIGNMENT_CHOSEN: record.qcAlignment = V92QcChooseAlignment(rx); break;
    case ERROR_MEASURED: RestartErrorMeasurement(); break;
    case FIRST_VERDICT:
        record.qcLevel = PcmFrontEnd().outputLevel;
        record.shortPhase2 = V92QcCheckRecognition(p);
        if (!record.shortPhase2) {
            V92QcRestoreGain();
            rx.errors = {};
        }
        RestartErrorMeasurement();
        break;
    case SECOND_VERDICT:
        if (!record.shortPhase2) {
            record.shortPhase2 = V92QcCheckRecognition(p);
            record.qcAlignment = V92QcChooseAlignment(rx);
            RestartErrorMeasurement();
        }
        break;
    case LAST_VERDICT:
        PcmReceiver().timingStep = 0;
        record.shortPhase2 = record.shortPhase2 || V92QcCheckRecognition(p);
        ActOnVerdict(p);
        p.rxStep = V92QcRxWaitEnd;
        break;
    }
}

void V92QcRxAnsPcmStart(V34Phase2State& p)
{
    if (p.events.reversalPhaseFound) {
        DpSendTrainingEvent(Training::ANSPCM_STARTED);
        PcmReceiver().perSampleTimingError = true;
        PcmReceiver().timingStep = FASTEST_TIMING_STEP;
        // The loop's gain grows with the power of the tone, and only at the softest level is it free of ringing.
        // A pad softens it too: the levels lie 3 dB apart.
        const int softening = p.qc.receiver.level + StoredLineData().padValue / 3;
        PcmReceiver().timingDamping = std::max(ANSPCM_LEVELS - 1 - softening, 0);
        PcmFrontEnd().driftTracking = false;
        p.rxStep = V92QcRxRecognise;
    } else if (p.rxCount > ANSPCM_TIMEOUT) {
        p.record->qcLevel = PcmFrontEnd().outputLevel;
        p.rxStep = V92QcRxWaitEnd;
    }
}

void ReturnToV8IfOverdue(V34Phase2State& p)
{
    if (p.rxCount > QTS_TIMEOUT)
        V34Phase2HandleException(p, ExceptionFamily::V92 | Exception::RETURN_TO_V8_CALLING);
}

void V92QcRxQtsBar(V34Phase2State& p)
{
    if (!p.events.qtsBar)
        return ReturnToV8IfOverdue(p);
    DpSendTrainingEvent(Training::QTS_BAR_DETECTED);
    EnterRx(p, V92QcRxAnsPcmStart);
    // A short equaliser delay puts both events in one block.
    V92QcRxAnsPcmStart(p);
}

void V92QcRxQts(V34Phase2State& p)
{
    if (!p.events.qts)
        return ReturnToV8IfOverdue(p);
    DpSendTrainingEvent(Training::QTS_DETECTED);
    PcmFrontEnd().patternSearch.armed = true;
    p.rxStep = V92QcRxQtsBar;
}

} // namespace

void V92ShortPhase2Start(V34Phase2State& p)
{
    p.qc = {};
    V34Phase2SetQcTone(p.transmitter, false);
    V34Phase2SendSignal(p, Phase2Signal::QUICK_CONNECT);
    V34Phase2ListenFor(p, Phase2Signal::QUICK_CONNECT);
    // The digital modem's part, which is to send QTS and ANSpcm, needs a digital connection.
    if (p.parameters->callFunction & CallFunction::PCM_DIGITAL_SIDE)
        return;

    V92QcSetPattern(p.qc.receiver, StoredLineData());
    StartStoredReceiver(p, StoredLineData());
    p.qc.mode = QcMode::QTS_SEARCH;
    EnterRx(p, V92QcRxQts);
}

void V34Phase2ReceiveQc(V34Phase2State& p, Samples block)
{
    if (p.qc.mode == QcMode::ANSWER_TONE)
        p.events.answerTone = V92QcToneDetector(p.qc.detector, block);
    else if (p.qc.mode != QcMode::IDLE)
        PcmReceiveSamples(block, TakeEqualised);
}
