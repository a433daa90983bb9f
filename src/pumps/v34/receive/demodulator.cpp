// The V.34 resampler, its timing loop and the detector of periodic signals.
#include "pumps/v34/receive/demodulator.h"

#include "base/core.h"
#include "pumps/v34/receive/receive_filters.h"
#include "pumps/v34/symbol_rate.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/search.h"
#include "signal/dsp/vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int TAPS = 24;
constexpr int PHASES = Count(V34_INTERPOLATOR) / TAPS;
constexpr int TIME_SHIFT = 26;
constexpr int32_t TIME_MASK = Bit(TIME_SHIFT) - 1;
static_assert(PHASES << RESAMPLER_PHASE_SHIFT == Bit(TIME_SHIFT));

#if defined(__SSE2__)
constexpr int VECTOR_TAPS = 8;
/// Two neighbouring errors' rows of the interpolator start at most this many samples apart: at the lowest symbol
/// rate the samples lie 10/9 of an input sample apart.
constexpr int MAX_ROW_SHIFT = 2;
/// The outputs that the rows of a pair of errors span, in whole vectors.
constexpr int PAIR_SPAN = (TAPS + MAX_ROW_SHIFT + VECTOR_TAPS - 1) / VECTOR_TAPS * VECTOR_TAPS;
/// Each row among zeros, so that a row read from up to MAX_ROW_SHIFT samples ahead of its start lines up with a row
/// that starts that much earlier.
constexpr int PADDED_ROW = MAX_ROW_SHIFT + PAIR_SPAN;

constexpr std::array<Sample, PHASES* PADDED_ROW> PADDED_INTERPOLATOR = [] {
    std::array<Sample, PHASES * PADDED_ROW> rows{};
    for (int phase = 0; phase < PHASES; ++phase)
        for (int k = 0; k < TAPS; ++k)
            rows[phase * PADDED_ROW + MAX_ROW_SHIFT + k] = V34_INTERPOLATOR[phase * TAPS + k];
    return rows;
}();

/// Pairs of errors whose spans never overlap: at the highest symbol rate the samples lie 7/9 of an input sample
/// apart.
constexpr int SCATTER_STRIDE = 42;
static_assert(SCATTER_STRIDE % 2 == 0 && SCATTER_STRIDE * 7 / 9 >= PAIR_SPAN);
#else
constexpr int PAIR_SPAN = TAPS;
#endif

struct Ratio {
    uint8_t numerator;
    uint8_t denominator;
};

struct Carrier {
    Ratio perSymbol;
    uint8_t sLag;
};

constexpr Carrier TWO_THIRDS{{2, 3}, 54}, THREE_QUARTERS{{3, 4}, 60}, THREE_FIFTHS{{3, 5}, 60},
    FOUR_SEVENTHS{{4, 7}, 84};

constexpr struct {
    Ratio inputsPerSymbol;
    uint8_t toneLag;
    Carrier carriers[2];
} SYMBOL_RATES[V34_SYMBOL_RATES] = {
    {{10, 3}, 84, {TWO_THIRDS, THREE_QUARTERS}},  {{35, 12}, 96, {THREE_FIFTHS, TWO_THIRDS}},
    {{20, 7}, 98, {THREE_FIFTHS, TWO_THIRDS}},    {{8, 3}, 105, {THREE_FIFTHS, TWO_THIRDS}},
    {{5, 2}, 112, {FOUR_SEVENTHS, THREE_FIFTHS}}, {{7, 3}, 120, {FOUR_SEVENTHS, FOUR_SEVENTHS}},
};

/// Shifts of the timing error by Stage; each pair is critically damped.
constexpr int PHASE_SHIFTS[] = {0, 6, 5, 4, 3};
constexpr int DRIFT_SHIFTS[] = {0, 14, 12, 10, 8};
constexpr int64_t OFFSET_UNITS = 16'000'000;
constexpr int MAX_CLOCK_OFFSET = 16 * 1000;

constexpr int DETECTOR_WINDOW = 18;
constexpr int DETECTOR_STEP = 12;
/// Tone A is its octave.
constexpr int TONE_B_HZ = 1200;

/// The stretch of S whose band edges are measured, and its distance from the reversal.
constexpr int EDGE_WINDOW = 180;
constexpr int EDGE_MARGIN = 24;

int32_t DriftOf(const V34Demodulator& demodulator, int clockOffset)
{
    return static_cast<int32_t>(int64_t{demodulator.nominalStep} * V34_BATCH_SAMPLES * clockOffset / OFFSET_UNITS);
}

int32_t StepOf(const V34Demodulator& demodulator)
{
    return demodulator.nominalStep + demodulator.timingDrift / V34_BATCH_SAMPLES;
}

/// `end` counts from the start of the newest batch.
uint32_t Classify(const V34Demodulator& demodulator, int end, int toneLag)
{
    return V34ClassifyPeriodicSignal(DETECTOR_WINDOW, demodulator.sLag, toneLag,
                                     demodulator.samples.data() + V34Demodulator::HISTORY - V34_BATCH_SAMPLES + end);
}

void ReportReversal(V34Demodulator& demodulator, int high)
{
    for (int low = high - DETECTOR_STEP + 1; low < high;) {
        const int middle = (low + high) / 2;
        if (Classify(demodulator, middle, 0) & PERIODIC_REVERSED)
            high = middle;
        else
            low = middle + 1;
    }
    // The correlation turns negative when the reversal is halfway through the window.
    demodulator.searchReversal = false;
    demodulator.eventHandler({V34EventType::S_BAR, V34_BATCH_SAMPLES - high + DETECTOR_WINDOW / 2});
}

/// Half the amplitude of a tone under a triangular window, at the phase that it has at sample 0. A turn is 2^32.
Complex16 ToneIn(const V34Demodulator& demodulator, int first, int count, uint32_t perSample)
{
    Complex32 sum{};
    for (int i = 0; i < count; ++i) {
        const Complex16 phasor = DspPhasorFromPhase(perSample * (first + i) >> 20);
        const int32_t weighted = demodulator.samples[first + i] * std::min(i, count - i);
        sum.re += (weighted >> 6) * phasor.re >> 6;
        sum.im -= (weighted >> 6) * phasor.im >> 6;
    }
    const int windowArea = count * count / 4;
    return Wrap16(sum.re / windowArea, sum.im / windowArea);
}

/// Whether tone A or B has a quarter of the newest batch's power.
bool HoldsRetrainTone(const V34Demodulator& demodulator)
{
    constexpr int FIRST = V34Demodulator::HISTORY - V34_BATCH_SAMPLES;
    const auto toneB =
        static_cast<uint32_t>((int64_t{demodulator.nominalStep} << (32 - TIME_SHIFT)) * TONE_B_HZ / CODEC_RATE_HZ);
    const uint32_t halfPower = std::max(Norm(ToneIn(demodulator, FIRST, V34_BATCH_SAMPLES, toneB)),
                                        Norm(ToneIn(demodulator, FIRST, V34_BATCH_SAMPLES, 2 * toneB)));
    const auto scaledEnergy = static_cast<uint32_t>(DspEnergyScaled16(std::span{demodulator.samples}.subspan(FIRST)));
    return halfPower > scaledEnergy / V34_BATCH_SAMPLES * 16 / 8;
}

void DetectSignals(V34Demodulator& demodulator)
{
    uint32_t throughout = PERIODIC_REPEATS | PERIODIC_SECOND_LAG;
    for (int end = DETECTOR_STEP; end <= V34_BATCH_SAMPLES; end += DETECTOR_STEP) {
        if (!throughout && !demodulator.searchReversal)
            return;
        const uint32_t flags = Classify(demodulator, end, demodulator.toneLag);
        throughout &= flags;
        if (demodulator.searchReversal && flags & PERIODIC_REVERSED)
            ReportReversal(demodulator, end);
    }

    // At some symbol rates S and the tones repeat at both lags.
    if (throughout == (PERIODIC_REPEATS | PERIODIC_SECOND_LAG))
        throughout = HoldsRetrainTone(demodulator) ? PERIODIC_SECOND_LAG : PERIODIC_REPEATS;
    if (throughout)
        demodulator.eventHandler({throughout == PERIODIC_REPEATS ? V34EventType::S : V34EventType::RETRAIN_TONE});
}

} // namespace

void V34RxDemodTimingInit(V34Demodulator& demodulator, int symbolRateIndex, bool highCarrier, int clockOffset)
{
    const auto& rate = SYMBOL_RATES[symbolRateIndex];
    const Carrier& carrier = rate.carriers[highCarrier];
    Zero(demodulator);
    demodulator.carrierPerSymbol =
        static_cast<uint32_t>((uint64_t{carrier.perSymbol.numerator} << 32) / carrier.perSymbol.denominator);
    demodulator.nominalStep = static_cast<int32_t>((int64_t{rate.inputsPerSymbol.numerator} << TIME_SHIFT) /
                                                   (SAMPLES_PER_SYMBOL * rate.inputsPerSymbol.denominator));
    demodulator.timingDrift = DriftOf(demodulator, clockOffset);
}

void V34RxInitDetector(V34Demodulator& demodulator, int symbolRateIndex, bool highCarrier, V34EventHandler eventHandler)
{
    const auto& rate = SYMBOL_RATES[symbolRateIndex];
    demodulator.eventHandler = eventHandler;
    demodulator.sLag = rate.carriers[highCarrier].sLag;
    demodulator.toneLag = rate.toneLag;
}

bool V34RxDemodulate(V34Demodulator& demodulator, V34FrontEnd& front)
{
    const int32_t step = StepOf(demodulator);
    const auto span = static_cast<int>((demodulator.timingPhase + int64_t{step} * V34_BATCH_SAMPLES) >> TIME_SHIFT);
    if (front.consumed + span + TAPS + 1 > front.outputFill)
        return false;
    front.consumed += demodulator.timingPhase >> TIME_SHIFT;
    demodulator.timingPhase &= TIME_MASK;

    DspSlide(demodulator.samples, V34_BATCH_SAMPLES);
    const Samples batch = std::span{demodulator.samples}.last(V34_BATCH_SAMPLES);
    front.consumed += DspResamplePolyphase(std::span{front.output}.subspan(front.consumed), V34_INTERPOLATOR, TAPS, 14,
                                           step, demodulator.timingPhase, batch);
    CoreTrace(Trace::DEMODULATOR_INPUT, batch);
    DetectSignals(demodulator);
    return true;
}

int V34RxGetDrift(const V34Demodulator& demodulator)
{
    return static_cast<int>(demodulator.timingDrift * OFFSET_UNITS / V34_BATCH_SAMPLES / demodulator.nominalStep);
}

void V34RxSteerTiming(V34Demodulator& demodulator, int32_t lateness)
{
    const auto error = static_cast<int32_t>(int64_t{lateness} * SAMPLES_PER_SYMBOL * demodulator.nominalStep >> 16);
    if (demodulator.stages.phase != Stage::FROZEN)
        demodulator.timingPhase -= RoundShift(error, PHASE_SHIFTS[Raw(demodulator.stages.phase)]);
    if (demodulator.stages.frequency != Stage::FROZEN) {
        const int32_t limit = DriftOf(demodulator, MAX_CLOCK_OFFSET);
        const int32_t change = RoundShift(error, DRIFT_SHIFTS[Raw(demodulator.stages.frequency)]);
        demodulator.timingDrift = std::clamp(demodulator.timingDrift - change, -limit, limit);
        CoreTraceValues(Trace::CLOCK_OFFSET, V34RxGetDrift(demodulator));
    }
    CoreTraceValues(Trace::TIMING_LOOP, error, demodulator.timingPhase, demodulator.timingDrift);
}

uint32_t V34RxMeasureTiming(const V34Demodulator& demodulator, int sBarTiming)
{
    constexpr uint32_t HALF_SYMBOL_RATE = Bit(31) / SAMPLES_PER_SYMBOL;
    const int first = std::max(V34Demodulator::HISTORY - sBarTiming - EDGE_MARGIN - EDGE_WINDOW, 0);
    const uint32_t carrier = demodulator.carrierPerSymbol / SAMPLES_PER_SYMBOL;
    const auto phaseOf = [&](uint32_t perSample) {
        return DspAngleOfPacked(ToneIn(demodulator, first, EDGE_WINDOW, perSample));
    };
    return static_cast<uint32_t>(phaseOf(carrier + HALF_SYMBOL_RATE) - phaseOf(carrier - HALF_SYMBOL_RATE)) << 4;
}

void V34RxAlignTiming(V34Demodulator& demodulator, uint32_t delay)
{
    demodulator.timingPhase +=
        static_cast<int32_t>(int64_t{delay} * SAMPLES_PER_SYMBOL * demodulator.nominalStep >> 32);
}

void V34RxReferToFrontEnd(const V34Demodulator& demodulator, V34FrontEnd& front, ConstSamples error, int first,
                          int batchesSinceLast, Stage nearStage, Stage farStage)
{
    const int32_t step = StepOf(demodulator);
    const int64_t start = demodulator.timingPhase - int64_t{step} * (V34Demodulator::HISTORY - first);

    // The last pair of errors may add zeros beyond the last sum.
    std::array<int32_t, V34FrontEnd::MAX_REFERRED_SAMPLES + PAIR_SPAN - TAPS> sums{};
    const int64_t origin = start & TIME_MASK;
    const int values = Count(error);
#if defined(__SSE2__)
    // Each pair of neighbouring errors adds to the sums under its two rows, which overlap those of the next few
    // pairs. Taken SCATTER_STRIDE apart, the pairs in turn add to sums that lie apart, so that none has to wait for
    // the last one's to be stored. The two rows' taps, interleaved word by word, times the two errors are one
    // multiply-add.
    const auto load = [](const Sample* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto rowOf = [](int64_t time) {
        return static_cast<int>((time & TIME_MASK) >> RESAMPLER_PHASE_SHIFT) * PADDED_ROW + MAX_ROW_SHIFT;
    };
    for (int lead = 0; lead < SCATTER_STRIDE; lead += 2) {
        // The time of error i, and of the one after it, stepped along with i.
        for (int64_t i = lead, time = origin + step * i; i < values;
             i += SCATTER_STRIDE, time += int64_t{step} * SCATTER_STRIDE) {
            const int64_t next = time + step;
            const Sample second = i + 1 < values ? error[i + 1] : Sample{};
            const auto base = static_cast<int>(time >> TIME_SHIFT);
            const Sample* const rowA = &PADDED_INTERPOLATOR[rowOf(time)];
            const Sample* const rowB =
                &PADDED_INTERPOLATOR[rowOf(next) - (static_cast<int>(next >> TIME_SHIFT) - base)];
            const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(
                static_cast<uint16_t>(error[i]) | static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
            // Through a pointer of its own, the compiler sees that the taps are a run of adjacent sums.
            auto* const out = reinterpret_cast<__m128i*>(&sums[base]);
#pragma GCC unroll 4
            for (int k = 0; k < PAIR_SPAN; k += VECTOR_TAPS) {
                const __m128i a = load(rowA + k), b = load(rowB + k);
                __m128i* const sum = out + k / 4;
                _mm_storeu_si128(
                    sum, _mm_add_epi32(_mm_loadu_si128(sum), _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights)));
                _mm_storeu_si128(sum + 1, _mm_add_epi32(_mm_loadu_si128(sum + 1),
                                                        _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights)));
            }
        }
    }
#else
    for (int i = 0; i < values; ++i) {
        const int64_t time = origin + int64_t{step} * i;
        const Sample* const row = &V34_INTERPOLATOR[((time & TIME_MASK) >> RESAMPLER_PHASE_SHIFT) * TAPS];
        int32_t* const out = &sums[time >> TIME_SHIFT];
        for (int k = 0; k < TAPS; ++k)
            out[k] += error[i] * row[k];
    }
#endif
    const int count = values == 0 ? 0 : static_cast<int>((origin + int64_t{step} * (values - 1)) >> TIME_SHIFT) + TAPS;

    // Dividing by the gain, where the transpose would multiply, makes the step independent of the line's loss.
    const int64_t scale = (int64_t{1} << (32 - 14 + 8 + V34FrontEnd::REFERRED_SHIFT)) / std::max(front.gain, 1);
    std::array<Sample, V34FrontEnd::MAX_REFERRED_SAMPLES> residual;
    int i = 0;
#if defined(__SSE2__)
    // Four at a time: the unsigned 64-bit products of the sums with the scale, which is below 2^31, less the scale
    // in the upper half where a sum is negative.
    const __m128i scales = _mm_set1_epi32(static_cast<int32_t>(scale));
    const __m128i half = _mm_set1_epi64x(int64_t{1} << 31), upperHalves = _mm_set1_epi64x(int64_t{-1} << 32);
    for (; i + 4 <= count; i += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&sums[i]));
        const __m128i even = _mm_add_epi64(_mm_mul_epu32(four, scales), half);
        const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(four, 32), scales), half);
        const __m128i upper = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, upperHalves));
        const __m128i scaled = _mm_sub_epi32(upper, _mm_and_si128(_mm_srai_epi32(four, 31), scales));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&residual[i]), _mm_packs_epi32(scaled, scaled));
    }
#endif
    for (; i < count; ++i)
        residual[i] = Saturate16(static_cast<int32_t>((sums[i] * scale + Bit(31)) >> 32));

    const auto batchSamples = static_cast<int>(int64_t{step} * V34_BATCH_SAMPLES >> TIME_SHIFT);
    const int age = front.outputFill - front.consumed - static_cast<int>(start >> TIME_SHIFT);
    V34EcTrack(front, {std::span{residual}.first(count), age, batchSamples, batchSamples * batchesSinceLast}, nearStage,
               farStage);
}
