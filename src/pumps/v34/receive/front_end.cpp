// The V.34 receive front end.
#include "pumps/v34/receive/front_end.h"

#include "base/core.h"
#include "pumps/v34/receive/receive_filters.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"
#include "signal/tones/call_waiting.h"

namespace {

using Block = std::array<Sample, BLOCK_SAMPLES>;

enum Tap { NEAR_TAP, FAR_TAP };

constexpr int NEAR_TAPS = 120;
constexpr int LONG_NEAR_TAPS = EchoCanceller::MAX_TAPS;
constexpr int NEAR_WINDOW = 96;
constexpr int NEAR_TAP_SHIFT = 14;
constexpr int FAR_TAPS = 96;
constexpr int FAR_WINDOW = 72;
constexpr int FAR_TAP_SHIFT = 15;

// Lags of a canceller's newest tap beyond the measured delay. Two blocks of buffering and the pre-emphasis filter
// put the echo's peak at 112.
constexpr int NEAR_LEAD = 37;
constexpr int FAR_LEAD = 73;
constexpr int HILBERT_CENTRE = 31;

// No tap may lie ahead of what has been sent, or beyond the delay line.
constexpr int MIN_NEAR_DELAY = BLOCK_SAMPLES - NEAR_LEAD;
constexpr int MAX_NEAR_DELAY = 4000;
constexpr int MAX_FAR_DELAY = 9416;

/// Step shifts of the near canceller by Stage, when it learns from its residual and from referred errors.
constexpr int TRAINING_STEPS[] = {0, 22, 21, 19, 18};
constexpr int TRACKING_STEPS[] = {0, 24, 22, 21, 20};

/// Shifts of the far echo's phase error by Stage.
constexpr int PHASE_SHIFTS[] = {0, 5, 4, 3, 2};
constexpr int FREQUENCY_SHIFTS[] = {0, 12, 10, 8, 6};
constexpr int32_t MAX_FAR_FREQUENCY = (int64_t{30} << 32) / CODEC_RATE_HZ;
constexpr int64_t RADIAN = 683565276;

constexpr int GAIN_SHIFT = 8;
constexpr int32_t CARRIER_LOST_BELOW = 1704;
/// Samples kept behind the demodulator, whose timing may step back.
constexpr int OUTPUT_HISTORY = 2;

int SamplesOf(int32_t delay)
{
    return delay / (16000 / CODEC_RATE_HZ);
}

template <typename Line>
void Clear(Line& line)
{
    DspDelayLineInit(line, Line::LENGTH, Line::LONGEST_READ, line.buffer);
}

/// What a canceller needs for `count` samples that began `age` samples before the tap's present place.
ConstSamples ReferenceOf(const DspDelayLine& line, int tap, const EchoCanceller& canceller, int age, int count)
{
    const int start = line.taps[tap] - age;
    return {line.base + (start < 0 ? start + line.length : start), static_cast<size_t>(count + canceller.span - 1)};
}

/// The taps of the far canceller are twice as fine, and a longer canceller needs a smaller step.
int StepOf(const V34FrontEnd& front, const EchoCanceller& canceller, int nearStep)
{
    return nearStep + NEAR_TAP_SHIFT - canceller.tapShift + front.longEcho;
}

void Train(V34FrontEnd& front, EchoCanceller& canceller, Stage stage)
{
    canceller.adaptOn = false;
    if (stage != Stage::FROZEN) {
        canceller.cancelOn = true;
        EchoAdaptWithStep(canceller, StepOf(front, canceller, TRAINING_STEPS[Raw(stage)]));
    }
}

/// Takes from each sample the mean of the eight before it.
void RemoveDc(V34FrontEnd& front, Samples block)
{
    std::array<Sample, V34FrontEnd::DC_WINDOW + BLOCK_SAMPLES> line;
    DspCopy(block, DspCopy(front.dcHistory, line));
    for (size_t i = 0; i < block.size(); ++i) {
        int32_t sum = 0;
        for (int k = 0; k < V34FrontEnd::DC_WINDOW; ++k)
            sum += line[i + k];
        block[i] = Saturate16(block[i] - (sum >> 3));
    }
    DspCopy(std::span{line}.subspan(block.size(), V34FrontEnd::DC_WINDOW), front.dcHistory);
}

void ShiftFarReference(V34FrontEnd& front, int count)
{
    V34FarReference& reference = front.farReference;
    const ConstSamples sent = DspDelayLineRead(front.echoReference, FAR_TAP, BLOCK_SAMPLES + Count(V34_HILBERT));
    Block sine, shifted, quadrature;
    std::array<Complex16, BLOCK_SAMPLES> phasors;
    DspFirFilter(sent, V34_HILBERT, 15, sine);
    DspPhasorRamp(static_cast<int32_t>(reference.phase >> 4), reference.frequency >> 4, phasors);
    reference.phase += static_cast<uint32_t>(reference.frequency * count);
    for (size_t i = 0; i < BLOCK_SAMPLES; ++i) {
        const Sample cosine = sent[i + HILBERT_CENTRE];
        shifted[i] = Wrap16(RoundShift(cosine * phasors[i].re - sine[i] * phasors[i].im, 12));
        quadrature[i] = Wrap16(RoundShift(-cosine * phasors[i].im - sine[i] * phasors[i].re, 12));
    }
    DspDelayLineWrite(reference.shifted, std::span{shifted}.first(count));
    DspDelayLineWrite(reference.quadrature, std::span{quadrature}.first(count));
    DspDelayLineSetTap(reference.shifted, 0, FAR_TAPS - 1);
    DspDelayLineSetTap(reference.quadrature, 0, FAR_TAPS - 1);
}

int64_t LongDot(ConstSamples a, ConstSamples b)
{
    int64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

/// A phase error leaves a residual along the quadrature of the estimated echo.
void SteerFarEcho(V34FrontEnd& front, const V34ReferredError& error, int fractionBits)
{
    V34FarReference& reference = front.farReference;
    if (reference.stages.phase == Stage::FROZEN)
        return;
    const int count = Count(error.residual);
    std::array<Sample, V34FrontEnd::MAX_REFERRED_SAMPLES> buffer;
    const Samples quadrature = std::span{buffer}.first(count);
    EchoEstimate(front.farEcho, ReferenceOf(reference.quadrature, 0, front.farEcho, error.age, count), quadrature);

    // The residual's own energy keeps the loop calm where the echo is lost in noise.
    const int64_t along = LongDot(error.residual, quadrature) >> fractionBits;
    const int64_t energy = LongDot(quadrature, quadrature) * error.batchSamples / count +
                           (LongDot(error.residual, error.residual) >> 2 * fractionBits) + 1;
    const int64_t angle = std::clamp<int64_t>((along << 16) / energy, -Q15_ONE, Q15_ONE) * RADIAN >> 16;

    reference.phase += static_cast<uint32_t>(angle >> PHASE_SHIFTS[Raw(reference.stages.phase)]);
    if (reference.stages.frequency != Stage::FROZEN) {
        const auto change =
            static_cast<int32_t>(angle >> FREQUENCY_SHIFTS[Raw(reference.stages.frequency)]) / error.sinceLast;
        reference.frequency = std::clamp(reference.frequency + change, -MAX_FAR_FREQUENCY, MAX_FAR_FREQUENCY);
    }
    CoreTraceValues(Trace::ECHO_CARRIER_LOOP, angle, reference.frequency);
}

void CancelEchoes(V34FrontEnd& front, ConstSamples input, Samples residual)
{
    const int count = Count(input);
    EchoCanceller& nearEcho = front.nearEcho;
    EchoCanceller& farEcho = front.farEcho;
    const ConstSamples nearReference = ReferenceOf(front.echoReference, NEAR_TAP, nearEcho, 0, count);
    EchoCancel(nearEcho, nearReference, residual);

    if (farEcho.cancelOn) {
        ShiftFarReference(front, count);
        const ConstSamples farReference = ReferenceOf(front.farReference.shifted, 0, farEcho, count, count);
        if (farEcho.adaptOn)
            front.farLevelBefore += LongDot(residual, residual);
        EchoCancel(farEcho, farReference, residual);
        if (farEcho.adaptOn) {
            front.farLevelAfter += LongDot(residual, residual);
            SteerFarEcho(front, {residual, count, count, count}, 0);
            EchoAdapt(farEcho, farReference, residual, farEcho.stepShift);
        }
    }
    if (nearEcho.adaptOn)
        EchoAdapt(nearEcho, nearReference, residual, nearEcho.stepShift);
    if (nearEcho.adaptOn || farEcho.adaptOn)
        EchoMeasure(front.levels, input, residual);

    DspDelayLineAdvanceTap(front.echoReference, NEAR_TAP, count);
    DspDelayLineAdvanceTap(front.echoReference, FAR_TAP, count);
}

} // namespace

void V34RxInitFrontEnd(V34FrontEnd& front, const V34EchoSetup& setup, V34EventHandler eventHandler)
{
    Zero(front);
    front.eventHandler = eventHandler;
    front.longEcho = setup.longEcho;
    front.dcRemoval = setup.dcRemoval;
    front.gain = Bit(GAIN_SHIFT);
    front.consumed = front.outputFill = OUTPUT_HISTORY;
    front.farReference.frequency = static_cast<int32_t>((int64_t{setup.farEchoOffset} << 24) / CODEC_RATE_HZ);
    EchoReset(front.nearEcho, setup.longEcho ? LONG_NEAR_TAPS : NEAR_TAPS, NEAR_TAP_SHIFT);
    EchoReset(front.farEcho, FAR_TAPS, FAR_TAP_SHIFT);
    Clear(front.echoReference);
    Clear(front.farReference.shifted);
    Clear(front.farReference.quadrature);

    // The far canceller starts no earlier than where the near one ends.
    const int nearDelay = std::clamp(SamplesOf(setup.nearDelay), MIN_NEAR_DELAY, MAX_NEAR_DELAY);
    const int farDelay = SamplesOf(setup.farDelay) > MAX_FAR_DELAY ? 0 : SamplesOf(setup.farDelay);
    const int nearEnd = nearDelay + NEAR_LEAD + front.nearEcho.span;
    DspDelayLineSetTap(front.echoReference, NEAR_TAP, nearEnd - 1);
    DspDelayLineSetTap(front.echoReference, FAR_TAP, std::max(farDelay + FAR_LEAD, nearEnd) + HILBERT_CENTRE);
}

void V34StoreEchoReference(V34FrontEnd& front, ConstSamples rendered)
{
    DspDelayLineWrite(front.echoReference, rendered);
}

void V34RxFrontEnd(V34FrontEnd& front, ConstSamples block)
{
    const int discarded = std::max(front.consumed - OUTPUT_HISTORY, 0);
    DspSlide(std::span{front.output}.first(front.outputFill), discarded);
    front.consumed -= discarded;
    front.outputFill -= discarded;

    Block buffer;
    const Samples input = std::span{buffer}.first(block.size());
    const Samples residual = std::span{front.output}.subspan(front.outputFill).first(block.size());
    front.outputFill += Count(block);
    DspCopy(block, input);
    if (front.dcRemoval)
        RemoveDc(front, input);
    DspCopy(input, residual);
    CancelEchoes(front, input, residual);
    ToneDetectCallWaiting(residual, Modulation::V34);

    front.outputLevel = EchoAverageLevel(front.outputLevel, residual);
    CoreTraceValues(Trace::GAIN_CONTROL, front.outputLevel);
    DspScaleSaturate16(residual, front.gain, GAIN_SHIFT, true, residual);
    CoreTrace(Trace::ECHO_RESIDUAL, residual);

    if (EchoFollowEnergy(front.energyPresent, front.outputLevel, CARRIER_LOST_BELOW))
        front.eventHandler({front.energyPresent ? V34EventType::CARRIER_PRESENT : V34EventType::CARRIER_LOST});
}

void V34EcAdaptNear(V34FrontEnd& front, Stage stage)
{
    Train(front, front.nearEcho, stage);
}

void V34EcAdaptFar(V34FrontEnd& front, Stage stage)
{
    Train(front, front.farEcho, stage);
}

void V34EcChooseNearWindow(V34FrontEnd& front)
{
    EchoChooseWindow(front.nearEcho, NEAR_WINDOW);
}

void V34EcChooseFarWindow(V34FrontEnd& front)
{
    EchoChooseWindow(front.farEcho, FAR_WINDOW);
}

bool V34EcFarImproves(const V34FrontEnd& front, int margin)
{
    return front.farLevelAfter * DspDbToPower(margin) < front.farLevelBefore * DspDbToPower(0);
}

void V34EcTrack(V34FrontEnd& front, const V34ReferredError& error, Stage nearStage, Stage farStage)
{
    const auto track = [&](EchoCanceller& canceller, const DspDelayLine& line, int tap, Stage stage) {
        EchoAdapt(canceller, ReferenceOf(line, tap, canceller, error.age, Count(error.residual)), error.residual,
                  StepOf(front, canceller, TRACKING_STEPS[Raw(stage)] + V34FrontEnd::REFERRED_SHIFT));
    };
    if (front.nearEcho.cancelOn && nearStage != Stage::FROZEN)
        track(front.nearEcho, front.echoReference, NEAR_TAP, nearStage);
    if (front.farEcho.cancelOn && farStage != Stage::FROZEN) {
        SteerFarEcho(front, error, V34FrontEnd::REFERRED_SHIFT);
        track(front.farEcho, front.farReference.shifted, 0, farStage);
    }
}

int32_t V34ComputeDataGain(int32_t level)
{
    constexpr uint32_t TARGET = 0x48000000;
    const uint32_t coarseLevel = (static_cast<uint32_t>(level) + 128) >> 8;
    return coarseLevel ? DspIntSqrt(TARGET / coarseLevel) : Q15_ONE;
}

void V34EcLogPreliminaryTaps(const V34FrontEnd& front)
{
    CoreTrace(Trace::NEAR_ECHO_TAPS, front.nearEcho.Window());
    CoreTrace(Trace::FAR_WINDOW_TAPS, front.farEcho.Window());
}

void V34EcLogMainTaps(const V34FrontEnd& front)
{
    CoreTrace(Trace::MAIN_NEAR_TAPS, front.nearEcho.Window());
    CoreTrace(Trace::MAIN_FAR_TAPS, front.farEcho.Window());
}
