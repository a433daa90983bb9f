// FIR and pole-zero filters, and the polyphase resampler.
#include "signal/dsp/filters.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/vector.h"

#include <array>
#include <type_traits>
#include <utility>

#include "signal/dsp/lanes.h"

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

/// round(sums >> shift) of four 32-bit lanes, each wrapped to 16 bits, in the low four 16-bit lanes: the low halves,
/// which the saturating pack leaves alone.
__m128i RoundedFour(__m128i sums, int shift)
{
    const __m128i half = _mm_set1_epi32(static_cast<int32_t>(Bit(shift) >> 1));
    const __m128i value = _mm_sra_epi32(_mm_add_epi32(sums, half), _mm_cvtsi32_si128(shift));
    const __m128i wrapped = _mm_srai_epi32(_mm_slli_epi32(value, 16), 16);
    return _mm_packs_epi32(wrapped, wrapped);
}

/// Calls f(0), f(1) and so on for each index, with no loop.
template <size_t... INDEX, typename F>
[[gnu::always_inline]] inline void Unrolled(std::index_sequence<INDEX...>, F f)
{
    (f(INDEX), ...);
}

/// The four sums over k below `taps` (a multiple of VECTOR_SAMPLES) of rows[j][k] * windows[j][k]: a multiply-add
/// pair of vectors for every eight taps of an output, and the four outputs' partial sums added across in one
/// transpose. The sums wrap as the plain ones do, since addition modulo 2^32 does not depend on its order.
template <typename TapCount>
[[gnu::always_inline]] inline __m128i FourDotProducts(const Rows& rows, const Rows& windows, TapCount taps)
{
    const auto load = [](const Sample* p, int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    const auto products = [&](size_t j, int k) { return _mm_madd_epi16(load(rows[j], k), load(windows[j], k)); };
    __m128i s0 = products(0, 0), s1 = products(1, 0), s2 = products(2, 0), s3 = products(3, 0);
    for (int k = VECTOR_SAMPLES; k < taps; k += VECTOR_SAMPLES) {
        MultiplyAddTo(s0, load(rows[0], k), load(windows[0], k));
        MultiplyAddTo(s1, load(rows[1], k), load(windows[1], k));
        MultiplyAddTo(s2, load(rows[2], k), load(windows[2], k));
        MultiplyAddTo(s3, load(rows[3], k), load(windows[3], k));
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
        MultiplyAddTo(a0, ak, x0);
        MultiplyAddTo(a1, ak, x1);
        MultiplyAddTo(a2, ak, x2);
        MultiplyAddTo(a3, ak, x3);
        MultiplyAddTo(b0, bk, x0);
        MultiplyAddTo(b1, bk, x1);
        MultiplyAddTo(b2, bk, x2);
        MultiplyAddTo(b3, bk, x3);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), SumAcross(a0, a1, a2, a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second), SumAcross(b0, b1, b2, b3));
}

/// Two 16-bit words as one 32-bit lane, the first in the low half.
int32_t PairOf(Sample first, Sample second)
{
    return static_cast<int32_t>(static_cast<uint16_t>(first) | static_cast<uint32_t>(static_cast<uint16_t>(second))
                                                                   << 16);
}

/// Eight outputs in two vectors, the taps of a short filter two at a time.
constexpr size_t PAIRED_OUTPUTS = 8;
/// Taps that CorrelatePairs takes at most; a longer filter pays little for the sums that Correlate adds across.
constexpr size_t PAIRED_TAPS = 64;

/// Correlate with a step of 1 for the first outputs, eight at a time, with no sum added across a vector: the inputs
/// that two successive taps meet lie one apart, so that interleaving a window with the same window a sample later
/// gives, for each of eight outputs, the two inputs of one multiply-add with the pair of taps. An odd last tap pairs
/// with a zero. Returns the outputs done.
template <typename Use>
size_t CorrelatePairs(ConstSamples x, ConstSamples taps, size_t count, Use use)
{
    if (taps.size() > PAIRED_TAPS || count < PAIRED_OUTPUTS)
        return 0;
    __m128i pairs[PAIRED_TAPS / 2];
    const size_t pairCount = (taps.size() + 1) / 2, fullPairs = taps.size() / 2;
    for (size_t k = 0; k < pairCount; ++k) {
        const Sample second = 2 * k + 1 < taps.size() ? taps[2 * k + 1] : Sample{0};
        pairs[k] = _mm_set1_epi32(PairOf(taps[2 * k], second));
    }
    const auto load = [&](size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.subspan(at, PAIRED_OUTPUTS).data()));
    };
    size_t i = 0;
    for (; i + PAIRED_OUTPUTS <= count; i += PAIRED_OUTPUTS) {
        __m128i low = _mm_setzero_si128(), high = low;
        const auto accumulate = [&](size_t k, __m128i a, __m128i b) {
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[k]));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[k]));
        };
        size_t k = 0;
        for (; k < fullPairs; ++k)
            accumulate(k, load(i + 2 * k), load(i + 2 * k + 1));
        if (k < pairCount) {
            const __m128i a = load(i + 2 * k);
            accumulate(k, a, a);
        }
        alignas(16) std::array<int32_t, PAIRED_OUTPUTS> sums;
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()) + 1, high);
        for (size_t j = 0; j < PAIRED_OUTPUTS; ++j)
            use(i + j, sums[j]);
    }
    return i;
}

/// The taps of a block of errors, for which CorrelateInLanes is unrolled: the block LMS updates of the PCM receiver
/// correlate 48 errors with each of many windows.
constexpr size_t LANE_TAPS = 48;

/// Correlate with a step of 1 for LANE_TAPS taps, each output in a lane of its own, so that no sum is added across a
/// vector: the windows of the even outputs of eight lie two inputs apart, so that one load of the input gives each of
/// four outputs the two inputs that meet a pair of taps, and so do those of the odd ones. Each pair of taps, copied to
/// every lane, meets each load in one multiply-add, three instructions to each with the loop unrolled. Sixteen outputs
/// are taken at a time: with only eight, the two sums' additions wait on one another, and the kernel took more time
/// than the one of four outputs with fewer instructions. Takes at least PAIRED_OUTPUTS outputs; returns the outputs
/// done.
template <typename Use>
size_t CorrelateInLanes(ConstSamples x, ConstSamples taps, size_t count, Use use)
{
    constexpr size_t PAIRS = LANE_TAPS / 2;
    const auto load = [](const Sample* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i pairs[PAIRS];
    for (size_t m = 0; m < PAIRS; ++m)
        pairs[m] = _mm_set1_epi32(PairOf(taps[2 * m], taps[2 * m + 1]));
    const auto finish = [&](size_t i, __m128i even, __m128i odd) {
        alignas(16) std::array<int32_t, PAIRED_OUTPUTS> sums;
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()), _mm_unpacklo_epi32(even, odd));
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()) + 1, _mm_unpackhi_epi32(even, odd));
        for (size_t j = 0; j < PAIRED_OUTPUTS; ++j)
            use(i + j, sums[j]);
    };
    size_t i = 0;
    for (; i + 2 * PAIRED_OUTPUTS <= count; i += 2 * PAIRED_OUTPUTS) {
        const Sample* window = x.subspan(i, 2 * PAIRED_OUTPUTS - 1 + LANE_TAPS).data();
        const Sample* next = window + PAIRED_OUTPUTS;
        __m128i even = _mm_madd_epi16(load(window), pairs[0]), odd = _mm_madd_epi16(load(window + 1), pairs[0]);
        __m128i evenNext = _mm_madd_epi16(load(next), pairs[0]), oddNext = _mm_madd_epi16(load(next + 1), pairs[0]);
        Unrolled(
            std::make_index_sequence<PAIRS - 1>{}, [&](size_t n) __attribute__((always_inline)) {
                const size_t m = n + 1;
                const __m128i pair = pairs[m];
                MultiplyAddTo(even, load(window + 2 * m), pair);
                MultiplyAddTo(odd, load(window + 2 * m + 1), pair);
                MultiplyAddTo(evenNext, load(next + 2 * m), pair);
                MultiplyAddTo(oddNext, load(next + 2 * m + 1), pair);
            });
        finish(i, even, odd);
        finish(i + PAIRED_OUTPUTS, evenNext, oddNext);
    }
    if (i + PAIRED_OUTPUTS <= count) {
        const Sample* window = x.subspan(i, PAIRED_OUTPUTS - 1 + LANE_TAPS).data();
        __m128i even = _mm_madd_epi16(load(window), pairs[0]), odd = _mm_madd_epi16(load(window + 1), pairs[0]);
        Unrolled(
            std::make_index_sequence<PAIRS - 1>{}, [&](size_t n) __attribute__((always_inline)) {
                const size_t m = n + 1;
                MultiplyAddTo(even, load(window + 2 * m), pairs[m]);
                MultiplyAddTo(odd, load(window + 2 * m + 1), pairs[m]);
            });
        finish(i, even, odd);
        i += PAIRED_OUTPUTS;
    }
    return i;
}

/// Taps from which a filter is worked out as dot products, not in pairs: past the interleaving that the pairs take, a
/// dot product spends one load of the input and one multiply-add on every eight taps. Its taps are taken two vectors
/// at a time, which fills the loop enough that the sums stay in their registers.
constexpr size_t DOT_PRODUCT_TAPS = 32;
constexpr size_t DOT_PRODUCT_BATCH = 2 * VECTOR_SAMPLES;

/// Correlate for taps in whole batches and perhaps half a batch more, four outputs at a time as dot products with their
/// windows, which share each load of the taps. `batches` is the count of whole ones, or a constant of a type of its
/// own for a loop that unrolls. Returns the outputs done.
template <typename Batches, typename Use, bool HALF_BATCH_MORE = false>
size_t CorrelateByFour(ConstSamples x, ConstSamples taps, Batches batches, size_t step, size_t count, Use use)
{
    const auto load = [](const Sample* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Adds the products of the eight taps at t and the eight at t + VECTOR_SAMPLES with a window at w.
    const auto multiplyAdd = [&](__m128i& sum, __m128i t, __m128i u, const Sample* w) {
        MultiplyAddTo(sum, t, load(w));
        MultiplyAddTo(sum, u, load(w + VECTOR_SAMPLES));
    };
    size_t i = 0;
    for (; i + OUTPUTS_AT_ONCE <= count; i += OUTPUTS_AT_ONCE) {
        const Sample* w0 = x.subspan(i * step, (OUTPUTS_AT_ONCE - 1) * step + taps.size()).data();
        const Sample *w1 = w0 + step, *w2 = w1 + step, *w3 = w2 + step;
        __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
        const auto batch = [&](size_t b) {
            const size_t k = b * DOT_PRODUCT_BATCH;
            const __m128i t = load(&taps[k]), u = load(&taps[k + VECTOR_SAMPLES]);
            multiplyAdd(s0, t, u, w0 + k);
            multiplyAdd(s1, t, u, w1 + k);
            multiplyAdd(s2, t, u, w2 + k);
            multiplyAdd(s3, t, u, w3 + k);
        };
        if constexpr (std::is_same_v<Batches, size_t>) {
            for (size_t b = 0; b < batches; ++b)
                batch(b);
        } else {
            Unrolled(std::make_index_sequence<Batches::value>{}, batch);
        }
        if constexpr (HALF_BATCH_MORE) {
            const size_t k = batches * DOT_PRODUCT_BATCH;
            const __m128i t = load(&taps[k]);
            MultiplyAddTo(s0, t, load(w0 + k));
            MultiplyAddTo(s1, t, load(w1 + k));
            MultiplyAddTo(s2, t, load(w2 + k));
            MultiplyAddTo(s3, t, load(w3 + k));
        }
        // A use that takes the four sums as a vector rounds and stores them in it.
        if constexpr (requires(__m128i sums) { use(i, sums); }) {
            use(i, SumAcross(s0, s1, s2, s3));
        } else {
            alignas(16) std::array<int32_t, OUTPUTS_AT_ONCE> sums;
            _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()), SumAcross(s0, s1, s2, s3));
            for (size_t j = 0; j < OUTPUTS_AT_ONCE; ++j)
                use(i + j, sums[j]);
        }
    }
    return i;
}

/// The same, unrolled for the FSK modem's transmit and receive filters.
template <typename Use>
size_t CorrelateByFour(ConstSamples x, ConstSamples taps, size_t step, size_t count, Use use)
{
    constexpr std::integral_constant<size_t, 2> TWO;
    constexpr std::integral_constant<size_t, 4> FOUR;
    const size_t batches = taps.size() / DOT_PRODUCT_BATCH;
    return batches == TWO    ? CorrelateByFour(x, taps, TWO, step, count, use)
           : batches == FOUR ? CorrelateByFour(x, taps, FOUR, step, count, use)
                             : CorrelateByFour(x, taps, batches, step, count, use);
}

/// DspFirFilterPair for rows in whole batches, four outputs at a time: each load of the input meets both rows, and
/// the rounded sums are wrapped to 16 bits four at a time. `batches` is as for CorrelateByFour. Returns the outputs
/// done.
template <typename Batches>
size_t FilterPairByFour(ConstSamples x, ConstSamples a, ConstSamples b, Batches batches, int shift, Samples ya,
                        Samples yb)
{
    const auto load = [](const Sample* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto rounded = [=](__m128i sums) { return RoundedFour(sums, shift); };
    const auto store = [](Samples y, size_t i, __m128i four) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y.subspan(i, OUTPUTS_AT_ONCE).data()), four);
    };
    size_t i = 0;
    for (; i + OUTPUTS_AT_ONCE <= ya.size(); i += OUTPUTS_AT_ONCE) {
        const Sample* window = x.subspan(i, OUTPUTS_AT_ONCE - 1 + a.size()).data();
        __m128i sa[OUTPUTS_AT_ONCE], sb[OUTPUTS_AT_ONCE];
        Unrolled(std::make_index_sequence<OUTPUTS_AT_ONCE>{}, [&](size_t j) { sa[j] = sb[j] = _mm_setzero_si128(); });
        // Inlined, so that the sums stay in their registers.
        const auto batch = [&](size_t n) __attribute__((always_inline))
        {
            const size_t k = n * DOT_PRODUCT_BATCH;
            const __m128i a0 = load(&a[k]), a1 = load(&a[k + VECTOR_SAMPLES]);
            const __m128i b0 = load(&b[k]), b1 = load(&b[k + VECTOR_SAMPLES]);
            Unrolled(
                std::make_index_sequence<OUTPUTS_AT_ONCE>{}, [&](size_t j) __attribute__((always_inline)) {
                    const __m128i w0 = load(window + j + k), w1 = load(window + j + k + VECTOR_SAMPLES);
                    MultiplyAddTo(sa[j], a0, w0);
                    MultiplyAddTo(sa[j], a1, w1);
                    MultiplyAddTo(sb[j], b0, w0);
                    MultiplyAddTo(sb[j], b1, w1);
                });
        };
        if constexpr (std::is_same_v<Batches, size_t>) {
            for (size_t n = 0; n < batches; ++n)
                batch(n);
        } else {
            Unrolled(std::make_index_sequence<Batches::value>{}, batch);
        }
        store(ya, i, rounded(SumAcross(sa[0], sa[1], sa[2], sa[3])));
        store(yb, i, rounded(SumAcross(sb[0], sb[1], sb[2], sb[3])));
    }
    return i;
}

/// The same, unrolled for the PCM interpolators' rows.
size_t FilterPairByFour(ConstSamples x, ConstSamples a, ConstSamples b, int shift, Samples ya, Samples yb)
{
    constexpr std::integral_constant<size_t, 2> TWO;
    constexpr std::integral_constant<size_t, 4> FOUR;
    const size_t batches = a.size() / DOT_PRODUCT_BATCH;
    return batches == TWO    ? FilterPairByFour(x, a, b, TWO, shift, ya, yb)
           : batches == FOUR ? FilterPairByFour(x, a, b, FOUR, shift, ya, yb)
                             : FilterPairByFour(x, a, b, batches, shift, ya, yb);
}
#endif

/// Calls use(i, sum over k of x[i * step + k] * taps[k]) for each i below count. Four outputs share each load of a tap.
template <typename Use>
void Correlate(ConstSamples x, ConstSamples taps, size_t step, size_t count, Use use)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Past the taps that CorrelatePairs takes, half a batch more is worth its own step: the 8000-Hz echo cancellers'.
    if (step == 1 && taps.size() == LANE_TAPS && count >= PAIRED_OUTPUTS)
        i = CorrelateInLanes(x, taps, count, use);
    else if (step == 1 && taps.size() > PAIRED_TAPS && taps.size() % DOT_PRODUCT_BATCH == VECTOR_SAMPLES)
        i = CorrelateByFour<size_t, Use, true>(x, taps, taps.size() / DOT_PRODUCT_BATCH, step, count, use);
    else if (taps.size() % DOT_PRODUCT_BATCH == 0 && (step > 1 || taps.size() >= DOT_PRODUCT_TAPS))
        i = CorrelateByFour(x, taps, step, count, use);
    else if (step == 1)
        i = CorrelatePairs(x, taps, count, use);
#endif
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

#if defined(__SSE2__)
constexpr size_t POINTS_PER_VECTOR = 4;

/// AddComplexCorrelation for taps that fill whole vectors, four outputs at a time, which share each load of the taps.
/// False, with nothing done, where a tap's imaginary part has no 16-bit negative.
bool AddComplexCorrelationByFour(ConstPoints x, ConstPoints taps, size_t step, std::span<Complex32> sums)
{
    constexpr size_t VECTORS = COMPLEX_TAP_BATCH / POINTS_PER_VECTOR;
    const auto load = [](const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); };
    // Each tap as (re, -im) and (im, re), which the points' (re, im) meet in the real and the imaginary part.
    __m128i conjugated[VECTORS], swapped[VECTORS];
    const __m128i imaginary = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000)), lowest = _mm_set1_epi16(INT16_MIN);
    const size_t vectors = taps.size() / POINTS_PER_VECTOR;
    __m128i unnegatable = _mm_setzero_si128();
    for (size_t k = 0; k < vectors; ++k) {
        const __m128i four = load(taps.subspan(k * POINTS_PER_VECTOR, POINTS_PER_VECTOR).data());
        unnegatable = _mm_or_si128(unnegatable, _mm_and_si128(_mm_cmpeq_epi16(four, lowest), imaginary));
        conjugated[k] = _mm_sub_epi16(_mm_xor_si128(four, imaginary), imaginary);
        swapped[k] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(four, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    }
    if (_mm_movemask_epi8(unnegatable) != 0)
        return false;

    const auto windowAt = [&](size_t i, size_t outputs) {
        return x.subspan(i * step, (outputs - 1) * step + taps.size()).data();
    };
    size_t i = 0;
    for (; i + POINTS_PER_VECTOR <= sums.size(); i += POINTS_PER_VECTOR) {
        const Complex16* first = windowAt(i, POINTS_PER_VECTOR);
        __m128i re[POINTS_PER_VECTOR], im[POINTS_PER_VECTOR];
#pragma GCC unroll 4
        for (size_t j = 0; j < POINTS_PER_VECTOR; ++j)
            re[j] = im[j] = _mm_setzero_si128();
        for (size_t k = 0; k < vectors; ++k) {
#pragma GCC unroll 4
            for (size_t j = 0; j < POINTS_PER_VECTOR; ++j) {
                const __m128i window = load(first + j * step + k * POINTS_PER_VECTOR);
                re[j] = _mm_add_epi32(re[j], _mm_madd_epi16(window, conjugated[k]));
                im[j] = _mm_add_epi32(im[j], _mm_madd_epi16(window, swapped[k]));
            }
        }
        const __m128i reSums = SumAcross(re[0], re[1], re[2], re[3]), imSums = SumAcross(im[0], im[1], im[2], im[3]);
        auto* at = reinterpret_cast<__m128i*>(sums.subspan(i, POINTS_PER_VECTOR).data());
        _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_unpacklo_epi32(reSums, imSums)));
        _mm_storeu_si128(at + 1, _mm_add_epi32(_mm_loadu_si128(at + 1), _mm_unpackhi_epi32(reSums, imSums)));
    }
    for (; i < sums.size(); ++i) {
        const Complex16* window = windowAt(i, 1);
        __m128i re = _mm_setzero_si128(), im = re;
        for (size_t k = 0; k < vectors; ++k) {
            const __m128i points = load(window + k * POINTS_PER_VECTOR);
            re = _mm_add_epi32(re, _mm_madd_epi16(points, conjugated[k]));
            im = _mm_add_epi32(im, _mm_madd_epi16(points, swapped[k]));
        }
        alignas(16) std::array<int32_t, POINTS_PER_VECTOR> both;
        _mm_store_si128(reinterpret_cast<__m128i*>(both.data()), SumAcross(re, im, re, im));
        sums[i] = {sums[i].re + both[0], sums[i].im + both[1]};
    }
    return true;
}

/// Symbols of a frame that the shapers below take at most, and samples of a symbol.
constexpr size_t SHAPED_SYMBOLS = BLOCK_SAMPLES;
constexpr size_t SHAPED_ROWS = 16;

/// Rounds four samples' shaped parts, and mixes them to the carrier in one multiply-add of the pairs (re, im) with
/// (cos, -sin), which is exact while they have 16 bits; four samples where one has more are left to mix(n, re, im).
template <typename Mix>
[[gnu::always_inline]] inline void MixFour(__m128i sumsRe, __m128i sumsIm, int shift, ConstSamples cos,
                                           ConstSamples sin, size_t n, Samples out, Mix mix)
{
    const __m128i half = _mm_set1_epi32(static_cast<int32_t>(Bit(shift) >> 1)), count = _mm_cvtsi32_si128(shift);
    const auto rounded = [&](__m128i sums) { return _mm_sra_epi32(_mm_add_epi32(sums, half), count); };
    const auto wrapped = [](__m128i value) { return _mm_srai_epi32(_mm_slli_epi32(value, 16), 16); };
    const __m128i shapedRe = rounded(sumsRe), shapedIm = rounded(sumsIm);
    const __m128i fits =
        _mm_and_si128(_mm_cmpeq_epi32(shapedRe, wrapped(shapedRe)), _mm_cmpeq_epi32(shapedIm, wrapped(shapedIm)));
    if (_mm_movemask_epi8(fits) != 0xFFFF) {
        alignas(16) std::array<int32_t, POINTS_PER_VECTOR> partsRe, partsIm;
        _mm_store_si128(reinterpret_cast<__m128i*>(partsRe.data()), shapedRe);
        _mm_store_si128(reinterpret_cast<__m128i*>(partsIm.data()), shapedIm);
        for (size_t j = 0; j < POINTS_PER_VECTOR; ++j)
            mix(n + j, partsRe[j], partsIm[j]);
        return;
    }
    // The low halves of (re, im) for each sample, against (cos, -sin); the carrier has no -32768 in Q14.
    const __m128i parts = _mm_or_si128(_mm_and_si128(shapedRe, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(shapedIm, 16));
    const auto four = [](ConstSamples table, size_t at) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table.subspan(at, POINTS_PER_VECTOR).data()));
    };
    const __m128i carrier = _mm_unpacklo_epi16(four(cos, n), _mm_sub_epi16(_mm_setzero_si128(), four(sin, n)));
    const __m128i mixed = wrapped(_mm_srai_epi32(_mm_madd_epi16(parts, carrier), 14));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.subspan(n, POINTS_PER_VECTOR).data()),
                     _mm_packs_epi32(mixed, mixed));
}

/// The shaping of ShapeAndMixByFour for a symbol of whole vectors of samples, from its padded rows and symbol lines:
/// the rows of four samples, transposed, give for each pair of taps a vector of the four samples' pairs, which meets
/// the pair of symbols it weighs, in every lane, in one multiply-add for each part. Returns the samples done.
template <typename RowTable, typename Line, typename Mix>
size_t ShapeBySymbol(const RowTable& rows, const Line& reLine, const Line& imLine, int symbolSamples, int shift,
                     ConstSamples cos, ConstSamples sin, Samples out, Mix mix)
{
    constexpr size_t PAIRS = MAX_SHAPED_TAPS / 2;
    const size_t vectors = symbolSamples / POINTS_PER_VECTOR, symbols = out.size() / symbolSamples;
    __m128i weights[SHAPED_ROWS / POINTS_PER_VECTOR][PAIRS];
    const auto* row = reinterpret_cast<const __m128i*>(rows.data());
    for (size_t v = 0; v < vectors; ++v, row += POINTS_PER_VECTOR) {
        const __m128i low = _mm_unpacklo_epi32(row[0], row[1]), high = _mm_unpackhi_epi32(row[0], row[1]);
        const __m128i lowNext = _mm_unpacklo_epi32(row[2], row[3]), highNext = _mm_unpackhi_epi32(row[2], row[3]);
        weights[v][0] = _mm_unpacklo_epi64(low, lowNext);
        weights[v][1] = _mm_unpackhi_epi64(low, lowNext);
        weights[v][2] = _mm_unpacklo_epi64(high, highNext);
        weights[v][3] = _mm_unpackhi_epi64(high, highNext);
    }
    for (size_t symbol = 0; symbol < symbols; ++symbol) {
        const auto windowOf = [&](const Line& line) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + symbol));
        };
        const __m128i windowRe = windowOf(reLine), windowIm = windowOf(imLine);
        const __m128i pairsRe[PAIRS] = {_mm_shuffle_epi32(windowRe, 0x00), _mm_shuffle_epi32(windowRe, 0x55),
                                        _mm_shuffle_epi32(windowRe, 0xAA), _mm_shuffle_epi32(windowRe, 0xFF)};
        const __m128i pairsIm[PAIRS] = {_mm_shuffle_epi32(windowIm, 0x00), _mm_shuffle_epi32(windowIm, 0x55),
                                        _mm_shuffle_epi32(windowIm, 0xAA), _mm_shuffle_epi32(windowIm, 0xFF)};
        for (size_t v = 0; v < vectors; ++v) {
            __m128i sumsRe = _mm_setzero_si128(), sumsIm = sumsRe;
#pragma GCC unroll 4
            for (size_t k = 0; k < PAIRS; ++k) {
                sumsRe = _mm_add_epi32(sumsRe, _mm_madd_epi16(weights[v][k], pairsRe[k]));
                sumsIm = _mm_add_epi32(sumsIm, _mm_madd_epi16(weights[v][k], pairsIm[k]));
            }
            MixFour(sumsRe, sumsIm, shift, cos, sin, symbol * symbolSamples + v * POINTS_PER_VECTOR, out, mix);
        }
    }
    return symbols * symbolSamples;
}

/// DspShapeAndMix four samples at a time: each row, padded to a vector with zeros, meets its window of eight symbols
/// in one multiply-add for each part, and the four samples' sums are added across in one transpose. Returns the
/// samples done.
template <typename Mix>
size_t ShapeAndMixByFour(ConstSamples re, ConstSamples im, ConstSamples pulse, int taps, int symbolSamples, int shift,
                         ConstSamples cos, ConstSamples sin, Samples out, Mix mix)
{
    constexpr size_t LANES = 8;
    const size_t symbols = (out.size() + symbolSamples - 1) / symbolSamples;
    if (taps > MAX_SHAPED_TAPS || symbolSamples > static_cast<int>(SHAPED_ROWS) || symbols > SHAPED_SYMBOLS)
        return 0;
    // Nothing is cleared whole, which would cost more than the rest of a frame's setting up: a row is loaded with the
    // taps of the next and those masked off, but for the last rows, which are padded one tap at a time.
    alignas(16) std::array<Sample, SHAPED_ROWS * LANES> rows;
    const __m128i ownTaps =
        _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(taps)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    auto* built = reinterpret_cast<__m128i*>(rows.data());
    for (int p = 0; p < symbolSamples; ++p, ++built) {
        if ((p + 1) * taps + static_cast<int>(LANES) - taps <= Count(pulse)) {
            const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&pulse[p * taps]));
            _mm_store_si128(built, _mm_and_si128(loaded, ownTaps));
        } else {
            for (int m = 0; m < static_cast<int>(LANES); ++m)
                rows[p * LANES + m] = m < taps ? pulse[p * taps + m] : Sample{0};
        }
    }
    // Windows may reach past the last symbol; their taps there are zero.
    std::array<Sample, SHAPED_SYMBOLS + LANES> reLine, imLine;
    const size_t history = symbols + taps - 1;
    std::copy_n(re.first(history).begin(), history, reLine.begin());
    std::copy_n(im.first(history).begin(), history, imLine.begin());
    std::fill_n(reLine.begin() + history, LANES - taps, Sample{0});
    std::fill_n(imLine.begin() + history, LANES - taps, Sample{0});

    const auto load = [](const Sample* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    if (symbolSamples % POINTS_PER_VECTOR == 0)
        return ShapeBySymbol(rows, reLine, imLine, symbolSamples, shift, cos, sin, out, mix);
    const auto* firstRow = reinterpret_cast<const __m128i*>(rows.data());
    const __m128i* row = firstRow;
    const __m128i* const pastLastRow = firstRow + symbolSamples;
    size_t symbol = 0, n = 0;
    for (; n + POINTS_PER_VECTOR <= out.size(); n += POINTS_PER_VECTOR) {
        __m128i sumsRe[POINTS_PER_VECTOR], sumsIm[POINTS_PER_VECTOR];
#pragma GCC unroll 4
        for (size_t j = 0; j < POINTS_PER_VECTOR; ++j) {
            sumsRe[j] = _mm_madd_epi16(*row, load(reLine.data() + symbol));
            sumsIm[j] = _mm_madd_epi16(*row, load(imLine.data() + symbol));
            if (++row == pastLastRow) {
                row = firstRow;
                ++symbol;
            }
        }
        MixFour(SumAcross(sumsRe[0], sumsRe[1], sumsRe[2], sumsRe[3]),
                SumAcross(sumsIm[0], sumsIm[1], sumsIm[2], sumsIm[3]), shift, cos, sin, n, out, mix);
    }
    return n;
}

#endif

/// A sound shows in the first eight samples nearly always, and then they answer alone. Past them, without an early
/// way out, which makes it a few vector instructions. The last eight are taken in one load that may overlap those
/// before, so that no loop of single samples follows.
bool IsSilent(ConstSamples x)
{
#if defined(__SSE2__)
    if (x.size() >= VECTOR_SAMPLES) {
        const auto load = [&](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&x[i])); };
        const auto silent = [](__m128i any) {
            return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
        };
        __m128i any = load(0);
        if (!silent(any))
            return false;
        any = _mm_or_si128(any, load(x.size() - VECTOR_SAMPLES));
        for (size_t i = VECTOR_SAMPLES; i + VECTOR_SAMPLES < x.size(); i += VECTOR_SAMPLES)
            any = _mm_or_si128(any, load(i));
        return silent(any);
    }
#endif
    Sample any = 0;
    for (const Sample sample : x)
        any |= sample;
    return any == 0;
}

/// The same in two dot products where every tap's imaginary part has a 16-bit negative, as it almost always has.
void AddComplexCorrelation(ConstPoints x, ConstPoints taps, size_t step, std::span<Complex32> sums)
{
#if defined(__SSE2__)
    if (taps.size() % POINTS_PER_VECTOR == 0 && AddComplexCorrelationByFour(x, taps, step, sums))
        return;
#endif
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
[[gnu::always_inline]] inline void ResampleFour(const Rows& rows, const Rows& windows, TapCount taps, int shift,
                                                Sample* out)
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

/// Fills y, each output from the row and the window that next(row, window) gives.
template <typename TapCount, typename Next>
[[gnu::always_inline]] inline void ResampleAlong(TapCount taps, int shift, Samples y, Next next)
{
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

#if defined(__SSE2__)
/// Eight outputs at a time through `lanes` from the row at `row` (in taps) and the input at `input`, which it moves on
/// as the walk would, while eight outputs remain and their windows lie within x. Returns the outputs done.
size_t ResampleEights(ConstSamples x, const ResamplerLanes& lanes, int shift, ptrdiff_t& row, ptrdiff_t& input,
                      Samples y)
{
    constexpr int TAPS = ResamplerLanes::TAPS, LANES = ResamplerLanes::LANES;
    /// The inputs from the first lane's window to the end of the last one's, as the lanes read them.
    constexpr ptrdiff_t REACH = 2 * ResamplerLanes::PAIRS + LANES - 1;
    const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    const __m128i half = _mm_set1_epi32(static_cast<int32_t>(Bit(shift) >> 1)), count = _mm_cvtsi32_si128(shift);
    // RoundShift, then Wrap16: the low halves, which the saturating pack then leaves alone.
    const auto rounded = [&](__m128i sums) {
        return _mm_srai_epi32(_mm_slli_epi32(_mm_sra_epi32(_mm_add_epi32(sums, half), count), 16), 16);
    };
    const int rows = static_cast<int>(lanes.filter.size()) / TAPS;
    // The walk in whole rows here, and the bounds of the loop once for the call.
    int place = static_cast<int>(row / TAPS);
    const ptrdiff_t lastFirst = static_cast<ptrdiff_t>(x.size()) - REACH;
    const size_t lastOutput = y.size() < LANES ? 0 : y.size() - LANES + 1;
    // A group whose first lane's window starts before x, as the first of a call may, reads a copy of x's first
    // inputs with zeros before them, which meet only zero taps: each lane's row starts within x. Without the copy the
    // first output would go alone, and the last seven of the call by the walk.
    constexpr ptrdiff_t FIRST = 4 * VECTOR_SAMPLES;
    static_assert(REACH <= FIRST);
    alignas(16) std::array<Sample, 2 * FIRST> firstInputs;
    size_t i = 0;
    while (i < lastOutput) {
        const ResamplerLanes::From& from = lanes.from[place];
        const ptrdiff_t first = input + from.offset;
        if (first > lastFirst)
            break;
        const Sample* window = nullptr;
        if (first >= 0) {
            window = &x[first];
        } else if (first >= -FIRST && x.size() >= FIRST) {
            auto* copy = reinterpret_cast<__m128i*>(firstInputs.data());
            for (ptrdiff_t k = 0; k < FIRST / VECTOR_SAMPLES; ++k) {
                _mm_store_si128(copy + k, _mm_setzero_si128());
                _mm_store_si128(copy + FIRST / VECTOR_SAMPLES + k, load(&x[k * VECTOR_SAMPLES]));
            }
            window = &firstInputs[FIRST + first];
        } else {
            // One output on its own, as the walk takes it.
            y[i++] = Wrap16(RoundShift(DotProduct(&lanes.filter[place * TAPS], &x[input], TAPS), shift));
            place += lanes.rowStep;
            input += lanes.wholeInputs;
            if (place >= rows) {
                place -= rows;
                ++input;
            }
            continue;
        }
        __m128i even = _mm_setzero_si128(), odd = even;
        const auto add = [&](size_t pair) {
            const auto* taps = reinterpret_cast<const __m128i*>(from.pairs[pair]);
            even = _mm_add_epi32(even, _mm_madd_epi16(load(window + 2 * pair), _mm_load_si128(taps)));
            odd = _mm_add_epi32(odd, _mm_madd_epi16(load(window + 2 * pair + 1), _mm_load_si128(taps + 1)));
        };
        Unrolled(std::make_index_sequence<ResamplerLanes::PAIRS>{}, add);
        // The even outputs' in the low half, the odd ones' in the high, and then in turn.
        const __m128i apart = _mm_packs_epi32(rounded(even), rounded(odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&y[i]), _mm_unpacklo_epi16(apart, _mm_srli_si128(apart, 8)));
        i += LANES;
        place = from.nextRow;
        input += from.inputs;
    }
    row = place * TAPS;
    return i;
}
#endif

/// `taps` is an integer, or a constant of a type of its own, with which the dot product needs no loop. With `lanes`
/// (of the same filter and step), steps of whole rows take eight outputs at a time from them.
template <typename TapCount>
int Resample(ConstSamples x, ConstSamples filter, TapCount taps, int shift, int32_t step, int32_t& phase, Samples y,
             const ResamplerLanes* lanes = nullptr)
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
        // than the step's whole inputs. Lanes hold the step in whole inputs and rows, which spares a division a call.
        const int32_t wholeInputs = lanes ? lanes->wholeInputs : step / perSample;
        const int32_t rest = lanes ? lanes->rowStep << RESAMPLER_PHASE_SHIFT : step % perSample;
        if (rest % Bit(RESAMPLER_PHASE_SHIFT) == 0) {
            // A step of whole rows, as between the fixed rates, keeps the position's fraction of a row: the walk is
            // one of rows, and passing the last row is passing to the next input.
            const int firstRow = RoundShift(position, RESAMPLER_PHASE_SHIFT);
            const int32_t fraction = position - (firstRow << RESAMPLER_PHASE_SHIFT);
            // Offsets as wide as a pointer, which the walk adds without widening each time.
            const ptrdiff_t rowStep = (rest >> RESAMPLER_PHASE_SHIFT) * taps, lastRow = (rows - 1) * taps,
                            wholeStep = wholeInputs;
            ptrdiff_t row = firstRow * taps, input = used;
            size_t done = 0;
#if defined(__SSE2__)
            if (lanes)
                done = ResampleEights(x, *lanes, shift, row, input, y);
#endif
            ResampleAlong(taps, shift, y.subspan(done), [&](const Sample*& rowTaps, const Sample*& window) {
                rowTaps = filter.subspan(row, taps).data();
                window = x.subspan(input, taps).data();
                row += rowStep;
                input += wholeStep;
                if (row > lastRow) {
                    row -= rows * taps;
                    ++input;
                }
            });
            used = static_cast<int>(input);
            position = (static_cast<int>(row / taps) << RESAMPLER_PHASE_SHIFT) + fraction;
        } else {
            ResampleAlong(taps, shift, y, [&](const Sample*& row, const Sample*& window) {
                row = filter.subspan(RoundShift(position, RESAMPLER_PHASE_SHIFT) * taps, taps).data();
                window = x.subspan(used, taps).data();
                position += rest;
                used += wholeInputs;
                if (position >= pastLastRow) {
                    position -= perSample;
                    ++used;
                }
            });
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
            // At -O2 only an explicit request unrolls a loop that counts down.
#pragma GCC unroll 8
            for (int k = poles - 1; k >= 0; --k)
                feedback += int64_t{a[k]} * w[-1 - k];
            *w = sample - static_cast<int32_t>(feedback >> q);

            int64_t sum = UnitLead ? half + (int64_t{*w} << q) : half;
#pragma GCC unroll 8
            for (int k = 0; k < zeros; ++k)
                sum += int64_t{b[k]} * w[-k - UnitLead];
            sample = static_cast<Sample>(sum >> q);
            ++w;
        }
        DspCopy(std::span{line}.subspan(batch.size(), state.size()), state);
        x = x.subspan(batch.size());
    }
}

/// y[i] = round(sum >> shift), wrapped to 16 bits, one output at a time or, from the vector kernels, four.
struct RoundedInto {
    Samples y;
    int shift;

    void operator()(size_t i, int32_t sum) const { y[i] = Wrap16(RoundShift(sum, shift)); }
#if defined(__SSE2__)
    void operator()(size_t i, __m128i sums) const
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y.subspan(i, OUTPUTS_AT_ONCE).data()), RoundedFour(sums, shift));
    }
#endif
};

} // namespace

void DspFirFilter(ConstSamples x, ConstSamples taps, int shift, Samples y)
{
    Correlate(x, taps, 1, y.size(), RoundedInto{y, shift});
}

void DspFirFilterPair(ConstSamples x, ConstSamples a, ConstSamples b, int shift, Samples ya, Samples yb)
{
    size_t i = 0;
#if defined(__SSE2__)
    if (a.size() % DOT_PRODUCT_BATCH == 0)
        i = FilterPairByFour(x, a, b, shift, ya, yb);
#endif
    if (i == ya.size())
        return;
    DspFirFilter(x.subspan(i), a, shift, ya.subspan(i));
    DspFirFilter(x.subspan(i), b, shift, yb.subspan(i));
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

namespace {

/// y[i] = sum >> shift, wrapped to 16 bits, one output at a time or, from the vector kernels, four.
struct ShiftedInto {
    Samples y;
    int shift;

    void operator()(size_t i, int32_t sum) const { y[i] = Wrap16(sum >> shift); }
#if defined(__SSE2__)
    void operator()(size_t i, __m128i sums) const
    {
        const __m128i value = _mm_sra_epi32(sums, _mm_cvtsi32_si128(shift));
        const __m128i wrapped = _mm_srai_epi32(_mm_slli_epi32(value, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y.subspan(i, OUTPUTS_AT_ONCE).data()),
                         _mm_packs_epi32(wrapped, wrapped));
    }
#endif
};

} // namespace

void DspFirDecimate(ConstSamples x, ConstSamples taps, int decimation, int shift, Samples y)
{
    Correlate(x, taps, decimation, y.size(), ShiftedInto{y, shift});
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

void DspShapeAndMix(ConstSamples re, ConstSamples im, ConstSamples pulse, int taps, int symbolSamples, int shift,
                    ConstSamples cos, ConstSamples sin, Samples out)
{
    const auto shaped = [&](ConstSamples part, size_t n) {
        const ConstSamples row = pulse.subspan(n % symbolSamples * taps, taps);
        const ConstSamples symbols = part.subspan(n / symbolSamples, taps);
        int32_t sum = 0;
        for (int m = 0; m < taps; ++m)
            sum += row[m] * symbols[m];
        return RoundShift(sum, shift);
    };
    const auto mix = [&](size_t n, int32_t sumRe, int32_t sumIm) {
        out[n] = Wrap16((sumRe * cos[n] - sumIm * sin[n]) >> 14);
    };
    size_t n = 0;
#if defined(__SSE2__)
    n = ShapeAndMixByFour(re, im, pulse, taps, symbolSamples, shift, cos, sin, out, mix);
#endif
    for (; n < out.size(); ++n)
        mix(n, shaped(re, n), shaped(im, n));
}

void DspDotProductsAt(std::span<const Sample* const> rows, std::span<const Sample* const> windows, int taps,
                      LongSamples y)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; taps % VECTOR_SAMPLES == 0 && i + OUTPUTS_AT_ONCE <= y.size(); i += OUTPUTS_AT_ONCE) {
        const auto four = [&](std::span<const Sample* const> pointers) {
            return Rows{pointers[i], pointers[i + 1], pointers[i + 2], pointers[i + 3]};
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y.subspan(i, OUTPUTS_AT_ONCE).data()),
                         FourDotProducts(four(rows), four(windows), taps));
    }
#endif
    for (; i < y.size(); ++i)
        y[i] = DotProduct(rows[i], windows[i], taps);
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

int DspResampleLanes(ConstSamples x, const ResamplerLanes& lanes, int shift, int32_t& phase, Samples y)
{
    constexpr std::integral_constant<int, ResamplerLanes::TAPS> TAPS;
    return Resample(x, lanes.filter, TAPS, shift, lanes.step, phase, y, &lanes);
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
