// Phase 3 as the receiver goes through it (V.90 clause 9.3.2): its own echo, then Sd, TRN1d, Jd and Jd'.
#include "pumps/pcm/control.h"

#include "base/core.h"
#include "base/settings.h"
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/receiver.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int SECOND = CODEC_RATE_HZ;

constexpr int Decibels(int whole)
{
    return whole * UNITS_PER_DB;
}

/// The front end halves its input.
constexpr int FRONT_END_LOSS = Decibels(6);

// The echo canceller trains while the far end is silent.

/// From the start of the training signal until its echo has reached all taps.
constexpr int ECHO_ARRIVAL = 144;
/// The two levels differ in scale; this leaves the residual about 7 dB under the signal to come.
constexpr int LEAST_SIGNAL_TO_RESIDUAL = -637;
constexpr int STORED_TAPS_FAIL_AT = 1266;

// How long it spends on each stage, in samples.
constexpr int ECHO_STEP_SAMPLES = 1500;
constexpr int ECHO_MEASURE_SAMPLES = 3000;
constexpr int ECHO_SLOW_SAMPLES = 4000;
constexpr int STORED_ECHO_MEASURE_SAMPLES = 800;
constexpr int STORED_ECHO_SLOW_SAMPLES = 1000;

bool StoredTapsUsable(const PcmPumpState& p)
{
    return !p.variant->pcmUpstream && PcmStoredEchoTapsUsable();
}

void AdaptEcho(const PcmPumpState& p, void (*adaptWithStep)())
{
    if (p.Has(PcmOption::ECHO_CANCELLER))
        adaptWithStep();
}

void ReportResidualEcho()
{
    DpReportMeasurement(Measurement::FAR_ECHO_LEVEL, EchoResidualBelowReference(PcmFrontEnd().levels) - FRONT_END_LOSS);
}

void EchoEnd(PcmPumpState& p)
{
    if (p.rx.count < (StoredTapsUsable(p) ? STORED_ECHO_SLOW_SAMPLES : ECHO_SLOW_SAMPLES))
        return;
    ReportResidualEcho();
    V34EcStopAdapt();
    V34EcLogTaps();
    if (!PcmReceiver().shapingOn) {
        V34RxClearFilterHistory();
        PcmFrontEnd().reintegrate = true;
    }
    PcmArmRemoteRetrain(p, false);
    p.rx.Enter(nullptr);
}

void EchoMeasure(PcmPumpState& p)
{
    const bool stored = StoredTapsUsable(p);
    if (p.rx.count < (stored ? STORED_ECHO_MEASURE_SAMPLES : ECHO_MEASURE_SAMPLES))
        return;
    DpReportMeasurement(Measurement::NEAR_ECHO_LEVEL, EchoLevelBelowReference(V34EcGetInputLevel()) - FRONT_END_LOSS);
    ReportResidualEcho();
    V34EcLogTaps();
    if (p.Has(PcmOption::ECHO_CANCELLER | PcmOption::ECHO_CENTRE_ON_PEAK))
        V34EcCenterOnPeak();
    AdaptEcho(p, V34EcAdaptStep21);
    p.rx.Enter(EchoEnd);

    const int residual = DspPowerToDb(static_cast<uint32_t>(std::min<int64_t>(V34EcGetResidualLevel(), UINT32_MAX)));
    if (stored && residual >= STORED_TAPS_FAIL_AT) {
        StoredLineData().echoTapsValid = 0;
        V34EcClearTaps();
        PcmStartEchoTraining(p);
    } else if (DspPowerToDb(p.rxGainTarget) - residual < LEAST_SIGNAL_TO_RESIDUAL) {
        PcmRaiseException(p, p.variant->echoTooStrong);
    }
}

void EchoSettle(PcmPumpState& p)
{
    if (p.rx.Expired())
        p.rx.Enter(EchoMeasure);
}

void EchoSlowDown(PcmPumpState& p)
{
    if (p.rx.count < ECHO_STEP_SAMPLES)
        return;
    AdaptEcho(p, V34EcAdaptStep20);
    p.rx.Enter(p.variant->pcmUpstream ? EchoMeasure : EchoSettle, ECHO_STEP_SAMPLES);
}

void EchoStart(PcmPumpState& p)
{
    if (!p.rx.Expired())
        return;
    if (p.Has(PcmOption::ECHO_DOUBLE_PASS))
        V34EcEnableDoublePass();
    if (p.Has(PcmOption::ECHO_CANCELLER)) {
        V34EcResetWindow();
        V34EcEnableFilter();
        V34EcAdaptStep19();
    }
    p.rx.Enter(EchoSlowDown);
    if (StoredTapsUsable(p)) {
        V34EcLoadStoredTaps();
        V34EcAdaptStep21();
        p.rx.Enter(EchoMeasure);
    }
    V34EcLogTaps();
}

// TRN1d and Jd. The receive chain counts from the start of TRN1d throughout.

constexpr int LEVEL_KNOWN = 1008;
constexpr int BANDS_MEASURED_FROM = 3000;
constexpr int BANDS_KNOWN = 4800;
constexpr int RECONVERGED = 6600;
constexpr int TIMING_LOOP_CLOSES = 7800;
constexpr int LEVELS_TRACKED_FROM = 12000;
constexpr int TIMING_LOOP_NARROWS = 18000;
// In their place with stored line data.
constexpr int POLARITY_KNOWN = 5000;
constexpr int ALIGNMENT_KNOWN = 7500;
constexpr int QUICK_ERROR_MEASURED_FROM = 12000;

/// A time that stored line data bring forward.
struct Milestone {
    int samples;
    int quickSamples;
};

constexpr Milestone SNR_KNOWN{24000, 20000};
constexpr Milestone POOR_SNR_KNOWN{30000, 24000};
constexpr Milestone JD_ANSWERED{36000, 28000};

constexpr int LOWEST_SNR = Decibels(20);
constexpr int GOOD_SNR = Decibels(42);
constexpr uint16_t REJ_CONTROL_BY_REMOTE = Bit(1);

bool Reached(const PcmPumpState& p, Milestone time)
{
    return p.rx.count >= (p.call.shortPhase2 ? time.quickSamples : time.samples);
}

void ListenForJd(PcmPumpState& p)
{
    p.flags.frameReceived = p.flags.jdPrimeSeen = false;
    PcmArmFrameDetector(p.downstream.sink);
}

void IdentifyOnFirstJd(PcmPumpState& p)
{
    if (!p.flags.frameReceived || !p.identArmed)
        return;
    p.identArmed = false;
    if (p.variant->pcmUpstream) {
        V92ApplyDigitalModemProfile(p.profile, p.rx.count);
        StoredLineData().modemGuess = Raw(p.profile.guess);
    } else {
        V90ApplyDigitalModemProfile(p.profile, p.rx.count);
        p.profile.earlySBar ^= (p.call.parameters.callFunction & PcmOption::INVERT_EARLY_S_BAR) != 0;
    }
    if (p.profile.slowUpstream)
        p.localUpstreamRates &= ~RateRange(26400, 33600);

    uint16_t& rejControl = Core().rejControl;
    rejControl &= ~REJ_CONTROL_BY_REMOTE;
    if (p.profile.guess == DigitalModem::ROCKWELL)
        rejControl |= REJ_CONTROL_BY_REMOTE;
}

void TakeJd(PcmPumpState& p)
{
    p.jdCopy = p.longFrame;
    DpReportTrainingData(Training::JD_DETECTED, p.jdCopy.bytes.data());
    if (!p.variant->pcmUpstream)
        V90RefineDigitalModemGuess(p.profile, p.jdCopy);
    DpSendTrainingEvent(Training::DIGITAL_MODEM_GUESS, Raw(p.profile.guess));
    if (p.profile.guess == DigitalModem::ADI) // it can do more than it says
        p.jdCopy.Set(Jd::STANDARD_RATES, ~0u);

    p.remoteRates = p.jdCopy.Get(Jd::RATES) * DownstreamRateBit(LOWEST_DOWNSTREAM_INDEX);
    p.receiverMode = {.allowed = (p.remoteRates & REDUCED_MODE_RATES) != 0};
}

void JdWait(PcmPumpState& p)
{
    IdentifyOnFirstJd(p);
    if (p.rx.Expired())
        return PcmRaiseException(p, p.variant->noJd);
    if (!p.flags.frameReceived || !Reached(p, JD_ANSWERED))
        return;
    TakeJd(p);
    PcmLogEqualizerTaps();
    PcmReportTiming();
    PcmReportSnr();
    if (p.Has(PcmOption::ECHO_CANCELLER))
        V34EcEnableFilter();
    p.variant->answerJd(p);
}

/// On a poor line, asks for less power and keeps the points further apart.
void BackOff(PcmPumpState& p, int snr)
{
    if (snr >= Decibels(36))
        return;
    p.padCompensation = p.padPresent = false;
    p.designLevel += 2;
    if (snr < Decibels(35)) {
        p.levelScale -= p.levelScale / 8;
        ++p.designLevel;
    }
    if (snr < Decibels(34)) {
        p.levelScale -= p.levelScale / 4;
        ++p.designLevel;
    }
}

void SnrMargin(PcmPumpState& p)
{
    IdentifyOnFirstJd(p);
    if (!Reached(p, POOR_SNR_KNOWN))
        return;
    PcmReportSnr();
    const int snr = PcmGetSnr();
    if (p.variant->pcmUpstream && snr < Decibels(40) && p.call.rxLevelRef >= USUAL_DESIGN_LEVEL)
        p.designLevel = std::max(p.designLevel, p.call.rxLevelRef);
    if (p.Has(PcmOption::BACK_OFF_ON_LOW_SNR))
        BackOff(p, snr);
    PcmReceiver().equaliserStep = 3;
    p.rx.handler = JdWait;
}

void SnrCheck(PcmPumpState& p)
{
    IdentifyOnFirstJd(p);
    if (!Reached(p, SNR_KNOWN))
        return;
    PcmReportTiming();
    PcmReportSnr();
    PcmLogEqualizerTaps();
    p.padCompensation = true;
    const int snr = PcmGetSnr();
    if (snr < LOWEST_SNR)
        return PcmRaiseException(p, p.variant->lowSnr);
    if (snr >= GOOD_SNR)
        PcmReceiver().equaliserStep = PcmHighPassedInterface() && !p.variant->pcmUpstream ? 2 : 3;
    p.rx.handler = snr >= GOOD_SNR ? JdWait : SnrMargin;
}

void NarrowTimingLoop(PcmPumpState& p)
{
    IdentifyOnFirstJd(p);
    if (p.rx.count < TIMING_LOOP_NARROWS)
        return;
    PcmSetTimingStep(p, 2);
    PcmLogEqualizerTaps();
    p.rx.handler = SnrCheck;
}

void TrackLevels(PcmPumpState& p)
{
    if (p.rx.count < LEVELS_TRACKED_FROM)
        return;
    PcmStartTrackingReceiver(p.downstream.training, p.network.law, p.call.trainingUcode);
    p.downstream.training.tracking = true;
    p.downstream.receiver = DownstreamReceiver::TRACKING;
    PcmSetTimingStep(p, 3);
    PcmReceiver().measureError = true;
    ListenForJd(p);
    p.identArmed = true;
    p.rx.handler = NarrowTimingLoop;
}

void CloseTimingLoop(PcmPumpState& p)
{
    if (p.rx.count < TIMING_LOOP_CLOSES)
        return;
    PcmReceiver().equaliserStep = 3;
    PcmSetTimingStep(p, 4);
    p.rx.handler = TrackLevels;
}

/// TRN1d may end at any time from here on, so the receiver must decide for itself.
void JdStart(PcmPumpState& p)
{
    PcmStartThreeLevelReceiver(p.downstream.training, p.network.law, p.call.trainingUcode);
    p.downstream.receiver = DownstreamReceiver::THREE_LEVEL;
    ListenForJd(p);
    p.rx.handler = CloseTimingLoop;
}

void Reconverge(PcmPumpState& p)
{
    if (p.rx.count >= RECONVERGED)
        p.rx.handler = JdStart;
}

void ChooseBandEdge(PcmPumpState& p)
{
    constexpr uint32_t NEGLIGIBLE_BAND_ERROR = 20000;
    if (p.rx.count < BANDS_KNOWN)
        return;
    PcmReceiverState& receiver = PcmReceiver();
    receiver.bandMeasure = false;
    p.rx.handler = Reconverge;
    if (receiver.shapingOn) {
        receiver.shapingStep = 0;
        receiver.shapingOnDecisions = false;
    } else if (receiver.bandLevelHigh / 8 > std::max(receiver.bandLevelLow, NEGLIGIBLE_BAND_ERROR)) {
        p.altFilterTable = true;
        PcmSelectRxFilterTable();
    } else {
        p.rx.handler = JdStart;
    }
}

void MeasureBands(PcmPumpState& p)
{
    if (p.rx.count < BANDS_MEASURED_FROM)
        return;
    PcmReceiverState& receiver = PcmReceiver();
    receiver.shapingStep = 3;
    receiver.bandMeasure = true;
    p.rx.handler = ChooseBandEdge;
}

void LevelCheck(PcmPumpState& p)
{
    if (p.rx.count < LEVEL_KNOWN)
        return;
    const auto level = static_cast<uint32_t>(PcmFrontEnd().outputLevel);
    DpReportMeasurement(Measurement::RX_LEVEL, EchoLevelBelowReference(PcmFrontEnd().outputLevel) - FRONT_END_LOSS);
    if (level + level / 4 < p.rxGainTarget || p.rxGainTarget + p.rxGainTarget / 4 < level) {
        p.rxGainTarget = level;
        p.rxGain = V34ComputeRxGain(level);
        V34SetRxGain(p.rxGain);
    }
    p.rx.handler = MeasureBands;
}

// With stored line data the equaliser starts out trained, and only timing, alignment and polarity remain to be found.

bool StoredGuessIs(DigitalModem guess)
{
    return StoredLineData().modemGuess == Raw(guess);
}

void QuickMeasure(PcmPumpState& p)
{
    IdentifyOnFirstJd(p);
    if (p.rx.count < QUICK_ERROR_MEASURED_FROM)
        return;
    PcmReceiverState& receiver = PcmReceiver();
    if (p.network.padValue > 3) {
        receiver.timingStep = 2;
        receiver.equaliserStep = 3;
    }
    receiver.measureError = true;
    p.rx.handler = SnrCheck;
}

void QuickTrack(PcmPumpState& p)
{
    if (p.rx.count < ALIGNMENT_KNOWN)
        return;
    PcmReceiverState& receiver = PcmReceiver();
    receiver.equaliserStep = 4;
    receiver.perSampleTimingError = false;
    receiver.timingError = 0; // the two detectors differ in scale
    receiver.timingStep = 3;
    PcmFrontEnd().driftTracking = true;
    p.rxGain = PcmFrontEnd().gain;

    PcmChooseAlignment(p.downstream.training);
    PcmStartDifferentialTrackingReceiver(p.downstream.training);
    p.downstream.receiver = DownstreamReceiver::TRACKING;
    ListenForJd(p);
    p.identArmed = true;
    p.rx.handler = QuickMeasure;
}

void InvertPolarity(PcmNetwork& network)
{
    for (int32_t& tap : PcmReceiver().equaliserTaps)
        tap = -tap;
    for (PcmLevelTable& levels : std::span{network.levelTables}.first(network.positionCount)) {
        DspRotateLeft16(levels, UCODES);
        DspNegate16(levels, levels);
    }
}

void QuickPolarityCheck(PcmPumpState& p)
{
    if (p.rx.count < POLARITY_KNOWN)
        return;
    PcmChooseAlignment(p.downstream.training);
    if (PcmResolvePolarity(p.downstream.training))
        InvertPolarity(p.network);
    PcmReceiver().equaliserStep = StoredGuessIs(DigitalModem::ROCKWELL) ? 2 : 4;
    p.rx.handler = QuickTrack;
}

// The equaliser must not adapt until the echo of Ja has died away; the transmit chain times that.

void AwaitQuietLine(PcmPumpState& p)
{
    if (!p.tx.Expired() || p.rx.handler)
        return;
    PcmReceiverState& receiver = PcmReceiver();
    if (p.call.shortPhase2) {
        PcmResetAlignmentSearch(p.downstream.training);
        receiver.timingStep = 5;
        receiver.perSampleTimingError = true;
        PcmFrontEnd().driftTracking = false;
        p.rx.handler = QuickPolarityCheck;
    } else {
        receiver.shapingOnDecisions = true;
        receiver.shapingStep = 4;
        receiver.secondPass = p.Has(PcmOption::EQUALISER_SECOND_PASS);
        receiver.equaliserStep = 4;
        p.rx.handler = LevelCheck;
    }
    p.tx.handler = nullptr;
}

void AcknowledgeWait(PcmPumpState& p)
{
    constexpr int ECHO_TAIL_TICKS = 96;
    if (!p.tx.Expired())
        return;
    DpSendTrainingEvent(Training::JA_ACKNOWLEDGED);
    p.transmitter.outputEnabled = false;
    V34EcDisableFilter();
    p.tx.Enter(AwaitQuietLine, p.call.rtd2Ticks + ECHO_TAIL_TICKS);
}

// Sd.

void BeginTrn1d(PcmPumpState& p, DownstreamReceiver receiver)
{
    p.downstream.receiver = receiver;
    PcmArmRemoteRetrain(p, true);
    p.rx.Enter(nullptr, p.call.rtdSamples + 6 * SECOND);
}

void TrnStart(PcmPumpState& p)
{
    if (!p.rx.Expired())
        return;
    PcmRxSetHandlersTraining();
    PcmStartKnownSequenceReceiver(p.downstream.training, p.network.law, p.call.trainingUcode);
    BeginTrn1d(p, DownstreamReceiver::KNOWN_SEQUENCE);
}

/// Lines a block up with the start of TRN1d as it will stand near the middle of the equaliser.
void ScheduleTrn1d(PcmPumpState& p)
{
    constexpr int REVERSAL_TO_TRN1D = 114;
    const int delay = (p.flags.sBarAlignment + REVERSAL_TO_TRN1D + PCM_INTERVALS / 2) / PCM_INTERVALS * PCM_INTERVALS;
    V34RxRequestSampleSlip(BLOCK_SAMPLES - delay % BLOCK_SAMPLES);
    p.rx.Enter(TrnStart, delay - delay % BLOCK_SAMPLES);
}

void RestoreNetwork(PcmNetwork& network, int rotation)
{
    const V92LineData& stored = StoredLineData();
    network.levelTables = stored.levelTables;
    network.levelIndexMap = stored.levelIndexMap;
    network.positionMap = stored.positionMap;
    network.positionParameters = stored.positionParameters;
    network.positionCount = stored.positionCount;
    network.padValue = stored.padValue;
    network.marginScale = stored.marginScale;
    DspRotateLeft8(network.positionMap, rotation);
    DspRotateLeft8(std::span{network.positionParameters}.first(PCM_INTERVALS), rotation);
}

/// The reversed Sd is one block long, so TRN1d begins in the next block where the reversal lies in this one.
void BeginQuickTrn1d(PcmPumpState& p)
{
    V34RxRequestSampleSlip(-p.flags.sBarAlignment);
    RestoreNetwork(p.network, PcmPosition(p.flags.sBarAlignment) - p.call.qcReversalPhase);
    PcmStartAlignmentReceiver(p.downstream.training, p.network, p.call.trainingUcode);
    BeginTrn1d(p, DownstreamReceiver::ALIGNMENT);
    PcmReportImpairments(p.network);
    DpReportMeasurement(Measurement::PAD, p.network.padValue);
}

void WaitSBar(PcmPumpState& p)
{
    if (p.rx.Expired())
        return PcmRaiseException(p, p.variant->noSd);
    if (!p.seen.sBarSeen)
        return;
    V34TxDisableModulator(p.transmitter);
    p.variant->silence(p);
    V34TxResetBitSource(p.transmitter.bits);
    PcmFrontEnd().patternSearch.armed = false;
    DpSendTrainingEvent(Training::S_BAR_DETECTED);
    DpReportMeasurement(Measurement::DC_OFFSET, CoreGetRxDcOffset());

    (p.call.shortPhase2 ? BeginQuickTrn1d : ScheduleTrn1d)(p);
    p.tx.Enter(AcknowledgeWait, p.call.rtd2Ticks);
}

void RestoreReceiver(PcmPumpState& p)
{
    const V92LineData& stored = StoredLineData();
    PcmRxSetHandlersTraining();
    PcmRestoreRxState(stored);
    PcmRestoreEcState(stored);
    PcmRestoreTimingState(stored);
    PcmStartSignReversalDetector(p.downstream.training,
                                 std::span{PcmReceiver().equalised}.last(PcmTrainingState::REVERSAL_HISTORY));
    p.downstream.receiver = DownstreamReceiver::SIGN_REVERSAL;
}

/// Returns whether Sd has lasted long enough to be believed.
bool FollowSd(PcmPumpState& p)
{
    constexpr int BLOCKS = 3;
    p.sCount = p.seen.sSeen ? p.sCount + 1 : 0;
    if (p.sCount < BLOCKS)
        return false;
    if (p.call.shortPhase2)
        RestoreReceiver(p);
    else
        PcmFrontEnd().patternSearch.armed = true;
    DpSendTrainingEvent(Training::S_DETECTED);
    p.rx.handler = WaitSBar;
    return true;
}

void LastWaitForSd(PcmPumpState& p)
{
    if (!FollowSd(p) && p.rx.Expired())
        PcmRaiseException(p, p.variant->noSd);
}

void FirstWaitForSd(PcmPumpState& p)
{
    if (FollowSd(p) || !p.rx.Expired())
        return;
    V90RepeatJa(p);
    p.rx.handler = LastWaitForSd;
    p.rx.deadline = 2 * (p.call.rtdSamples + 2 * SECOND);
}

void JdPrimeWait(PcmPumpState& p)
{
    if (p.rx.Expired())
        return PcmRaiseException(p, p.variant->noJdPrime);
    if (!p.flags.jdPrimeSeen)
        return;
    PcmArmRemoteRetrain(p, false);
    PcmReportSnr();
    PcmLogEqualizerTaps();
    PcmDisableRxTracking();
    DpSendTrainingEvent(Training::JD_PRIME_DETECTED);
    p.framePhase = 0;
    PcmRealign(p, p.flags.jdPrimeAlignment);
    PcmStartAnalysis(p);
    if (!p.variant->pcmUpstream)
        V90AnswerJdPrime(p);
}

} // namespace

bool PcmStoredEchoTapsUsable()
{
    return !(CtlGetCapabilityMask() & V92Withheld::STORED_ECHO_TAPS) && StoredLineData().echoTapsValid == 1;
}

void PcmStartEchoTraining(PcmPumpState& p)
{
    p.ecStarted = true;
    p.rx.Enter(EchoStart, p.call.rtd2Samples + ECHO_ARRIVAL);
}

void PcmAwaitSd(PcmPumpState& p, int deadline)
{
    p.tx.handler = nullptr;
    p.rx.Enter(p.variant->pcmUpstream ? LastWaitForSd : FirstWaitForSd, deadline);
}

void PcmAwaitJdPrime(PcmPumpState& p)
{
    p.downstream.training.tracking = false;
    DpSendTrainingEvent(Training::PCM_PHASE3_FINISHED);
    DpSendTrainingEvent(Training::PCM_PHASE4_STARTED);
    p.flags.jdPrimeSeen = false;
    p.rx.Enter(JdPrimeWait, p.call.rtdSamples + SECOND);
}
