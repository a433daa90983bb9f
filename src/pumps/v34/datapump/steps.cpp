// Steps shared by the V.34 data pump's states.
#include "pumps/v34/datapump/steps.h"

#include "signal/dsp/scalar.h"

namespace {

using namespace V34ReceiverOption;

constexpr int SHORTEST_EQUALISER = 72;
constexpr int MP_TIMEOUT_MS = 2500, CME_MP_TIMEOUT_MS = 30'000;

/// The options in force: the echo-canceller-off mode rests whatever only a high rate needs.
uint32_t OptionsOf(const V34DataPumpState& pump)
{
    constexpr uint32_t RESTED =
        MAIN_NEAR_CANCELLER | MAIN_FAR_CANCELLER | FAR_ECHO_PHASE | FAR_ECHO_FREQUENCY | JITTER_CANCELLER;
    return pump.receiverOptions & ~(pump.echoOffMode ? RESTED : 0);
}

Stage Allowed(const V34DataPumpState& pump, uint32_t option, Stage stage)
{
    return OptionsOf(pump) & option ? stage : Stage::FROZEN;
}

LoopStages Allowed(const V34DataPumpState& pump, uint32_t phaseOption, Stage phase, Stage frequency)
{
    return {Allowed(pump, phaseOption, phase),
            TracksFrequency(OptionsOf(pump), phaseOption) ? frequency : Stage::FROZEN};
}

} // namespace

void V34SendS(V34DataPumpState& pump)
{
    V34SendSilence(pump);
    V34TxLoadPattern(pump.tx.bits, PATTERN_S);
    V34TxUseTwoPointTraining(pump.tx.mapper);
}

void V34SendSBar(V34DataPumpState& pump)
{
    V34TxLoadPattern(pump.tx.bits, PATTERN_S_BAR);
}

void V34SendTrn(V34DataPumpState& pump, bool sixteenPoints)
{
    V34TxLoadPattern(pump.tx.bits, PATTERN_TRN);
    V34TxEnableScrambler(pump.tx.bits);
    V34TxDisableTrainingHook(pump.tx.mapper);
    (sixteenPoints ? V34TxUseFourPointTraining : V34TxUseTwoPointTraining)(pump.tx.mapper);
}

void V34SendSilence(V34DataPumpState& pump)
{
    V34TxResetBitSource(pump.tx.bits);
    V34TxSelectTrainingSymbols(pump.tx);
}

bool V34AwaitS(V34DataPumpState& pump, int batches)
{
    pump.consecutiveCount = pump.seen.s ? pump.consecutiveCount + 1 : 0;
    if (pump.consecutiveCount < batches)
        return false;
    pump.consecutiveCount = 0;
    V34RxSearchReversal(pump.rx);
    DpSendTrainingEvent(Training::S_DETECTED);
    return true;
}

void V34ListenForMp(V34DataPumpState& pump, V34DecisionDevice device)
{
    V34RxUseDecisions(pump.rx, device);
    V34RxSelectPatternDetector(pump.rx.bits);
    pump.mpReceived = pump.mpAckReceived = false;
    pump.retrainDetectArmed = true;
}

int32_t V34MpTimeout(const V34DataPumpState& pump)
{
    return pump.trainingRecord->remoteCme ? pump.Symbols(CME_MP_TIMEOUT_MS)
                                          : pump.Symbols(MP_TIMEOUT_MS) + 2 * pump.delayA;
}

void V34SetTimingLoop(V34DataPumpState& pump, Stage stage)
{
    pump.rx.demodulator.stages = Allowed(pump, TIMING_PHASE, stage, stage);
}

void V34SetCarrierLoop(V34DataPumpState& pump, Stage phase, Stage frequency)
{
    pump.rx.carrier.stages = Allowed(pump, CARRIER_PHASE, phase, frequency);
}

void V34SetFarEchoLoop(V34DataPumpState& pump, Stage phase, Stage frequency)
{
    pump.rx.front.farReference.stages = Allowed(pump, FAR_ECHO_PHASE, phase, frequency);
}

void V34SetEchoTracking(V34DataPumpState& pump, Stage stage)
{
    pump.rx.nearEchoStage = Allowed(pump, MAIN_NEAR_CANCELLER, stage);
    pump.rx.farEchoStage = Allowed(pump, MAIN_FAR_CANCELLER, stage);
}

void V34RxJitterEnable(V34DataPumpState& pump)
{
    pump.rx.carrier.jitter.enabled = OptionsOf(pump) & JITTER_CANCELLER;
}

void V34RxDataModeAdaptation(V34DataPumpState& pump)
{
    pump.rx.equaliserStage = Stage::FINE;
    V34SetTimingLoop(pump, Stage::FINEST);
    V34SetCarrierLoop(pump, Stage::COARSE, Stage::FINE);
    V34SetFarEchoLoop(pump, Stage::COARSE, Stage::FINE);
    V34SetEchoTracking(pump, Stage::COARSE);
    V34RxJitterEnable(pump);
}

void V34ShortenEqualiser(V34DataPumpState& pump, bool force)
{
    const auto steps = static_cast<int>(ModeOption::V34_EQUALISER_LENGTH.Of(pump.modeOptions));
    V34ChooseEqualizerLength(pump.rx.equaliser, SHORTEST_EQUALISER + steps * V34Equaliser::LENGTH_STEP, force);
    DpReportMeasurement(Measurement::EQUALISER_LENGTH, pump.rx.equaliser.length);
    DpReportMeasurement(Measurement::EQUALISER_OFFSET, pump.rx.equaliser.offset);
}

int V34RxGetEchoSnr(const V34DataPumpState& pump)
{
    return EchoResidualBelowReference(pump.rx.front.levels) - EchoLevelBelowReference(pump.rxLevel);
}

bool V34CheckSnr(V34DataPumpState& pump, int leastDb)
{
    if (V34RxGetSnr(pump.rx) >= leastDb * UNITS_PER_DB)
        return true;
    V34RaiseRetrain(pump, Exception::CALL_RETRAIN, Exception::ANSWER_RETRAIN);
    return false;
}

void V34MeasureLevel(V34DataPumpState& pump)
{
    pump.rxLevel = pump.rx.front.outputLevel;
    DpReportMeasurement(Measurement::RX_LEVEL, EchoLevelBelowReference(pump.rxLevel));
}

void V34ReportSnr(const V34DataPumpState& pump)
{
    DpReportMeasurement(Measurement::SNR, V34RxGetSnr(pump.rx));
}

void V34ReportTimingOffset(const V34DataPumpState& pump)
{
    if (TracksFrequency(pump.receiverOptions, TIMING_PHASE))
        DpReportMeasurement(Measurement::TIMING_OFFSET, V34RxGetDrift(pump.rx.demodulator));
}

void V34ReportLine(const V34DataPumpState& pump)
{
    V34ReportSnr(pump);
    DpReportMeasurement(Measurement::TIMING_OFFSET, V34RxGetDrift(pump.rx.demodulator));
    DpReportMeasurement(Measurement::FREQUENCY_OFFSET, V34RxGetFrequencyEstimate(pump.rx.carrier, pump.symbolRate));
}

void V34LogTaps(const V34DataPumpState& pump)
{
    V34RxLogEqualizer(pump.rx.equaliser);
    V34EcLogMainTaps(pump.rx.front);
}
