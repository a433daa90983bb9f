// The PCM receiver's equaliser, IEEC, error predictor and timing detector.
#include "pumps/pcm/receiver.h"

#include "base/core.h"
#include "pumps/manager/events.h"
#include "pumps/pcm/front_end.h"
#include "signal/dsp/adaptive.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

namespace {

// The shift of each step.
constexpr int LMS_SHIFTS[] = {0, 7, 6, 5, 4};
constexpr int NORMALISED_SHIFTS[] = {0, 4, 3, 2, 1};
constexpr int TIMING_SHIFTS[] = {0, 12, 10, 8, 6, 1};
constexpr int SHAPING_SHIFTS[] = {0, 20, 18, 16, 14};

constexpr int TAP_SHIFT = 12;
constexpr int HIGH_PASSED_IEEC_SHIFT = 15;
constexpr int IEEC_NORMALISER = 4096;

constexpr int HISTORY = 48;
/// The echo reference is written this much ahead of the signal, which centres the IEEC on the equaliser.
constexpr int ECHO_LEAD = PCM_EQUALISER_LENGTH - PCM_IEEC_TAPS;

constexpr std::array<int16_t, 8> LOW_BAND{-768, -6257, -653, 18368, 18368, -653, -6257, -768};
constexpr std::array<int16_t, 8> HIGH_BAND{768, -6257, 653, 18368, -18368, -653, 6257, -768};

void Average(uint32_t& level, ConstSamples block)
{
    level += DspEnergyScaled16(block) - (level >> 4);
}

ConstSamples EqualiserInput(const PcmReceiverState& rx)
{
    return std::span{rx.received}.subspan(rx.readPosition + rx.equaliserOffset);
}

LongSamples EqualiserWindow(PcmReceiverState& rx)
{
    return std::span{rx.equaliserTaps}.subspan(rx.equaliserOffset, rx.equaliserLength);
}

ConstSamples IeecInput(const PcmReceiverState& rx)
{
    return std::span{rx.echoSamples}.subspan(rx.readPosition + rx.ieecOffset);
}

LongSamples IeecWindow(PcmReceiverState& rx)
{
    return std::span{rx.ieecTaps}.subspan(rx.ieecOffset, rx.ieecLength);
}

/// A 32-bit tap as the filters use it.
Sample Rounded(int32_t tap)
{
    return Wrap16(RoundShift(tap, 16));
}

void RoundSums(PcmReceiverState& rx)
{
    for (int i = 0; i < BLOCK_SAMPLES; ++i)
        rx.equalised[i] = RoundShift(rx.equaliserSums[i], TAP_SHIFT);
}

void Equalise(PcmReceiverState& rx)
{
    const LongSamples window = EqualiserWindow(rx);
    const Samples taps = std::span{rx.filteredTaps}.first(window.size());
    std::ranges::transform(window, taps.begin(), Rounded);
    rx.filteredFrom = rx.readPosition + rx.equaliserOffset;
    rx.filteredLength = Count(window);
    DspZero(rx.equaliserSums);
    DspFirAccumulate32(EqualiserInput(rx), taps, 0, rx.equaliserSums);
    RoundSums(rx);
}

/// Equalise, on the block that it last filtered. The sums wrap, so adding the change of each tap is exact.
void EqualiseAgain(PcmReceiverState& rx)
{
    const LongSamples window = EqualiserWindow(rx);
    if (rx.filteredFrom != rx.readPosition + rx.equaliserOffset || rx.filteredLength != Count(window))
        return Equalise(rx);
    // In 16-bit products, which vectorise; a change beyond 16 bits, which one block's adaptation never makes, has the
    // whole block filtered again.
    std::array<Sample, PCM_EQUALISER_LENGTH> changes;
    int32_t lost = 0; ///< the bits that the changes lose in 16 bits
    for (int k = 0; k < Count(window); ++k) {
        const int32_t change = Rounded(window[k]) - rx.filteredTaps[k];
        changes[k] = Wrap16(change);
        lost |= changes[k] ^ change;
    }
    if (lost != 0)
        return Equalise(rx);

    const ConstSamples x = EqualiserInput(rx);
    for (int k = 0; k < Count(window); ++k) {
        const Sample change = changes[k];
        if (change == 0)
            continue;
        rx.filteredTaps[k] = Wrap16(rx.filteredTaps[k] + change);
        for (int i = 0; i < BLOCK_SAMPLES; ++i)
            rx.equaliserSums[i] += x[k + i] * change;
    }
    RoundSums(rx);
}

void AddIeec(PcmReceiverState& rx)
{
    std::array<int32_t, BLOCK_SAMPLES> echo;
    DspFirQ16Taps(IeecInput(rx), IeecWindow(rx), PcmHighPassedInterface() ? HIGH_PASSED_IEEC_SHIFT : TAP_SHIFT, echo);
    DspAdd32(rx.equalised, echo, rx.equalised);
}

void FindShapedError(PcmReceiverState& rx)
{
    std::array<int32_t, BLOCK_SAMPLES> tail;
    DspFirQ16Taps(rx.shapingHistory, rx.shapingTaps, TAP_SHIFT, tail);
    for (int i = 0; i < BLOCK_SAMPLES; ++i)
        rx.errorBlock[i] = Wrap16(rx.target[i] + tail[i] - rx.equalised[i]);
    if (!rx.shapingOnDecisions)
        DspSub32(rx.equalised, tail, rx.equalised);
    if (rx.shapingStep > 0) {
        // The filter's output adds to the error, so its taps move against the correlation.
        std::array<Sample, BLOCK_SAMPLES> negated;
        DspNegate16(rx.errorBlock, negated);
        DspFirAccumulate32(rx.shapingHistory, negated, SHAPING_SHIFTS[rx.shapingStep], rx.shapingTaps);
    }
}

void FindError(PcmReceiverState& rx)
{
    if (rx.shapingOn)
        FindShapedError(rx);
    else
        DspSub32To16(rx.target, rx.equalised, rx.errorBlock);
}

void AdaptEqualiser(PcmReceiverState& rx)
{
    const bool resting =
        (rx.adaptTwoOfFour && rx.blockCounter % 2 == 0) || (rx.adaptThreeOfFour && rx.blockCounter == 0);
    if (rx.equaliserStep == 0 || resting)
        return;
    const int32_t peak = rx.equaliserTaps[rx.peakTapIndex];
    DspFirAccumulate32(EqualiserInput(rx), rx.errorBlock, LMS_SHIFTS[rx.equaliserStep], EqualiserWindow(rx));
    if (rx.holdPeakTap)
        rx.equaliserTaps[rx.peakTapIndex] = peak;
}

void AdaptIeec(PcmReceiverState& rx)
{
    const bool resting = (rx.adaptThreeOfFour || rx.adaptTwoOfFour) && rx.blockCounter != 0;
    if (rx.ieecStep == 0 || !rx.ieecOn || resting)
        return;
    if (PcmHighPassedInterface())
        DspAdaptTapsNormalised(IeecInput(rx), rx.errorBlock, NORMALISED_SHIFTS[rx.ieecStep], IEEC_NORMALISER,
                               IeecWindow(rx));
    else
        DspFirAccumulate32(IeecInput(rx), rx.errorBlock, LMS_SHIFTS[rx.ieecStep], IeecWindow(rx));
}

void AdaptPredictor(PcmReceiverState& rx)
{
    auto [recent, older] = rx.predictor;
    std::array<Sample, BLOCK_SAMPLES - PARTIAL_RESPONSE_MEMORY> unpredicted;
    for (int i = 0; i < Count(unpredicted); ++i) {
        const Sample* error = &rx.errorBlock[i + PARTIAL_RESPONSE_MEMORY];
        unpredicted[i] = Wrap16(error[0] - RoundShift(error[-2] * recent + error[-4] * older, 14));
        recent = Wrap16(recent + RoundShift(error[-2] * unpredicted[i], 5));
        older = Wrap16(older + RoundShift(error[-4] * unpredicted[i], 5));
    }
    rx.predictor = {recent, older};
    Average(rx.predictorLevel, unpredicted);
}

void MeasureBands(PcmReceiverState& rx)
{
    DspShiftIn(rx.bandHistory, rx.errorBlock);
    std::array<Sample, BLOCK_SAMPLES> band;
    DspFirFilter(rx.bandHistory, LOW_BAND, 16, band);
    Average(rx.bandLevelLow, band);
    DspFirFilter(rx.bandHistory, HIGH_BAND, 16, band);
    Average(rx.bandLevelHigh, band);
}

void Adapt(PcmReceiverState& rx)
{
    const bool data = rx.stages == PcmRxStages::DATA;
    FindError(rx);
    AdaptEqualiser(rx);
    if (data && rx.predictorOn && rx.measureError)
        AdaptPredictor(rx);
    if (data)
        AdaptIeec(rx);

    Average(rx.signalLevel, rx.decisions16);
    if (rx.measureError)
        Average(rx.errorLevel, rx.errorBlock);
    CoreTrace(Trace::PCM_ERRORS, rx.errorBlock);
    CoreTraceValues(Trace::ERROR_LEVEL, rx.errorLevel);

    if (rx.secondPass && rx.equaliserStep > 0) {
        EqualiseAgain(rx);
        FindError(rx);
        AdaptEqualiser(rx);
    }
    if (data)
        rx.blockCounter = (rx.blockCounter + 1) % 4;
    else if (rx.bandMeasure)
        MeasureBands(rx);
}

/// The Mueller and Mueller detector: sampling late puts more of the next target into each output than of the last.
void SteerInterpolator(PcmReceiverState& rx)
{
    int64_t error = rx.timingError;
    if (rx.perSampleTimingError) {
        for (int i = 1; i < BLOCK_SAMPLES; ++i) {
            const int64_t late =
                int64_t{rx.target[i]} * rx.equalised[i - 1] - int64_t{rx.target[i - 1]} * rx.equalised[i];
            error += (late >> 6) - (error >> 6);
        }
    } else {
        const auto earlier = [](ConstLongSamples block) { return block.first(BLOCK_SAMPLES - 1); };
        const int32_t late = DspDotScaled32(earlier(rx.equalised), std::span{rx.target}.subspan(1)) -
                             DspDotScaled32(earlier(rx.target), std::span{rx.equalised}.subspan(1));
        error += late - (error >> 6);
    }
    rx.timingError = static_cast<int32_t>(std::clamp<int64_t>(error, -INT32_MAX, INT32_MAX));

    const int32_t correction = rx.timingError >> (TIMING_SHIFTS[rx.timingStep] + rx.timingDamping);
    V34RxTimingCorrect(-correction);
    if (PcmHighPassedInterface())
        rx.timingError -= correction;
}

bool V34RxRunDemodulatorBlock(PcmReceiverState& rx)
{
    // Whatever the equaliser's length, so that shortening it does not move the IEEC beyond its input.
    if (rx.writePosition - rx.readPosition < PCM_EQUALISER_LENGTH + BLOCK_SAMPLES)
        return false;
    if (rx.stages != PcmRxStages::PASSIVE)
        Equalise(rx);
    if (rx.stages == PcmRxStages::DATA && rx.ieecOn)
        AddIeec(rx);
    return true;
}

void V34RxTrackTiming(PcmReceiverState& rx)
{
    if (rx.shapingOn) {
        DspSlide(rx.shapingHistory, BLOCK_SAMPLES);
        const auto& source = rx.shapingOnDecisions ? rx.target : rx.equalised;
        for (int i = 0; i < BLOCK_SAMPLES; ++i)
            rx.shapingHistory[PCM_SHAPING_TAPS + i] = Wrap16(source[i] >> 2);
    }
    if (rx.stages == PcmRxStages::PASSIVE)
        rx.errorBlock = {};
    else
        Adapt(rx);
    if (rx.timingStep > 0)
        SteerInterpolator(rx);

    rx.readPosition += BLOCK_SAMPLES;
    if (rx.slipPending)
        rx.readPosition -= std::clamp(rx.slipCount, -BLOCK_SAMPLES, BLOCK_SAMPLES);
    rx.slipPending = false;
}

void V34RxFrontEndCompact(PcmReceiverState& rx)
{
    const int spent = rx.readPosition - HISTORY;
    if (spent <= 0)
        return;
    DspSlide(std::span{rx.received}.first(rx.writePosition), spent);
    DspSlide(std::span{rx.echoSamples}.first(rx.writePosition - ECHO_LEAD), spent);
    rx.readPosition -= spent;
    rx.writePosition -= spent;
}

void SelectStages(PcmRxStages stages)
{
    PcmReceiverState& rx = PcmReceiver();
    rx.adaptThreeOfFour = false;
    rx.stages = stages;
}

/// Sets the shortest window, of `shortest` taps or a multiple of 8 more, that holds `fraction` / 4096 of the energy.
void ChooseWindow(ConstLongSamples taps, int shortest, int shift, int fraction, int32_t& length, int32_t& offset)
{
    for (int window = shortest; window < Count(taps); window += 8) {
        if (const int start = DspFindEnergyPeak32(taps, window, shift, fraction); start != NO_ENERGY_PEAK) {
            length = window;
            offset = start;
            return;
        }
    }
}

} // namespace

bool PcmHighPassedInterface()
{
    return Core().lineInterfaceType == LINE_INTERFACE_HIGH_PASSED;
}

void PcmReceiveSamples(Samples samples, PcmBlockHandler decide)
{
    PcmReceiverState& rx = PcmReceiver();
    while (!samples.empty()) {
        const Samples block = samples.first(std::min(Count(samples), BLOCK_SAMPLES));
        samples = samples.subspan(block.size());

        V34RxFrontEnd8k(block);
        rx.writePosition += V34RxFrontEndFetch(std::span{rx.received}.subspan(rx.writePosition),
                                               std::span{rx.echoSamples}.subspan(rx.writePosition - ECHO_LEAD));
        while (V34RxRunDemodulatorBlock(rx)) {
            decide({rx.equalised, rx.target, rx.result, rx.decisions16});
            V34RxTrackTiming(rx);
        }
        V34RxFrontEndCompact(rx);
    }
}

void PcmResetReceiver()
{
    PcmReceiver().shapingOn = false;
    PcmClearReceiverState();
}

void PcmClearReceiverState()
{
    PcmReceiverState& rx = PcmReceiver();
    const bool shapingOn = rx.shapingOn;
    Zero(rx);
    rx.readPosition = HISTORY;
    rx.writePosition = HISTORY + PCM_EQUALISER_LENGTH;
    rx.shapingOn = shapingOn;
    rx.shapingOnDecisions = true;
    PcmResetEqualizerLength();
    PcmResetIeecLength();
    if (shapingOn)
        PcmFrontEnd().reintegrate = false;
}

void PcmRxSetHandlersPassive()
{
    SelectStages(PcmRxStages::PASSIVE);
}

void PcmRxSetHandlersTraining()
{
    PcmReceiver().equaliserTaps = {};
    SelectStages(PcmRxStages::TRAINING);
}

void PcmRxSetHandlersData()
{
    SelectStages(PcmRxStages::DATA);
}

void V34RxRequestSampleSlip(int symbols)
{
    PcmReceiverState& rx = PcmReceiver();
    rx.slipCount = symbols;
    rx.slipPending = true;
}

void PcmFindPeakTap(bool hold)
{
    PcmReceiverState& rx = PcmReceiver();
    const auto peak = std::ranges::max_element(rx.equaliserTaps, {}, [](int32_t tap) { return Abs(tap >> 15); });
    rx.peakTapIndex = static_cast<int32_t>(peak - rx.equaliserTaps.begin());
    rx.holdPeakTap = hold;
}

int PcmGetSnr()
{
    const PcmReceiverState& rx = PcmReceiver();
    return DspPowerToDb(rx.signalLevel) - DspPowerToDb(rx.errorLevel);
}

void PcmSaveErrorBaseline()
{
    PcmReceiverState& rx = PcmReceiver();
    rx.predictorOn = false;
    rx.predictor = {};
    rx.predictorLevel = rx.errorLevel;
}

void PcmCheckErrorBaseline()
{
    PcmReceiverState& rx = PcmReceiver();
    if (rx.predictorLevel >= rx.errorLevel)
        rx.predictor = {};
}

void PcmChooseEqualizerLength(int floorIndex)
{
    PcmReceiverState& rx = PcmReceiver();
    const int shortest = 72 + 8 * floorIndex;
    if (shortest >= PCM_EQUALISER_LENGTH)
        PcmResetEqualizerLength();
    ChooseWindow(rx.equaliserTaps, shortest, 16, 4090, rx.equaliserLength, rx.equaliserOffset);
    DpReportMeasurement(Measurement::EQUALISER_LENGTH, rx.equaliserLength);
    DpReportMeasurement(Measurement::EQUALISER_OFFSET, rx.equaliserOffset);
}

void PcmChooseIeecLength()
{
    PcmReceiverState& rx = PcmReceiver();
    ChooseWindow(rx.ieecTaps, 40, 8, 3072, rx.ieecLength, rx.ieecOffset);
    DpReportMeasurement(Measurement::IEEC_LENGTH, rx.ieecLength);
    DpReportMeasurement(Measurement::IEEC_OFFSET, rx.ieecOffset);
}

void PcmResetEqualizerLength()
{
    PcmReceiverState& rx = PcmReceiver();
    rx.equaliserLength = PCM_EQUALISER_LENGTH;
    rx.equaliserOffset = 0;
}

void PcmResetIeecLength()
{
    PcmReceiverState& rx = PcmReceiver();
    rx.ieecLength = PCM_IEEC_TAPS;
    rx.ieecOffset = 0;
}

void PcmLogEqualizerTaps()
{
    CoreTrace(Trace::PCM_EQUALISER_TAPS, PcmReceiver().equaliserTaps);
}

void PcmLogIeecTaps()
{
    CoreTrace(Trace::IEEC_TAPS, PcmReceiver().ieecTaps);
}

void PcmSaveRxState(V92LineData& stored)
{
    const PcmReceiverState& rx = PcmReceiver();
    stored.errorLevel = static_cast<int32_t>(rx.errorLevel);
    stored.equaliserTaps = rx.equaliserTaps;
    stored.receiverFlag = rx.shapingOn;
    if (rx.shapingOn)
        stored.receiverWords = rx.shapingTaps;
}

void PcmRestoreRxState(const V92LineData& stored)
{
    PcmReceiverState& rx = PcmReceiver();
    rx.equaliserTaps = stored.equaliserTaps;
    rx.shapingOn = stored.receiverFlag;
    if (rx.shapingOn) {
        rx.shapingTaps = stored.receiverWords;
        rx.shapingOnDecisions = false;
    }
}
