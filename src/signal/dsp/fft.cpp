// Radix-2 Fourier transforms, by decimation in time.
#include "signal/dsp/fft.h"

#include "base/const_math.h"

#include <array>
#include <bit>

namespace {

constexpr int MAX_STAGES = 7;
/// The last stages are left unscaled.
constexpr int UNSCALED_STAGES = 3;

/// Half a turn, clockwise, in Q15.
constexpr auto DspTwiddleTable = []() consteval
{
    using namespace const_math;
    std::array<Complex16, MAX_FFT_POINTS> table{};
    for (int k = 0; k < MAX_FFT_POINTS; ++k) {
        const double angle = PI * k / MAX_FFT_POINTS;
        table[k] = {static_cast<int16_t>(Round(Q15_ONE * Cos(angle))),
                    static_cast<int16_t>(Round(-Q15_ONE * Sin(angle)))};
    }
    return table;
}
();

constexpr auto DspBitReverseTable = []() consteval
{
    std::array<uint8_t, MAX_FFT_POINTS> table{};
    for (int i = 1; i < MAX_FFT_POINTS; ++i)
        table[i] = static_cast<uint8_t>(table[i / 2] / 2 + (i % 2) * MAX_FFT_POINTS / 2);
    return table;
}
();

void Butterfly(Complex16 top, Complex32 turned, int halve, Complex16& sum, Complex16& difference)
{
    sum = Wrap16((top.re + turned.re) >> halve, (top.im + turned.im) >> halve);
    difference = Wrap16((top.re - turned.re) >> halve, (top.im - turned.im) >> halve);
}

/// What a bin p and its mirror image q have in common and where they differ: p + conj(q) and p - conj(q).
struct MirrorParts {
    Complex16 even;
    Complex16 odd;
};

MirrorParts Separate(Complex16 p, Complex16 q)
{
    return {Wrap16(p.re + q.re, p.im - q.im), Wrap16(p.re - q.re, p.im + q.im)};
}

} // namespace

void DspFft(ConstPoints in, Points out)
{
    const int n = Count(out);
    const int stages = std::countr_zero(out.size());
    const auto halving = [=](int stage) { return stage <= stages - UNSCALED_STAGES ? 1 : 0; };

    for (int i = 0; i + 1 < n; i += 2) {
        const int from = DspBitReverseTable[i] >> (MAX_STAGES - stages);
        const Complex16 bottom = in[from + n / 2];
        Butterfly(in[from], {bottom.re, bottom.im}, halving(1), out[i], out[i + 1]);
    }
    for (int stage = 2, half = 2; half < n; ++stage, half *= 2) {
        for (int k = 0; k < half; ++k) {
            const Complex16 w = DspTwiddleTable[k << (MAX_STAGES + 1 - stage)];
            for (int i = k; i < n; i += 2 * half) {
                const Complex16 b = out[i + half];
                const Complex32 turned{RoundShift(b.re * w.re - b.im * w.im, 15),
                                       RoundShift(b.re * w.im + b.im * w.re, 15)};
                Butterfly(out[i], turned, halving(stage), out[i], out[i + half]);
            }
        }
    }
}

void DspRealFft(ConstSamples in, Points out)
{
    const int n = Count(out);
    DspFft({reinterpret_cast<const Complex16*>(in.data()), in.size() / 2}, out);
    out[0] = Wrap16(out[0].re + out[0].im, 0);
    for (int k = 1; k < n / 2; ++k) {
        const Complex16 w = DspTwiddleTable[k * MAX_FFT_POINTS / n];
        const auto [even, odd] = Separate(out[k], out[n - k]);
        const int32_t re = RoundShift(-odd.re * w.im - odd.im * w.re, 15);
        const int32_t im = RoundShift(odd.re * w.re - odd.im * w.im, 15);
        out[k] = Wrap16((even.re - re + 1) >> 1, (even.im - im + 1) >> 1);
        out[n - k] = Wrap16((even.re + re + 1) >> 1, (1 - even.im - im) >> 1);
    }
    out[n / 2].im = Wrap16(-out[n / 2].im);
}

void DspInverseFft(Points bins, Samples out)
{
    // The inverse transform is the forward one between two conjugations; the merge supplies the first.
    const int n = Count(bins);
    bins[0].im = Wrap16(-bins[0].im);
    for (int k = 1; k < n / 2; ++k) {
        const Complex16 w = DspTwiddleTable[k * MAX_FFT_POINTS / n];
        const auto [even, odd] = Separate(bins[k], bins[n - k]);
        const int32_t re = RoundShift(odd.re * w.im - odd.im * w.re, 15);
        const int32_t im = RoundShift(odd.re * w.re + odd.im * w.im, 15);
        bins[k] = Wrap16((even.re + re + 1) >> 1, (-even.im - im - 1) >> 1);
        bins[n - k] = Wrap16((even.re - re + 1) >> 1, (even.im - im - 1) >> 1);
    }
    const Points pairs{reinterpret_cast<Complex16*>(out.first(2 * n).data()), bins.size()};
    DspFft(bins, pairs);
    for (Complex16& pair : pairs)
        pair.im = Wrap16(-pair.im);
}
