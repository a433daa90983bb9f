// Line probing: the answering modem sends L1 and L2 first, then the calling one. The analysis is spread over several
// frames so that no block costs much more than another.
#include "base/core.h"
#include "pumps/v34/phase2/procedure.h"
#include "pumps/v34/phase2/rate_projection.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int L1_SENT = Phase2Ms(160);
constexpr int L2_SENT = Phase2Ms(400);
constexpr int L1_RECEIVED = Phase2Ms(140);
constexpr int L2_COMPARED = Phase2Ms(150);
constexpr int L2_EARLY_END = Phase2Ms(260);
constexpr int L2_ANALYSED = Phase2Ms(280);
constexpr int REPLY_TONE = Phase2Ms(30);
constexpr int REPLY_REVERSAL = Phase2Ms(20);

// Beyond the round trip.
constexpr int ANSWER_TONE_TIMEOUT = Phase2Ms(500);
constexpr int CALL_TONE_TIMEOUT = Phase2Ms(550);
constexpr int REPLY_TIMEOUT = Phase2Ms(280);

constexpr int NEGLIGIBLE_OFFSET = 128; // 1/256 Hz
constexpr uint32_t LEVEL_TO_SPARE = 50000;
constexpr int MAX_POWER_REDUCTION = 3; // dB
constexpr int DEFAULT_BAND_EDGE_THRESHOLD = 330;

/// 600 to 2700 Hz.
constexpr int FIRST_COMPARED_TONE = 3;
constexpr int COMPARED_TONES = 11;

/// The shortest impulse response, in 1/256 ms, that the equaliser cannot span at a symbol rate.
constexpr struct {
    int symbolRate;
    int span;
} SPAN_LIMITS[] = {{SYMBOL_RATE_3429, 2432}, {SYMBOL_RATE_3200, 3072}, {SYMBOL_RATE_3000, 3328}};

void StartMeasuring(V34Phase2State& p, Phase2Signal signal, int correction)
{
    V34Phase2InitProbeReceiver(p.probe, correction, V34Phase2ProbeLevelIndex(p.rxLevel));
    p.bandEdgeThreshold = DEFAULT_BAND_EDGE_THRESHOLD;
    V34Phase2ListenFor(p, signal);
}

void ResumeTone(V34Phase2State& p)
{
    V34Phase2ResetTxHistory(p.path);
    V34Phase2SendSignal(p, Phase2Signal::TONE);
}

/// By how much L1 is cleaner than L2. It is 6 dB where the noise is the line's own, and less where overload adds to it.
int V34Phase2L2Spectrum(V34Phase2State& p)
{
    p.toneSnr = V34Phase2ToneLevels(p.probe).snr;
    std::array<int16_t, COMPARED_TONES> gains;
    DspSub16(std::span{p.l1Snr}.subspan(FIRST_COMPARED_TONE), std::span{p.toneSnr}.subspan(FIRST_COMPARED_TONE), gains);
    CoreTrace(Trace::PROBE_SNR, gains);
    return DspSum16(gains) / COMPARED_TONES;
}

void V34Phase2FinalSpectrum(V34Phase2State& p)
{
    const ToneSpectrum spectrum = V34Phase2ToneLevels(p.probe);
    V34Phase2SynthesizeResponse(spectrum.level, V34Phase2GroupDelay(p.probe), p.response);
    p.toneSnr = spectrum.snr;
    V34Phase2LimitToneSnr(p.toneSnr);
}

// The calling modem's turn to send, which the answering modem's reversal opens.

void V34Phase2RxCallReversal2(V34Phase2State& p)
{
    if (ToneReversed(p)) {
        DpSendTrainingEvent(Training::PHASE_REVERSAL);
        V34Phase2ReverseIntoL1(p, V34Phase2ReversalPosition(p.receiver));
    } else if (p.rxCount > p.measuredDelay + REPLY_TIMEOUT) {
        V34Phase2HandleException(p, Exception::CALL_NO_REVERSAL_AFTER_PROBING);
    }
}

void V34Phase2RxCallTone2(V34Phase2State& p)
{
    if (SteadyTone(p)) {
        DpSendTrainingEvent(Training::PERIODIC_SIGNAL);
        p.rxStep = V34Phase2RxCallReversal2;
    } else if (p.rxCount > p.measuredDelay + REPLY_TIMEOUT) {
        V34Phase2HandleException(p, Exception::CALL_NO_REVERSAL_AFTER_PROBING);
    }
}

// The analysis, last step first.

void V34Phase2RxImpulseSpan(V34Phase2State& p)
{
    TrainingRecord& record = *p.record;
    const ImpulseSpans spans = V34Phase2ImpulseSpans(p.response);
    record.precursorSpan = spans.precursor;
    record.responseSpan = spans.whole;
    for (const auto [symbolRate, span] : SPAN_LIMITS) {
        if (spans.whole >= span)
            record.projections[symbolRate].maxRate = 0;
    }

    if (!p.resumeToneAfterProbing)
        ResumeTone(p);
    V34Phase2TuneTo(p, Opposite(p.role));
    V34Phase2ResetRxHistory(p.path);
    V34Phase2ListenFor(p, p.Calling() ? Phase2Signal::TONE : Phase2Signal::INFO1);
    EnterRxAfresh(p, p.Calling() ? V34Phase2RxCallTone2 : V34Phase2RxInfo1c);
}

void V34Phase2RxLineChecks(V34Phase2State& p)
{
    TrainingRecord& record = *p.record;
    const DetectorSnrs snrs = V34Phase2DetectorSnrs(p.probe.detector);
    DpReportMeasurement(Measurement::ANALOGUE_SNR, snrs.analog);
    DpReportMeasurement(Measurement::DIGITAL_SNR, snrs.digital);
    DpReportMeasurement(Measurement::ROBBED_BIT_SNR, snrs.rbs);

    // Every line is given its chance at PCM: phase 3 finds out for certain, and falls back.
    record.digitalConnection = true;
    DpSendTrainingEvent(Training::DIGITAL_CONNECTION);
    record.robbedBits = V34Phase2RbsDecision(snrs);
    if (record.robbedBits)
        DpSendTrainingEvent(Training::ROBBED_BITS);

    record.notchFrequency = V34DetectNotch(p.response);
    if (record.notchFrequency != 0) {
        DpSendTrainingEvent(Training::NOTCH_DETECTED, record.notchFrequency);
        if (p.parameters->callFunction & CallFunction::NOTCH_FORCES_2400) {
            record.digitalConnection = false;
            for (SymbolRateProjection& projection : std::span{record.projections}.subspan(SYMBOL_RATE_2743))
                projection.maxRate = 0;
        }
    }
    p.rxStep = V34Phase2RxImpulseSpan;
}

void V34Phase2RxRateProjection(V34Phase2State& p)
{
    const int symbolRate = p.nextProjection++;
    SymbolRateProjections& projections = p.record->projections;
    V34ProjectDataRates(symbolRate, p.toneSnr,
                        {V34CarrierAllowed(p, symbolRate, false), V34CarrierAllowed(p, symbolRate, true)}, projections);

    const SymbolRateProjection& result = projections[symbolRate];
    DpSendTrainingEvent(Training::PROJECTED_RATE,
                        symbolRate << 24 | result.maxRate << 16 | std::max<int>(result.snr, 0));
    CoreTrace(Trace::RATE_PROJECTION, sizeof projections / sizeof(int16_t), &projections);
    if (p.nextProjection == V34_SYMBOL_RATES)
        p.rxStep = V34Phase2RxLineChecks;
}

void V34Phase2RxProbeAnalysis(V34Phase2State& p)
{
    if (p.rxCount < L2_ANALYSED)
        return;
    TrainingRecord& record = *p.record;
    V34Phase2ListenFor(p, Phase2Signal::SILENCE);
    record.rxLevelDb = Wrap16(EchoLevelBelowReference(p.probe.probeLevel));
    DpReportMeasurement(Measurement::RX_LEVEL, record.rxLevelDb);

    const LineOffsets offsets = V34AnalyzeProbeTones(p.probe);
    record.frequencyOffset = Wrap16(record.frequencyOffset + offsets.frequency);
    record.timingOffset = Wrap16(offsets.timing);
    DpReportMeasurement(Measurement::FREQUENCY_OFFSET, record.frequencyOffset);
    DpReportMeasurement(Measurement::TIMING_OFFSET, record.timingOffset);

    V34Phase2FinalSpectrum(p);
    p.nextProjection = SYMBOL_RATE_2400;
    p.rxStep = V34Phase2RxRateProjection;
}

/// After an INFO1c has been missed, the tone that ends the far modem's L2 starts a little sooner.
void V34Phase2RxProbeEnd(V34Phase2State& p)
{
    if (p.rxCount < L2_EARLY_END)
        return;
    if (p.resumeToneAfterProbing)
        ResumeTone(p);
    p.rxStep = V34Phase2RxProbeAnalysis;
}

void V34Phase2RxL2(V34Phase2State& p)
{
    if (p.rxCount < L2_COMPARED)
        return;
    TrainingRecord& record = *p.record;
    const int l1Advantage = V34Phase2L2Spectrum(p);
    DpReportMeasurement(Measurement::L1_L2_NOISE_RATIO, l1Advantage);

    // L1 is sent 6 dB above L2. Where it comes out no cleaner, the noise grows at least as fast as the signal: it is
    // the signal's own, from codecs and the harmonics of amplifiers, and less power costs nothing against it. A
    // polynomial distortion grows faster still and falls hardest on the outer points, which decide the rate, so the
    // far transmitter is asked for all the reduction there is, not for the decibels that the average shows.
    const int offset = record.frequencyOffset + V34Phase2MeanOffset(p.probe);
    const bool overloaded = p.rxLevel > LEVEL_TO_SPARE && l1Advantage < 0;
    record.probeDone = true;
    record.powerReduction = Wrap16(overloaded ? MAX_POWER_REDUCTION : 0);
    record.additionalPowerReduction = 0;
    DpSendEvent(Status::REMOTE_POWER_ADJUST, -record.powerReduction);
    DpReportMeasurement(Measurement::FREQUENCY_OFFSET, offset);
    EnterRx(p, V34Phase2RxProbeEnd);
}

void V34Phase2RxL1(V34Phase2State& p)
{
    if (p.rxCount < L1_RECEIVED)
        return;
    TrainingRecord& record = *p.record;
    const int offset = V34Phase2MeanOffset(p.probe);
    record.frequencyOffset = Wrap16(Abs(offset) < NEGLIGIBLE_OFFSET ? 0 : offset);
    record.timingOffset = 0;
    p.l1Snr = V34Phase2ToneLevels(p.probe).snr;
    DpReportMeasurement(Measurement::FREQUENCY_OFFSET, record.frequencyOffset);

    DpSendTrainingEvent(Training::RECEIVING_L2);
    StartMeasuring(p, Phase2Signal::L2, record.frequencyOffset);
    EnterRx(p, V34Phase2RxL2);
}

// Sending, last step first.

void V34Phase2TxProbeReply(V34Phase2State& p)
{
    if (p.txCount >= REPLY_TONE) {
        // A transmit step comes a frame before the one that it affects.
        p.rxCount = RX_COUNT_AT_REVERSAL - PHASE2_FRAME - REPLY_REVERSAL;
        V34Phase2ScheduleReversal(p, REPLY_REVERSAL, V34Phase2TxReverseThenSilence);
    }
}

/// L2 goes on until the far modem's tone says that it has heard enough.
void V34Phase2RxToneAfterL2(V34Phase2State& p)
{
    const bool heard = SteadyTone(p);
    const bool overdue = p.rxCount > p.measuredDelay + (p.Calling() ? CALL_TONE_TIMEOUT : ANSWER_TONE_TIMEOUT);
    if (!heard && !overdue && !p.collector.frameReceived)
        return;

    V34Phase2InitTransmitter(p.transmitter, p.role);
    p.path.combOn = false;
    V34Phase2SetEnergyThreshold(p.receiver, 0);
    if (heard) {
        DpSendTrainingEvent(Training::PERIODIC_SIGNAL);
        if (p.Calling())
            return V34Phase2SendInfo1c(p);
        p.rxStep = nullptr;
        ResumeTone(p);
        EnterTx(p, V34Phase2TxProbeReply);
    } else if (overdue) {
        Raise(p, Exception::CALL_NO_TONE_AFTER_L2, Exception::ANSWER_NO_TONE_AFTER_L2);
    } else {
        V34Phase2HandleException(p, Exception::ANSWER_INFO0_LOST);
        p.collector.frameReceived = false;
    }
}

void V34Phase2TxL2(V34Phase2State& p)
{
    if (p.txCount >= L2_SENT) {
        DpReportMeasurement(Measurement::NEAR_ECHO_LEVEL, EchoLevelBelowReference(CoreGetRxPowerAverage()));
        p.txStep = nullptr;
        p.toneRun = 0;
        EnterRx(p, V34Phase2RxToneAfterL2);
    }
}

} // namespace

void V34Phase2TxL1(V34Phase2State& p)
{
    if (p.txCount < L1_SENT)
        return;
    V34Phase2SendSignal(p, Phase2Signal::L2);
    EnterTx(p, V34Phase2TxL2);

    p.path.combOn = true;
    V34Phase2ListenFor(p, p.Calling() ? Phase2Signal::TONE : Phase2Signal::INFO0);
    p.collector.frameReceived = false;
    V34Phase2SetEnergyThreshold(p.receiver, p.rxLevel / 4);
}

void V34Phase2RxL1Wait(V34Phase2State& p)
{
    if (--p.rxCountdown > 0)
        return;
    DpSendTrainingEvent(Training::RECEIVING_L1);
    StartMeasuring(p, Phase2Signal::L1, 0);
    EnterRx(p, V34Phase2RxL1);
}
