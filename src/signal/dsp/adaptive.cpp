// Tap updates and the band-edge timing detector.
#include "signal/dsp/adaptive.h"

#include <array>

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

} // namespace

void DspComplexCorrelateAdd(ConstPoints x, ConstPoints errors, int stride, int shift, Points taps)
{
    const auto term = [=](size_t j, size_t k) {
        const Complex16& in = x[j + k * stride];
        const Complex16& error = errors[k];
        return Complex32{error.re * in.re + error.im * in.im, error.im * in.re - error.re * in.im};
    };
    AddGradient(errors.size(), term, shift, taps);
}

void DspLmsUpdateComplexTaps(ConstSamples x, ConstPoints errors, int stride, int shift, Points taps)
{
    const auto term = [=](size_t j, size_t k) {
        return Complex32{errors[k].re * x[j + k * stride], errors[k].im * x[j + k * stride]};
    };
    AddGradient(errors.size(), term, shift, taps);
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
