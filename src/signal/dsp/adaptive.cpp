// Tap updates and the band-edge timing detector.
#include "signal/dsp/adaptive.h"

#include "signal/dsp/vector.h"

#include <algorithm>
#include <array>

#include "signal/dsp/lanes.h"

namespace {

/// Taps updated at a time. The inner loops run along the taps, which are many, and not along the few errors.
constexpr size_t TAP_BATCH = 64;

constexpr int32_t MIN_PEAK_TAP = 0x20000;
constexpr int DEFAULT_RHO = 2048;
/// The resonators' poles lie at a radius of 1 - 2^-5.
constexpr int EDGE_SHIFT = 5;

/// taps[j] += round(sum over k of term(j, k) >> shift).
template <typename Term>
void AddGradient(size_t errorCount, Term term, int shift, Points taps)
{
    std::array<int32_t, TAP_BATCH> re, im;
    for (size_t first = 0; first < taps.size(); first += TAP_BATCH) {
        const Points batch = taps.subspan(first, std::min(TAP_BATCH, taps.size() - first));
        std::fill_n(re.begin(), batch.size(), Bit(shift) >> 1);
        std::fill_n(im.begin(), batch.size(), Bit(shift) >> 1);
        for (size_t k = 0; k < errorCount; ++k) {
            for (size_t j = 0; j < batch.size(); ++j) {
                const Complex32 product = term(first + j, k);
                re[j] += product.re;
                im[j] += product.im;
            }
        }
        for (size_t j = 0; j < batch.size(); ++j)
            batch[j] = Wrap16(batch[j].re + (re[j] >> shift), batch[j].im + (im[j] >> shift));
    }
}

#if defined(__SSE2__)
constexpr size_t POINTS_PER_VECTOR = 4;
/// Errors that LmsUpdatePairs takes at most.
constexpr size_t PAIRED_ERRORS = 64;

/// Two 16-bit words as one 32-bit lane, the first in the low half.
int32_t Pair(int16_t first, int16_t second)
{
    return static_cast<int32_t>(static_cast<uint16_t>(first) | static_cast<uint32_t>(static_cast<uint16_t>(second))
                                                                   << 16);
}

/// Adds each 32-bit sum of `re` and `im`, shifted down by `shift`, to one of four taps, both parts wrapping to 16
/// bits: the low halves of the shifted sums, paired, are the steps as the taps lie in memory.
void AddShiftedSums(__m128i re, __m128i im, int shift, Points taps)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i low = _mm_and_si128(_mm_sra_epi32(re, count), _mm_set1_epi32(0xFFFF));
    const __m128i high = _mm_slli_epi32(_mm_sra_epi32(im, count), 16);
    auto* at = reinterpret_cast<__m128i*>(taps.first(POINTS_PER_VECTOR).data());
    _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), _mm_or_si128(low, high)));
}

/// Errors that CorrelateAddPairs takes at most, each already in every lane of its two vectors.
constexpr size_t CORRELATED_ERRORS = 32;

/// DspComplexCorrelateAdd with each product pair of a term in one multiply-add of the points as they lie in memory:
/// (in.re, in.im) times (error.re, error.im) is the real part, times (error.im, -error.re) the imaginary. None of
/// the errors may have a real part of -32768, whose negative has no 16 bits. Four taps' sums stay in registers while
/// the errors pass.
void CorrelateAddPairs(ConstPoints x, ConstPoints errors, int stride, int shift, Points taps)
{
    __m128i forRe[CORRELATED_ERRORS], forIm[CORRELATED_ERRORS];
    for (size_t k = 0; k < errors.size(); ++k) {
        forRe[k] = _mm_set1_epi32(Pair(errors[k].re, errors[k].im));
        forIm[k] = _mm_set1_epi32(Pair(errors[k].im, static_cast<int16_t>(-errors[k].re)));
    }
    const auto half = static_cast<int32_t>(Bit(shift) >> 1);
    const auto load = [&](size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.subspan(at, POINTS_PER_VECTOR).data()));
    };
    size_t j = 0;
    // Eight taps at a time where there are, which halves the loop's own work, then four.
    for (; j + 2 * POINTS_PER_VECTOR <= taps.size(); j += 2 * POINTS_PER_VECTOR) {
        __m128i firstRe = _mm_set1_epi32(half), firstIm = firstRe, secondRe = firstRe, secondIm = firstRe;
        for (size_t k = 0; k < errors.size(); ++k) {
            const __m128i first = load(j + k * stride), second = load(j + POINTS_PER_VECTOR + k * stride);
            firstRe = _mm_add_epi32(firstRe, _mm_madd_epi16(first, forRe[k]));
            firstIm = _mm_add_epi32(firstIm, _mm_madd_epi16(first, forIm[k]));
            secondRe = _mm_add_epi32(secondRe, _mm_madd_epi16(second, forRe[k]));
            secondIm = _mm_add_epi32(secondIm, _mm_madd_epi16(second, forIm[k]));
        }
        AddShiftedSums(firstRe, firstIm, shift, taps.subspan(j));
        AddShiftedSums(secondRe, secondIm, shift, taps.subspan(j + POINTS_PER_VECTOR));
    }
    for (; j + POINTS_PER_VECTOR <= taps.size(); j += POINTS_PER_VECTOR) {
        __m128i sumRe = _mm_set1_epi32(half), sumIm = sumRe;
        for (size_t k = 0; k < errors.size(); ++k) {
            const __m128i points = load(j + k * stride);
            sumRe = _mm_add_epi32(sumRe, _mm_madd_epi16(points, forRe[k]));
            sumIm = _mm_add_epi32(sumIm, _mm_madd_epi16(points, forIm[k]));
        }
        AddShiftedSums(sumRe, sumIm, shift, taps.subspan(j));
    }
    for (; j < taps.size(); ++j) {
        int32_t sumRe = half, sumIm = half;
        for (size_t k = 0; k < errors.size(); ++k) {
            const Complex16 in = x[j + k * stride], error = errors[k];
            sumRe += error.re * in.re + error.im * in.im;
            sumIm += error.im * in.re - error.re * in.im;
        }
        taps[j] = Wrap16(taps[j].re + (sumRe >> shift), taps[j].im + (sumIm >> shift));
    }
}

/// The update of DspLmsUpdateComplexTaps with two errors to each multiply-add: the inputs that two successive errors
/// meet lie stride apart and are interleaved word by word, so that one multiply-add of them with the errors' real
/// parts (or imaginary parts) gives both products for four taps. An odd last error pairs with a zero. Eight taps' sums
/// stay in registers while the errors pass. Each sum of `count` taps, with the rounding half added, goes to
/// addFour(j, re, im) for the taps from j on, four at a time, and to addOne(j, re, im) for the taps beyond the last
/// eight.
template <typename AddFour, typename AddOne>
void LmsUpdatePairs(ConstSamples x, ConstPoints errors, int stride, int shift, size_t count, AddFour addFour,
                    AddOne addOne)
{
    constexpr size_t TAPS_AT_ONCE = 8;
    // The errors' pairs, each already in every lane, so that the multiply-adds take them straight from memory.
    __m128i forRe[PAIRED_ERRORS / 2], forIm[PAIRED_ERRORS / 2];
    const size_t pairs = (errors.size() + 1) / 2, fullPairs = errors.size() / 2;
    for (size_t k = 0; k < pairs; ++k) {
        const Complex16 second = 2 * k + 1 < errors.size() ? errors[2 * k + 1] : Complex16{};
        forRe[k] = _mm_set1_epi32(Pair(errors[2 * k].re, second.re));
        forIm[k] = _mm_set1_epi32(Pair(errors[2 * k].im, second.im));
    }
    const auto half = static_cast<int32_t>(Bit(shift) >> 1);
    const auto load = [&](size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.subspan(at, TAPS_AT_ONCE).data()));
    };
    size_t j = 0;
    for (; j + TAPS_AT_ONCE <= count; j += TAPS_AT_ONCE) {
        __m128i reLow = _mm_set1_epi32(half), reHigh = reLow, imLow = reLow, imHigh = reLow;
        const auto accumulate = [&](size_t k, __m128i a, __m128i b) {
            const __m128i low = _mm_unpacklo_epi16(a, b), high = _mm_unpackhi_epi16(a, b);
            reLow = _mm_add_epi32(reLow, _mm_madd_epi16(low, forRe[k]));
            reHigh = _mm_add_epi32(reHigh, _mm_madd_epi16(high, forRe[k]));
            imLow = _mm_add_epi32(imLow, _mm_madd_epi16(low, forIm[k]));
            imHigh = _mm_add_epi32(imHigh, _mm_madd_epi16(high, forIm[k]));
        };
        size_t k = 0;
        for (; k < fullPairs; ++k) {
            const size_t first = j + 2 * k * stride;
            accumulate(k, load(first), load(first + stride));
        }
        if (k < pairs) {
            const __m128i a = load(j + 2 * k * stride);
            accumulate(k, a, a);
        }
        addFour(j, reLow, imLow);
        addFour(j + POINTS_PER_VECTOR, reHigh, imHigh);
    }
    for (; j < count; ++j) {
        int32_t sumRe = half, sumIm = half;
        for (size_t k = 0; k < errors.size(); ++k) {
            sumRe += errors[k].re * x[j + k * stride];
            sumIm += errors[k].im * x[j + k * stride];
        }
        addOne(j, sumRe, sumIm);
    }
}

/// Samples of each part of the taps, with the zeros around them, that DspFirTransposeSplitTaps lays out at most.
constexpr size_t TRANSPOSE_SPAN = 256;

/// DspFirTransposeSplitTaps with both products of a term in one multiply-add: the two parts of the taps that an
/// output meets, interleaved word by word, times the error as it lies in memory. The taps are laid out among zeros,
/// so that every output meets every error.
bool TransposeByPairs(ConstSamples re, ConstSamples im, ConstPoints errors, int stride, LongSamples y)
{
    constexpr size_t OUTPUTS_AT_ONCE = 8;
    const size_t lead = (errors.size() - 1) * stride,
                 outputs = (y.size() + OUTPUTS_AT_ONCE - 1) & ~(OUTPUTS_AT_ONCE - 1);
    if (lead + outputs > TRANSPOSE_SPAN)
        return false;
    // Output n meets tap n - i * stride of error i, at lead + n - i * stride in the layout.
    std::array<Sample, TRANSPOSE_SPAN> reLaid{}, imLaid{};
    std::ranges::copy(re.first(std::min(re.size(), outputs)), reLaid.begin() + lead);
    std::ranges::copy(im.first(std::min(im.size(), outputs)), imLaid.begin() + lead);
    const auto load = [](const std::array<Sample, TRANSPOSE_SPAN>& laid, size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(std::span{laid}.subspan(at, OUTPUTS_AT_ONCE).data()));
    };
    for (size_t n = 0; n < y.size(); n += OUTPUTS_AT_ONCE) {
        __m128i low = _mm_setzero_si128(), high = low;
        for (size_t i = 0; i < errors.size(); ++i) {
            const size_t at = lead + n - i * stride;
            const __m128i a = load(reLaid, at), b = load(imLaid, at);
            const __m128i error = _mm_set1_epi32(Pair(errors[i].re, errors[i].im));
            MultiplyAddTo(low, _mm_unpacklo_epi16(a, b), error);
            MultiplyAddTo(high, _mm_unpackhi_epi16(a, b), error);
        }
        alignas(16) std::array<int32_t, OUTPUTS_AT_ONCE> sums;
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data() + POINTS_PER_VECTOR), high);
        std::ranges::copy(std::span{sums}.first(std::min(OUTPUTS_AT_ONCE, y.size() - n)), y.begin() + n);
    }
    return true;
}
#endif

} // namespace

void DspComplexCorrelateAdd(ConstPoints x, ConstPoints errors, int stride, int shift, Points taps)
{
#if defined(__SSE2__)
    if (errors.size() <= CORRELATED_ERRORS &&
        std::ranges::none_of(errors, [](Complex16 error) { return error.re == INT16_MIN; }))
        return CorrelateAddPairs(x, errors, stride, shift, taps);
#endif
    const auto term = [=](size_t j, size_t k) {
        const Complex16& in = x[j + k * stride];
        const Complex16& error = errors[k];
        return Complex32{error.re * in.re + error.im * in.im, error.im * in.re - error.re * in.im};
    };
    AddGradient(errors.size(), term, shift, taps);
}

void DspLmsUpdateComplexTaps(ConstSamples x, ConstPoints errors, int stride, int shift, Points taps)
{
#if defined(__SSE2__)
    if (errors.size() <= PAIRED_ERRORS) {
        const auto addFour = [&](size_t j, __m128i re, __m128i im) { AddShiftedSums(re, im, shift, taps.subspan(j)); };
        const auto addOne = [&](size_t j, int32_t re, int32_t im) {
            taps[j] = Wrap16(taps[j].re + (re >> shift), taps[j].im + (im >> shift));
        };
        return LmsUpdatePairs(x, errors, stride, shift, taps.size(), addFour, addOne);
    }
#endif
    const auto term = [=](size_t j, size_t k) {
        return Complex32{errors[k].re * x[j + k * stride], errors[k].im * x[j + k * stride]};
    };
    AddGradient(errors.size(), term, shift, taps);
}

void DspLmsUpdateSplitTaps(ConstSamples x, ConstPoints errors, int stride, int shift, LongSamples re, LongSamples im)
{
#if defined(__SSE2__)
    if (errors.size() <= PAIRED_ERRORS) {
        // By value, so that the shift stays in a register while the taps are updated.
        const __m128i count = _mm_cvtsi32_si128(shift);
        const auto add = [count](int32_t* part, __m128i sums) {
            auto* at = reinterpret_cast<__m128i*>(part);
            _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_sra_epi32(sums, count)));
        };
        const auto addFour = [add, re, im](size_t j, __m128i sumRe, __m128i sumIm) {
            add(re.subspan(j, POINTS_PER_VECTOR).data(), sumRe);
            add(im.subspan(j, POINTS_PER_VECTOR).data(), sumIm);
        };
        const auto addOne = [&](size_t j, int32_t sumRe, int32_t sumIm) {
            re[j] += sumRe >> shift;
            im[j] += sumIm >> shift;
        };
        return LmsUpdatePairs(x, errors, stride, shift, re.size(), addFour, addOne);
    }
#endif
    for (size_t j = 0; j < re.size(); ++j) {
        int32_t sumRe = 0, sumIm = 0;
        for (size_t k = 0; k < errors.size(); ++k) {
            sumRe += errors[k].re * x[j + k * stride];
            sumIm += errors[k].im * x[j + k * stride];
        }
        re[j] += RoundShift(sumRe, shift);
        im[j] += RoundShift(sumIm, shift);
    }
}

void DspAdaptTapsNormalised(ConstSamples x, ConstSamples errors, int shift, int rho, LongSamples taps)
{
    int32_t peak = MIN_PEAK_TAP;
    for (const int32_t tap : taps)
        peak = std::max(peak, Abs(tap));
    const int32_t floor = (peak * (rho ? rho : DEFAULT_RHO)) >> 16;

    int32_t total = 0;
    for (const int32_t tap : taps)
        total += std::max(floor, Abs(tap));
    const int32_t normaliser = total >> 14 ? (Count(taps) << 16) / (total >> 14) : 0;

    for (size_t j = 0; j < taps.size(); ++j) {
        const int32_t step = ((normaliser >> 6) * std::max(floor, Abs(taps[j]))) >> 11;
        int32_t gradient = 0;
        for (size_t k = 0; k < errors.size(); ++k)
            gradient += x[j + k] * Wrap16((step * errors[k]) >> 16);
        taps[j] += RoundShift(gradient, shift);
    }
}

BandEdgeProduct DspBandEdgeTimingError(ConstPoints x, BandEdgeState& state)
{
    const auto leak = [](int32_t value) { return value - (value >> EDGE_SHIFT); };
    BandEdgeProduct product{};
    int sign = 1;
    for (const Complex16 in : x) {
        const auto [upper, lower] = state;
        state.upper = {in.re - leak(upper.im), in.im + leak(upper.re)};
        state.lower = {in.re + leak(lower.im), in.im - leak(lower.re)};
        const int32_t u = (state.upper.re - upper.im) >> EDGE_SHIFT;
        const int32_t v = (state.upper.im + upper.re) >> EDGE_SHIFT;
        const int32_t r = (state.lower.re + lower.im) >> EDGE_SHIFT;
        const int32_t s = (state.lower.im - lower.re) >> EDGE_SHIFT;
        product.q += sign * (u * r + s * v);
        product.p += sign * (u * s - r * v);
        sign = -sign;
    }
    return product;
}

void DspFirTransposeSplitTaps(ConstSamples re, ConstSamples im, ConstPoints errors, int stride, LongSamples y)
{
    if (errors.empty())
        return DspZero(y);
#if defined(__SSE2__)
    if (TransposeByPairs(re, im, errors, stride, y))
        return;
#endif
    DspZero(y);
    for (size_t i = 0; i < errors.size(); ++i)
        for (size_t k = 0; k < re.size() && i * stride + k < y.size(); ++k)
            y[i * stride + k] += re[k] * errors[i].re + im[k] * errors[i].im;
}
