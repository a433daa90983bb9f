// The 8000-Hz receive front end.
#include "pumps/pcm/front_end.h"

#include "base/core.h"
#include "base/settings.h"
#include "pumps/pcm/interpolator_bank.h"
#include "signal/dsp/scalar.h"
#include "signal/tones/call_waiting.h"

namespace {

constexpr int INTERPOLATOR_TAPS = 64;
/// Its gain of two makes up for the halving at the input.
constexpr auto INTERPOLATOR_BANK = MakeInterpolatorBank<INTERPOLATOR_TAPS>(0.983, 5.2, 33255);
constexpr int OUTPUT_HISTORY = 48;

enum { CANCELLER_TAP, INTERPOLATOR_TAP };
constexpr int CANCELLER_LAG = 124;
constexpr int INTERPOLATOR_LAG = 120;

constexpr int32_t ENERGY_GONE = 600;

/// The echo canceller's step shifts, from its first adaptation to its last.
constexpr int FAST_ECHO_STEP = 19;
constexpr int MEDIUM_ECHO_STEP = 20;
constexpr int SLOW_ECHO_STEP = 21;

/// Q12, without the leading ones.
struct Reintegration {
    std::array<int16_t, 2> zeros;
    std::array<int16_t, 4> poles;
};

constexpr Reintegration DEFAULT_FILTER{{4744, 1731}, {4005, -1626, -2139, -467}};
constexpr Reintegration ALTERNATIVE_FILTER{{6112, 3136}, {8206, 2086, -4560, -2511}};

void DiscardConsumed(PcmFrontEndState& fe)
{
    if (fe.consumed <= 0)
        return;
    DspSlide(std::span{fe.output}.first(fe.writePosition), fe.consumed);
    DspDelayLineAdvanceTap(fe.echoReference, INTERPOLATOR_TAP, fe.consumed);
    fe.writePosition -= fe.consumed;
    fe.consumed = 0;
}

void HalveAndDifference(PcmFrontEndState& fe, Samples block)
{
    for (Sample& sample : block) {
        const auto half = static_cast<Sample>(sample >> 1);
        sample = fe.firstDifference ? Wrap16(half - fe.previousSample) : half;
        fe.previousSample = half;
    }
}

void CancelEcho(PcmFrontEndState& fe, ConstSamples input, Samples residual)
{
    const ConstSamples reference = DspDelayLineRead(fe.echoReference, CANCELLER_TAP, Count(input) + PCM_ECHO_TAPS - 1);
    EchoCancelBlock(fe.canceller, fe.levels, reference, input, fe.doublePass, residual);
    DspDelayLineAdvanceTap(fe.echoReference, CANCELLER_TAP, Count(input));
    if (fe.canceller.cancelOn) {
        std::array<Sample, BLOCK_SAMPLES> buffer;
        const Samples estimate = std::span{buffer}.first(input.size());
        DspSub16(input, residual, estimate);
        CoreTrace(Trace::ECHO_ESTIMATE, estimate);
    }
    if (fe.canceller.adaptOn)
        CoreTrace(Trace::ECHO_RESIDUAL, residual);
}

void MeasureOutput(PcmFrontEndState& fe, ConstSamples block)
{
    if (fe.perSampleLevel) {
        for (const int32_t sample : block)
            fe.outputLevel += sample * sample / 512 - (fe.outputLevel >> 9);
    } else {
        fe.outputLevel = EchoAverageLevel(fe.outputLevel, block);
    }
    CoreTraceValues(Trace::GAIN_CONTROL, fe.outputLevel);
}

void V34RxInterpolate8k(PcmFrontEndState& fe, Samples signal, Samples reference)
{
    const int32_t phase = fe.timingPhase;
    const ConstSamples input = std::span{fe.output}.subspan(fe.consumed);
    fe.timingPhase = PcmInterpolate(INTERPOLATOR_BANK, 14, input, phase, fe.timingDrift, signal);
    if (fe.interpolateEchoReference) {
        const ConstSamples sent =
            DspDelayLineRead(fe.echoReference, INTERPOLATOR_TAP, fe.writePosition).subspan(fe.consumed);
        PcmInterpolate(INTERPOLATOR_BANK, 15, sent, phase, fe.timingDrift, reference);
    } else {
        DspZero(reference);
    }
    fe.consumed += Count(signal) + WrapInterpolatorPhase(fe.timingPhase);

    CoreTraceValues(Trace::TIMING_LOOP, fe.lastCorrection, fe.timingPhase, fe.timingDrift,
                    phase >> INTERPOLATOR_ROW_SHIFT);
    fe.lastCorrection = 0;
}

} // namespace

void V34RxFrontEndInit(int32_t drift, int32_t echoDelay, bool firstDifference, EnergyHandler energyHandler)
{
    PcmFrontEndState& fe = PcmFrontEnd();
    fe.echoDelay = std::clamp(echoDelay / 2, 0, fe.REFERENCE_SAMPLES - CANCELLER_LAG - BLOCK_SAMPLES);
    fe.firstDifference = firstDifference;
    fe.energyHandler = energyHandler;
    fe.reintegrationTable = DEFAULT_REINTEGRATION;
    V34FrontEndReset();
    V34RxTimingInit(drift);
}

void V34FrontEndReset()
{
    PcmFrontEndState& fe = PcmFrontEnd();
    DspDelayLineInit(fe.echoReference, fe.REFERENCE_SAMPLES, fe.REFERENCE_MIRROR, fe.referenceSamples);
    DspDelayLineSetTap(fe.echoReference, CANCELLER_TAP, fe.echoDelay + CANCELLER_LAG);
    DspDelayLineSetTap(fe.echoReference, INTERPOLATOR_TAP, fe.echoDelay + INTERPOLATOR_LAG);
    EchoReset(fe.canceller, PCM_ECHO_TAPS, 14);
    fe.doublePass = false;
    fe.levels = {};
    if (CtlGetCapabilityMask() & V92Withheld::STORED_ECHO_TAPS)
        V34EcClearTaps();

    fe.reintegrate = false;
    fe.previousSample = 0;
    V34RxClearFilterHistory();

    V34SetRxGain(UNITY_RX_GAIN);
    fe.perSampleLevel = fe.energyPresent = false;

    fe.output = {};
    fe.writePosition = OUTPUT_HISTORY;
    fe.consumed = 0;
    V34FrontEndResetCounters();
}

void V34FrontEndResetCounters()
{
    PcmFrontEndState& fe = PcmFrontEnd();
    fe.timingPhase = 0;
    fe.timingDrift = fe.nominalDrift;
    fe.lastCorrection = 0;
    fe.interpolateEchoReference = false;
    fe.driftTracking = true;
}

void V34RxTimingInit(int32_t drift)
{
    PcmFrontEnd().nominalDrift = RoundShift(drift * 17180, 2); // 2^36 / 16 000 000
    V34FrontEndResetCounters();
}

void V34RxFrontEnd8k(Samples block)
{
    PcmFrontEndState& fe = PcmFrontEnd();
    DiscardConsumed(fe);
    HalveAndDifference(fe, block);

    const Samples residual = std::span{fe.output}.subspan(fe.writePosition, block.size());
    CancelEcho(fe, block, residual);
    ToneDetectCallWaiting(residual, Modulation::V90);

    if (fe.firstDifference && fe.reintegrate) {
        const Reintegration& filter =
            fe.reintegrationTable == DEFAULT_REINTEGRATION ? DEFAULT_FILTER : ALTERNATIVE_FILTER;
        DspIirFilterUnitLead(filter.zeros, filter.poles, 12, fe.reintegrationState, residual);
    }
    MeasureOutput(fe, residual);
    DspScaleShift16(residual, fe.gain, 11, residual);
    CoreTrace(Trace::SCALED_RESIDUAL, residual);
    if (EchoFollowEnergy(fe.energyPresent, fe.outputLevel, ENERGY_GONE))
        fe.energyHandler(fe.energyPresent);
    fe.writePosition += Count(block);
}

int V34RxFrontEndFetch(Samples signal, Samples reference)
{
    PcmFrontEndState& fe = PcmFrontEnd();
    const int buffered = fe.writePosition - fe.consumed - (INTERPOLATOR_TAPS + 1);
    const int count = std::min({buffered, Count(signal), MAX_INTERPOLATED}) & ~7;
    if (count <= 0)
        return 0;

    const Samples fresh = signal.first(count);
    V34RxInterpolate8k(fe, fresh, reference.first(count));
    CoreTrace(Trace::DEMODULATOR_INPUT, fresh);
    DspSearchPattern(fe.patternSearch, fresh);
    return count;
}

void V34RxTimingCorrect(int32_t correction)
{
    PcmFrontEndState& fe = PcmFrontEnd();
    fe.lastCorrection = correction;
    if (fe.driftTracking)
        fe.timingDrift += RoundShift(correction, DRIFT_SHIFT);

    // The phase may cross into a neighbouring sample, but not into one that has been discarded.
    fe.timingPhase += std::clamp(correction, -INTERPOLATOR_SAMPLE, INTERPOLATOR_SAMPLE);
    if (fe.consumed == 0)
        fe.timingPhase = std::max(fe.timingPhase, 0);
    fe.consumed += WrapInterpolatorPhase(fe.timingPhase);
}

int32_t PcmGetTimingDrift()
{
    return ((PcmFrontEnd().timingDrift >> 6) * 1953) >> 17;
}

void PcmStoreEchoReference(ConstSamples block)
{
    DspDelayLineWrite(PcmFrontEnd().echoReference, block);
}

void V34SetRxGain(int32_t gain)
{
    PcmFrontEndState& fe = PcmFrontEnd();
    fe.gain = std::min<int32_t>(gain, INT16_MAX);
    fe.outputLevel = 0;
}

int32_t V34ComputeRxGain(uint32_t level)
{
    const int root = DspIntSqrt(level);
    return root != 0 ? 0x110000 / root : INT16_MAX;
}

void V34EcResetWindow()
{
    EchoResetWindow(PcmFrontEnd().canceller);
}

void V34EcCenterOnPeak()
{
    EchoChooseWindow(PcmFrontEnd().canceller, PCM_ECHO_TAPS);
}

void V34EcEnableDoublePass()
{
    PcmFrontEnd().doublePass = true;
}

void V34EcEnableFilter()
{
    PcmFrontEnd().canceller.cancelOn = true;
}

void V34EcDisableFilter()
{
    PcmFrontEnd().canceller.cancelOn = false;
}

void V34EcAdaptStep19()
{
    EchoAdaptWithStep(PcmFrontEnd().canceller, FAST_ECHO_STEP);
}

void V34EcAdaptStep20()
{
    EchoAdaptWithStep(PcmFrontEnd().canceller, MEDIUM_ECHO_STEP);
}

void V34EcAdaptStep21()
{
    EchoAdaptWithStep(PcmFrontEnd().canceller, SLOW_ECHO_STEP);
}

void V34EcStopAdapt()
{
    PcmFrontEnd().canceller.adaptOn = false;
}

int32_t V34EcGetInputLevel()
{
    return PcmFrontEnd().levels.input;
}

int64_t V34EcGetResidualLevel()
{
    return PcmFrontEnd().levels.residual;
}

void V34EcClearTaps()
{
    EchoClearTaps(PcmFrontEnd().canceller);
}

void V34EcLoadStoredTaps()
{
    EchoLoadTaps(PcmFrontEnd().canceller, StoredLineData().echoTaps);
}

void V34EcLogTaps()
{
    CoreTrace(Trace::NEAR_ECHO_TAPS, PcmFrontEnd().canceller.Window());
}

void V34RxClearFilterHistory()
{
    PcmFrontEnd().reintegrationState = {};
}

void PcmSelectRxFilterTable()
{
    PcmFrontEnd().reintegrationTable = ALTERNATIVE_REINTEGRATION;
}

void PcmSaveEcState(V92LineData& stored)
{
    const PcmFrontEndState& fe = PcmFrontEnd();
    stored.frontEndGain = fe.gain;
    stored.frontEndFlagA = fe.firstDifference;
    stored.frontEndFlagB = fe.reintegrate;
    stored.filterTableIndex = fe.reintegrationTable;
}

void PcmRestoreEcState(const V92LineData& stored)
{
    PcmFrontEndState& fe = PcmFrontEnd();
    fe.gain = static_cast<int32_t>(stored.frontEndGain);
    fe.firstDifference = stored.frontEndFlagA;
    fe.reintegrate = stored.frontEndFlagB;
    fe.reintegrationTable = stored.filterTableIndex;
}

void PcmSaveTimingState(V92LineData& stored)
{
    stored.timingAccumulator = PcmFrontEnd().timingDrift;
}

void PcmRestoreTimingState(const V92LineData& stored)
{
    PcmFrontEnd().timingDrift = stored.timingAccumulator;
}
