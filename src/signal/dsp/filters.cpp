// FIR and pole-zero filters, and the polyphase resampler.
#include "signal/dsp/filters.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/vector.h"

#include <array>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/// Taps are rearranged on the stack this many at a time, so that every inner loop is a plain dot product.
constexpr size_t TAP_BATCH = 128;
constexpr size_t COMPLEX_TAP_BATCH = 64;
/// Outputs whose 32-bit sums are gathered on the stack at a time.
constexpr size_t OUTPUT_BATCH = 48;

/// Outputs found at a time, each from its own window: the resampler's, each with its own row of the filter too, and
/// those of DspCorrelatePair.
constexpr size_t OUTPUTS_AT_ONCE = 4;
using Rows = std::array<const Sample*, OUTPUTS_AT_ONCE>;

#if defined(__SSE2__)
constexpr int VECTOR_SAMPLES = 8;

/// The four sums of the lanes of s0, s1, s2 and s3, in that order.
__m128i SumAcross(__m128i s0, __m128i s1, __m128i s2, __m128i s3)
{
    const __m128i low = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
    const __m128i high = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
    return _mm_add_epi32(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
}

/// The four sums over k below `taps` (a multiple of VECTOR_SAMPLES) of rows[j][k] * windows[j][k]: a multiply-add
/// pair of vectors for every eight taps of an output, and the four outputs' partial sums added across in one
/// transpose. The sums wrap as the plain ones do, since addition modulo 2^32 does not depend on its order.
template <typename TapCount>
__m128i FourDotProducts(const Rows& rows, const Rows& windows, TapCount taps)
{
    const auto load = [](const Sample* p, int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    for (int k = 0; k < taps; k += VECTOR_SAMPLES) {
        s0 = _mm_add_epi32(s0, _mm_madd_epi16(load(rows[0], k), load(windows[0], k)));
        s1 = _mm_add_epi32(s1, _mm_madd_epi16(load(rows[1], k), load(windows[1], k)));
        s2 = _mm_add_epi32(s2, _mm_madd_epi16(load(rows[2], k), load(windows[2], k)));
        s3 = _mm_add_epi32(s3, _mm_madd_epi16(load(rows[3], k), load(windows[3], k)));
    }
    return SumAcross(s0, s1, s2, s3);
}

/// The same for two rows of taps that share four windows `step` apart, into first and second.
void FourDotProductPairs(const Sample* a, const Sample* b, const Sample* window, size_t step, int taps, int32_t* first,
                         int32_t* second)
{
    const auto load = [](const Sample* p, int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    for (int k = 0; k < taps; k += VECTOR_SAMPLES) {
        const __m128i ak = load(a, k), bk = load(b, k);
        const __m128i x0 = load(window, k), x1 = load(window + step, k), x2 = load(window + 2 * step, k),
                      x3 = load(window + 3 * step, k);
        a0 = _mm_add_epi32(a0, _mm_madd_epi16(ak, x0));
        a1 = _mm_add_epi32(a1, _mm_madd_epi16(ak, x1));
        a2 = _mm_add_epi32(a2, _mm_madd_epi16(ak, x2));
        a3 = _mm_add_epi32(a3, _mm_madd_epi16(ak, x3));
        b0 = _mm_add_epi32(b0, _mm_madd_epi16(bk, x0));
        b1 = _mm_add_epi32(b1, _mm_madd_epi16(bk, x1));
        b2 = _mm_add_epi32(b2, _mm_madd_epi16(bk, x2));
        b3 = _mm_add_epi32(b3, _mm_madd_epi16(bk, x3));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), SumAcross(a0, a1, a2, a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second), SumAcross(b0, b1, b2, b3));
}
#endif

/// Calls use(i, sum over k of x[i * step + k] * taps[k]) for each i below count. Four outputs share each load of a tap.
template <typename Use>
void Correlate(ConstSamples x, ConstSamples taps, size_t step, size_t count, Use use)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const Sample* window = x.subspan(i * step, 3 * step + taps.size()).data();
        int32_t sum0 = 0, sum1 = 0, sum2 = 0, sum3 = 0;
        for (size_t k = 0; k < taps.size(); ++k) {
            sum0 += window[k] * taps[k];
            sum1 += window[k + step] * taps[k];
            sum2 += window[k + 2 * step] * taps[k];
            sum3 += window[k + 3 * step] * taps[k];
        }
        use(i, sum0);
        use(i + 1, sum1);
        use(i + 2, sum2);
        use(i + 3, sum3);
    }
    for (; i < count; ++i)
        use(i, DspDotProduct16(taps, x.subspan(i * step)));
}

/// sums[i] += sum over k below tapCount of x[i * step + k] * tap(k).
template <typename Tap>
void AddCorrelation(ConstSamples x, size_t tapCount, Tap tap, size_t step, LongSamples sums)
{
    std::array<Sample, TAP_BATCH> taps;
    for (size_t first = 0; first < tapCount; first += TAP_BATCH) {
        const size_t count = std::min(TAP_BATCH, tapCount - first);
        for (size_t k = 0; k < count; ++k)
            taps[k] = tap(first + k);
        Correlate(x.subspan(first), {taps.data(), count}, step, sums.size(),
                  [=](size_t i, int32_t sum) { sums[i] += sum; });
    }
}

/// The same for points and at most COMPLEX_TAP_BATCH taps, as dot products with x as it lies in memory. The real part
/// is a difference of two, since not every tap has a 16-bit negative.
void AddComplexCorrelationByThree(ConstPoints x, ConstPoints taps, size_t step, std::span<Complex32> sums)
{
    std::array<Sample, 2 * COMPLEX_TAP_BATCH> reOnly, imOnly, swapped;
    for (size_t k = 0; k < taps.size(); ++k) {
        reOnly[2 * k] = swapped[2 * k + 1] = taps[k].re;
        imOnly[2 * k + 1] = swapped[2 * k] = taps[k].im;
        reOnly[2 * k + 1] = imOnly[2 * k] = 0;
    }
    for (size_t i = 0; i < sums.size(); ++i) {
        const ConstSamples window = ConstInterleaved(x.subspan(i * step, taps.size()));
        int32_t reRe = 0, imIm = 0, crossed = 0;
        for (size_t k = 0; k < window.size(); ++k) {
            reRe += window[k] * reOnly[k];
            imIm += window[k] * imOnly[k];
            crossed += window[k] * swapped[k];
        }
        sums[i] = {sums[i].re + reRe - imIm, sums[i].im + crossed};
    }
}

/// Without an early way out, which makes it a few vector instructions.
bool IsSilent(ConstSamples x)
{
    Sample any = 0;
    for (const Sample sample : x)
        any |= sample;
    return any == 0;
}

/// The same in two dot products where every tap's imaginary part has a 16-bit negative, as it almost always has.
void AddComplexCorrelation(ConstPoints x, ConstPoints taps, size_t step, std::span<Complex32> sums)
{
    if (std::ranges::any_of(taps, [](Complex16 tap) { return tap.im == INT16_MIN; }))
        return AddComplexCorrelationByThree(x, taps, step, sums);
    std::array<Sample, 2 * COMPLEX_TAP_BATCH> conjugated, swapped;
    for (size_t k = 0; k < taps.size(); ++k) {
        conjugated[2 * k] = swapped[2 * k + 1] = taps[k].re;
        conjugated[2 * k + 1] = static_cast<Sample>(-taps[k].im);
        swapped[2 * k] = taps[k].im;
    }
    for (size_t i = 0; i < sums.size(); ++i) {
        const ConstSamples window = ConstInterleaved(x.subspan(i * step, taps.size()));
        int32_t re = 0, im = 0;
        for (size_t k = 0; k < window.size(); ++k) {
            re += window[k] * conjugated[k];
            im += window[k] * swapped[k];
        }
        sums[i] = {sums[i].re + re, sums[i].im + im};
    }
}

constexpr int SIXTEEN_TAPS = 16;
/// The V.34 demodulator's interpolator.
constexpr int TWENTY_FOUR_TAPS = 24;

template <typename TapCount>
int32_t DotProduct(const Sample* a, const Sample* b, TapCount taps)
{
    int32_t sum = 0;
    for (int k = 0; k < taps; ++k)
        sum += a[k] * b[k];
    return sum;
}

template <typename TapCount>
void ResampleFour(const Rows& rows, const Rows& windows, TapCount taps, int shift, Sample* out)
{
#if defined(__SSE2__)
    if constexpr (!std::is_same_v<TapCount, int>) {
        static_assert(TapCount::value % VECTOR_SAMPLES == 0);
        const __m128i total = FourDotProducts(rows, windows, taps);
        // RoundShift, then Wrap16: the low halves, which the saturating pack then leaves alone.
        const __m128i shifted = _mm_sra_epi32(
            _mm_add_epi32(total, _mm_set1_epi32(static_cast<int32_t>(Bit(shift) >> 1))), _mm_cvtsi32_si128(shift));
        const __m128i wrapped = _mm_srai_epi32(_mm_slli_epi32(shifted, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(wrapped, wrapped));
        return;
    }
#endif
    for (size_t j = 0; j < OUTPUTS_AT_ONCE; ++j)
        out[j] = Wrap16(RoundShift(DotProduct(rows[j], windows[j], taps), shift));
}

/// `taps` is an integer, or a constant of a type of its own, with which the dot product needs no loop.
template <typename TapCount>
int Resample(ConstSamples x, ConstSamples filter, TapCount taps, int shift, int32_t step, int32_t& phase, Samples y)
{
    const int rows = Count(filter) / taps;
    const int32_t perSample = rows << RESAMPLER_PHASE_SHIFT;
    int32_t position = phase;
    int used = 0;
    if (IsSilent(x)) {
        // No filter, and no walk through its rows: a receiver's transmitter is silent for a whole page.
        DspZero(y);
        const int64_t end = position + int64_t{step} * Count(y);
        used = static_cast<int>(end / perSample);
        position = static_cast<int32_t>(end - int64_t{used} * perSample);
    } else {
        // The position rounds to a row past the last one from here, and then means the first row of the next input.
        const int32_t pastLastRow = perSample - static_cast<int32_t>(Bit(RESAMPLER_PHASE_SHIFT) >> 1);
        for (; position >= pastLastRow; position -= perSample)
            ++used;
        // Now less than a sample before pastLastRow, so that each step leaves it there with at most one input more
        // than the step's whole inputs.
        const int32_t wholeInputs = step / perSample, rest = step % perSample;
        const auto next = [&](const Sample*& row, const Sample*& window) {
            row = filter.subspan(RoundShift(position, RESAMPLER_PHASE_SHIFT) * taps, taps).data();
            window = x.subspan(used, taps).data();
            position += rest;
            used += wholeInputs;
            if (position >= pastLastRow) {
                position -= perSample;
                ++used;
            }
        };
        size_t i = 0;
        for (; i + OUTPUTS_AT_ONCE <= y.size(); i += OUTPUTS_AT_ONCE) {
            const Sample *row0, *row1, *row2, *row3, *window0, *window1, *window2, *window3;
            next(row0, window0);
            next(row1, window1);
            next(row2, window2);
            next(row3, window3);
            ResampleFour({row0, row1, row2, row3}, {window0, window1, window2, window3}, taps, shift,
                         y.subspan(i, OUTPUTS_AT_ONCE).data());
        }
        for (; i < y.size(); ++i) {
            const Sample *row = nullptr, *window = nullptr;
            next(row, window);
            y[i] = Wrap16(RoundShift(DotProduct(row, window, taps), shift));
        }
    }
    for (; position >= perSample; position -= perSample)
        ++used;
    for (; position < 0; position += perSample)
        --used;
    phase = position;
    return used;
}

/// The orders are constants where they are given, so that the loops over the coefficients unroll.
template <bool UnitLead, int Zeros = 0, int Poles = 0>
void FilterPoleZero(ConstSamples b, ConstSamples a, int q, LongSamples state, Samples x)
{
    const int zeros = Zeros > 0 ? Zeros : Count(b);
    const int poles = Poles > 0 ? Poles : Count(a);
    const int64_t half = Bit(q) >> 1;
    std::array<int32_t, MAX_IIR_ORDER + OUTPUT_BATCH> line;
    while (!x.empty()) {
        const Samples batch = x.first(std::min(x.size(), OUTPUT_BATCH));
        int32_t* w = DspCopy(state, line).data();
        for (Sample& sample : batch) {
            // Oldest first, so that only the last product waits for the previous sample.
            int64_t feedback = half;
            for (int k = poles - 1; k >= 0; --k)
                feedback += int64_t{a[k]} * w[-1 - k];
            *w = sample - static_cast<int32_t>(feedback >> q);

            int64_t sum = UnitLead ? half + (int64_t{*w} << q) : half;
            for (int k = 0; k < zeros; ++k)
                sum += int64_t{b[k]} * w[-k - UnitLead];
            sample = static_cast<Sample>(sum >> q);
            ++w;
        }
        DspCopy(std::span{line}.subspan(batch.size(), state.size()), state);
        x = x.subspan(batch.size());
    }
}

} // namespace

void DspFirFilter(ConstSamples x, ConstSamples taps, int shift, Samples y)
{
    Correlate(x, taps, 1, y.size(), [=](size_t i, int32_t sum) { y[i] = Wrap16(RoundShift(sum, shift)); });
}

void DspFirFilterSaturating(ConstSamples x, ConstSamples taps, int shift, Samples y)
{
    Correlate(x, taps, 1, y.size(), [=](size_t i, int32_t sum) { y[i] = Saturate16(RoundShift(sum, shift)); });
}

void DspFirDecim2Accumulate(ConstSamples x, ConstSamples taps, int shift, Samples y)
{
    Correlate(x, taps, 1, y.size(), [=](size_t i, int32_t sum) { y[i] = Wrap16(y[i] + RoundShift(sum, shift)); });
}

void DspFirAccumulate32(ConstSamples x, ConstSamples taps, int shift, LongSamples y)
{
    Correlate(x, taps, 1, y.size(), [=](size_t i, int32_t sum) { y[i] += RoundShift(sum, shift); });
}

void DspCorrelatePair(ConstSamples x, ConstSamples a, ConstSamples b, int step, LongSamples first, LongSamples second)
{
    const size_t count = first.size(), taps = a.size();
    size_t j = 0;
#if defined(__SSE2__)
    // The taps beyond the last whole vector are added one at a time.
    const size_t vectorTaps = taps / VECTOR_SAMPLES * VECTOR_SAMPLES;
    for (; vectorTaps > 0 && j + OUTPUTS_AT_ONCE <= count; j += OUTPUTS_AT_ONCE) {
        const Sample* window = x.subspan(j * step, (OUTPUTS_AT_ONCE - 1) * step + taps).data();
        FourDotProductPairs(a.data(), b.data(), window, step, static_cast<int>(vectorTaps), &first[j], &second[j]);
        for (size_t k = vectorTaps; k < taps; ++k) {
            for (size_t i = 0; i < OUTPUTS_AT_ONCE; ++i) {
                first[j + i] += window[i * step + k] * a[k];
                second[j + i] += window[i * step + k] * b[k];
            }
        }
    }
#endif
    for (; j < count; ++j) {
        const ConstSamples window = x.subspan(j * step, taps);
        first[j] = DspDotProduct16(window, a);
        second[j] = DspDotProduct16(window, b);
    }
}

void DspFirQ16Taps(ConstSamples x, ConstLongSamples taps, int shift, LongSamples y)
{
    if (y.empty())
        return;
    DspZero(y);
    AddCorrelation(
        x, taps.size(), [=](size_t k) { return Wrap16(RoundShift(taps[k], 16)); }, 1, y);
    for (int32_t& sum : y)
        sum = RoundShift(sum, shift);
}

void DspFirDecimate(ConstSamples x, ConstSamples taps, int decimation, int shift, Samples y)
{
    Correlate(x, taps, decimation, y.size(), [=](size_t i, int32_t sum) { y[i] = Wrap16(sum >> shift); });
}

void DspComplexFirDecimate(ConstPoints x, ConstSamples taps, int decimation, int stride, int shift, Points y)
{
    for (size_t from = 0, to = 0; to < y.size(); from += decimation, to += stride) {
        const Complex32 sum = DspDotRealComplex16(taps, x.subspan(from), shift);
        y[to] = Wrap16(sum.re, sum.im);
    }
}

void DspComplexFirDecimateComplexTaps(ConstPoints x, ConstPoints taps, int decimation, int shift, Points y)
{
    const int32_t start = static_cast<int32_t>(Bit(shift) >> 1) - 1;
    for (size_t first = 0; first < y.size(); first += OUTPUT_BATCH) {
        const Points out = y.subspan(first, std::min(OUTPUT_BATCH, y.size() - first));
        std::array<Complex32, OUTPUT_BATCH> sums;
        std::fill_n(sums.begin(), out.size(), Complex32{start, start});
        for (size_t tap = 0; tap < taps.size(); tap += COMPLEX_TAP_BATCH)
            AddComplexCorrelation(x.subspan(first * decimation + tap),
                                  taps.subspan(tap, std::min(COMPLEX_TAP_BATCH, taps.size() - tap)), decimation,
                                  {sums.data(), out.size()});
        for (size_t j = 0; j < out.size(); ++j)
            out[j] = Wrap16(sums[j].re >> shift, sums[j].im >> shift);
    }
}

void DspFirRealToComplex(ConstSamples x, ConstPoints taps, int decimation, int shift, Points y)
{
    for (size_t first = 0; first < y.size(); first += OUTPUT_BATCH) {
        const size_t count = std::min(OUTPUT_BATCH, y.size() - first);
        const ConstSamples input = x.subspan(first * decimation);
        std::array<int32_t, OUTPUT_BATCH> re{}, im{};
        AddCorrelation(input, taps.size(), [=](size_t k) { return taps[k].re; }, decimation, {re.data(), count});
        AddCorrelation(input, taps.size(), [=](size_t k) { return taps[k].im; }, decimation, {im.data(), count});
        for (size_t j = 0; j < count; ++j)
            y[first + j] = Wrap16(RoundShift(re[j], shift), RoundShift(im[j], shift));
    }
}

void DspIirFilter(ConstSamples b, ConstSamples a, int q, LongSamples state, Samples x)
{
    FilterPoleZero<false>(b, a, q, state, x);
}

void DspIirFilterUnitLead(ConstSamples b, ConstSamples a, int q, LongSamples state, Samples x)
{
    // The orders of the PCM receiver's re-integration and of the line-current filter.
    if (b.size() == 2 && a.size() == 4)
        return FilterPoleZero<true, 2, 4>(b, a, q, state, x);
    if (b.size() == 4 && a.size() == 4)
        return FilterPoleZero<true, 4, 4>(b, a, q, state, x);
    FilterPoleZero<true>(b, a, q, state, x);
}

int DspResamplePolyphase(ConstSamples x, ConstSamples filter, int taps, int shift, int32_t step, int32_t& phase,
                         Samples y)
{
    constexpr std::integral_constant<int, SIXTEEN_TAPS> USUAL_TAPS;
    constexpr std::integral_constant<int, TWENTY_FOUR_TAPS> LONG_TAPS;
    return taps == USUAL_TAPS  ? Resample(x, filter, USUAL_TAPS, shift, step, phase, y)
           : taps == LONG_TAPS ? Resample(x, filter, LONG_TAPS, shift, step, phase, y)
                               : Resample(x, filter, taps, shift, step, phase, y);
}
