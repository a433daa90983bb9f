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

void DspInterpolate16(ConstSamples a, ConstSamples b, int weight, int shift, Samples out)
{
    const int16_t w = Wrap16(weight);
    size_t i = 0;
#if defined(__SSE2__)
    // b * w - a * w is one multiply-add of the pair (b, a) with (w, -w); only the low halves of the sums are kept.
    if (w != INT16_MIN) {
        constexpr size_t LANES = 8;
        const __m128i weights = _mm_set1_epi32(
            static_cast<int32_t>(static_cast<uint16_t>(w) | static_cast<uint32_t>(static_cast<uint16_t>(-w)) << 16));
        const __m128i count = _mm_cvtsi32_si128(shift);
        const auto load = [](ConstSamples from, size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from.subspan(at, LANES).data()));
        };
        const auto lowHalves = [](__m128i value) { return _mm_srai_epi32(_mm_slli_epi32(value, 16), 16); };
        for (; i + LANES <= out.size(); i += LANES) {
            const __m128i first = load(a, i), second = load(b, i);
            const __m128i low = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(second, first), weights), count);
            const __m128i high = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(second, first), weights), count);
            const __m128i steps = _mm_packs_epi32(lowHalves(low), lowHalves(high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.subspan(i, LANES).data()), _mm_add_epi16(first, steps));
        }
    }
#endif
    for (; i < out.size(); ++i)
        out[i] = Wrap16(a[i] + ((b[i] * w - a[i] * w) >> shift));
}

int32_t DspInterpolateRamp16(ConstSamples a, ConstSamples b, int32_t phase, int32_t step, int shift, Samples out)
{
    for (size_t i = 0; i < out.size(); ++i, phase += step)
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
