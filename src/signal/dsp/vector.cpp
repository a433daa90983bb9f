// Element-wise arithmetic.
#include "signal/dsp/vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/// The largest gain that DspScaleShift16 lets wrap.
constexpr int MAX_WRAPPING_GAIN = 5200;

/// out[i] = element(i), narrowed to the output's type.
template <typename T, typename Element>
void Generate(std::span<T> out, Element element)
{
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<T>(element(i));
}

template <typename T>
void RotateLeft(std::span<T> values, int places)
{
    const int count = Count(values);
    if (count > 0)
        std::rotate(values.begin(), values.begin() + (places % count + count) % count, values.end());
}

} // namespace

void DspAdd16(ConstSamples a, ConstSamples b, Samples out)
{
    Generate(out, [=](size_t i) { return a[i] + b[i]; });
}

void DspSub16(ConstSamples a, ConstSamples b, Samples out)
{
    Generate(out, [=](size_t i) { return a[i] - b[i]; });
}

void DspAdd32(ConstLongSamples a, ConstLongSamples b, LongSamples out)
{
    Generate(out, [=](size_t i) { return a[i] + b[i]; });
}

void DspSub32(ConstLongSamples a, ConstLongSamples b, LongSamples out)
{
    Generate(out, [=](size_t i) { return a[i] - b[i]; });
}

void DspSub32To16(ConstLongSamples a, ConstLongSamples b, Samples out)
{
    Generate(out, [=](size_t i) { return a[i] - b[i]; });
}

void DspRoundUpperHalves(ConstLongSamples x, Samples out)
{
    constexpr int HALF = 16;
    size_t i = 0;
#if defined(__SSE2__)
    // A 32-bit value shifted right by 16 fits 16 bits, so the saturating pack only narrows it.
    const __m128i rounding = _mm_set1_epi32(static_cast<int32_t>(Bit(HALF - 1)));
    for (; i + 8 <= out.size(); i += 8) {
        const auto* const from = reinterpret_cast<const __m128i*>(&x[i]);
        const __m128i low = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(from), rounding), HALF);
        const __m128i high = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(from + 1), rounding), HALF);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), _mm_packs_epi32(low, high));
    }
#endif
    for (; i < out.size(); ++i)
        out[i] = Wrap16(RoundShift(x[i], HALF));
}

void DspAddConst16(ConstSamples x, int constant, Samples out)
{
    Generate(out, [=](size_t i) { return x[i] + constant; });
}

void DspNegate16(ConstSamples x, Samples out)
{
    Generate(out, [=](size_t i) { return -x[i]; });
}

void DspStepTowardZero16(Samples values)
{
    Generate(values, [=](size_t i) { return values[i] - (values[i] > 0) + (values[i] < 0); });
}

void DspMulShift16(ConstSamples a, ConstSamples b, int shift, Samples out)
{
    Generate(out, [=](size_t i) { return (a[i] * b[i]) >> shift; });
}

void DspScaleShift16(ConstSamples x, int gain, int shift, Samples out)
{
    const int16_t factor = Wrap16(gain);
    if (factor <= MAX_WRAPPING_GAIN)
        return Generate(out, [=](size_t i) { return (x[i] * factor) >> shift; });

    Generate(out, [=](size_t i) {
        const Sample in = x[i];
        const Sample scaled = Wrap16((in * factor) >> shift);
        const Sample capped = ((in > 0) & (scaled < 0)) ? Sample{INT16_MAX} : scaled;
        return ((in < 0) & (scaled > 0)) ? Sample{-INT16_MAX} : capped;
    });
}

void DspScaleSaturate16(ConstSamples x, int32_t gain, int shift, bool rounding, Samples out)
{
    const int32_t half = rounding ? static_cast<int32_t>(Bit(shift) >> 1) : 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Eight at a time where the gain fits 16 bits: each product from its 16-bit halves, saturated as the sums are
    // packed.
    if (gain >= INT16_MIN && gain <= INT16_MAX) {
        const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(gain)), count = _mm_cvtsi32_si128(shift),
                      halves = _mm_set1_epi32(half);
        const auto shifted = [&](__m128i products) { return _mm_sra_epi32(_mm_add_epi32(products, halves), count); };
        for (; i + 8 <= out.size(); i += 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&x[i]));
            const __m128i low = _mm_mullo_epi16(eight, weight), high = _mm_mulhi_epi16(eight, weight);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(&out[i]),
                _mm_packs_epi32(shifted(_mm_unpacklo_epi16(low, high)), shifted(_mm_unpackhi_epi16(low, high))));
        }
    }
#endif
    for (; i < out.size(); ++i)
        out[i] = Saturate16((x[i] * gain + half) >> shift);
}

#if defined(__SSE2__)
namespace {

constexpr size_t INTERPOLATED_LANES = 8;

/// The weights of the low four outputs of eight and of the high four, as pairs (w, -w) of 16-bit halves.
struct WeightPairs {
    __m128i low, high;
};

/// Pairs each lane's weight, which must fit 16 bits with its negative, with that negative.
__m128i Paired(__m128i weights)
{
    return _mm_or_si128(_mm_and_si128(weights, _mm_set1_epi32(0xFFFF)),
                        _mm_slli_epi32(_mm_sub_epi32(_mm_setzero_si128(), weights), 16));
}

/// out[i] = a[i] + ((b[i] - a[i]) * w_i >> shift) for the first outputs, eight at a time with the pairs of weights
/// that next() gives: b * w - a * w is one multiply-add of the pair (b, a) with (w, -w), and only the low halves of
/// the sums are kept. Returns the outputs done.
template <typename Next>
size_t InterpolateByEight(ConstSamples a, ConstSamples b, int shift, Samples out, Next next)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto load = [](ConstSamples from, size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from.subspan(at, INTERPOLATED_LANES).data()));
    };
    const auto lowHalves = [](__m128i value) { return _mm_srai_epi32(_mm_slli_epi32(value, 16), 16); };
    size_t i = 0;
    for (; i + INTERPOLATED_LANES <= out.size(); i += INTERPOLATED_LANES) {
        const WeightPairs weights = next();
        const __m128i first = load(a, i), second = load(b, i);
        const __m128i low = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(second, first), weights.low), count);
        const __m128i high = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(second, first), weights.high), count);
        const __m128i steps = _mm_packs_epi32(lowHalves(low), lowHalves(high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.subspan(i, INTERPOLATED_LANES).data()),
                         _mm_add_epi16(first, steps));
    }
    return i;
}

/// Whether every weight round(phase >> 16) of a ramp of `count` steps fits 16 bits with its negative, and the phase
/// never wraps on the way.
bool RampFitsPairs(int32_t phase, int32_t step, size_t count)
{
    constexpr int64_t HALF = 0x8000;
    const int64_t last = phase + static_cast<int64_t>(count - 1) * step;
    return std::min<int64_t>(phase, last) + HALF >= -(int64_t{INT16_MAX} << 16) &&
           std::max<int64_t>(phase, last) + HALF <= INT32_MAX;
}

} // namespace
#endif

void DspInterpolate16(ConstSamples a, ConstSamples b, int weight, int shift, Samples out)
{
    const int16_t w = Wrap16(weight);
    size_t i = 0;
#if defined(__SSE2__)
    if (w != INT16_MIN) {
        const __m128i weights = Paired(_mm_set1_epi32(w));
        i = InterpolateByEight(a, b, shift, out, [=] { return WeightPairs{weights, weights}; });
    }
#endif
    for (; i < out.size(); ++i)
        out[i] = Wrap16(a[i] + ((b[i] * w - a[i] * w) >> shift));
}

int32_t DspInterpolateRamp16(ConstSamples a, ConstSamples b, int32_t phase, int32_t step, int shift, Samples out)
{
    size_t i = 0;
#if defined(__SSE2__)
    if (out.size() >= INTERPOLATED_LANES && RampFitsPairs(phase, step, out.size())) {
        const auto at = [=](uint32_t steps) {
            return static_cast<int32_t>(static_cast<uint32_t>(phase) + steps * static_cast<uint32_t>(step));
        };
        __m128i low = _mm_setr_epi32(at(0), at(1), at(2), at(3)), high = _mm_setr_epi32(at(4), at(5), at(6), at(7));
        const __m128i advance = _mm_set1_epi32(at(INTERPOLATED_LANES) - phase), half = _mm_set1_epi32(0x8000);
        i = InterpolateByEight(a, b, shift, out, [&] {
            const WeightPairs weights{Paired(_mm_srai_epi32(_mm_add_epi32(low, half), 16)),
                                      Paired(_mm_srai_epi32(_mm_add_epi32(high, half), 16))};
            low = _mm_add_epi32(low, advance);
            high = _mm_add_epi32(high, advance);
            return weights;
        });
        phase = at(static_cast<uint32_t>(i));
    }
#endif
    for (; i < out.size(); ++i, phase += step)
        out[i] = Wrap16(a[i] + (((b[i] - a[i]) * RoundShift(phase, 16)) >> shift));
    return phase;
}

void DspGather16(std::span<const uint16_t> index, ConstSamples table, Samples out)
{
    Generate(out, [=](size_t i) { return table[index[i]]; });
}

void DspLookupComplex8(std::span<const uint16_t> symbols, std::span<const int8_t> table, Points out)
{
    Generate(out, [=](size_t i) { return Complex16{table[2 * symbols[i]], table[2 * symbols[i] + 1]}; });
}

void DspComplexRealPart16(ConstPoints x, Samples out)
{
    Generate(out, [=](size_t i) { return x[i].re; });
}

void DspComplexMulQ14(ConstPoints a, ConstPoints b, Points out)
{
    Generate(out, [=](size_t i) {
        return Wrap16((a[i].re * b[i].re - a[i].im * b[i].im) >> 14, (a[i].re * b[i].im + a[i].im * b[i].re) >> 14);
    });
}

void DspComplexMulConjQ14(ConstPoints a, ConstPoints b, Points out)
{
    Generate(out, [=](size_t i) {
        return Wrap16((a[i].re * b[i].re + a[i].im * b[i].im) >> 14, (a[i].im * b[i].re - a[i].re * b[i].im) >> 14);
    });
}

void DspComplexScaleQ14(ConstSamples gains, ConstPoints x, Points out)
{
    Generate(out, [=](size_t i) { return Wrap16((x[i].re * gains[i]) >> 14, (x[i].im * gains[i]) >> 14); });
}

void DspRotateLeft8(Bytes values, int places)
{
    RotateLeft(values, places);
}

void DspRotateLeft16(Samples values, int places)
{
    RotateLeft(values, places);
}

std::span<char> DspCopyString(const char* from, std::span<char> to)
{
    for (; to.size() > 1 && *from; to = to.subspan(1))
        to[0] = *from++;
    if (!to.empty())
        to[0] = '\0';
    return to;
}

std::span<char> DspAppendString(const char* from, std::span<char> to)
{
    return DspCopyString(from, {std::ranges::find(to, '\0'), to.end()});
}
