// The vector and filter kernels against their contracts, worked out in 64 bits on random and extreme values.
#include "signal/dsp/adaptive.h"
#include "signal/dsp/delay_line.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"

#include <complex>
#include <gmock/gmock.h>
#include <random>

namespace {

using testing::ElementsAre;
using Wide = std::complex<int64_t>;

std::mt19937 generator(1);

/// One value in four is an extreme.
template <typename T>
std::vector<T> Random(size_t count)
{
    std::vector<T> values(count);
    for (T& value : values) {
        if constexpr (std::is_same_v<T, Complex16>)
            value = {Random<Sample>(1)[0], Random<Sample>(1)[0]};
        else if (generator() % 4 == 0)
            value = generator() % 2 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
        else
            value = T(generator());
    }
    return values;
}

Wide Of(Complex16 z)
{
    return {z.re, z.im};
}

int32_t Shifted(int64_t sum, int shift, int64_t bias = 0)
{
    return int32_t(sum + bias) >> shift;
}

int32_t Rounded(int64_t sum, int shift)
{
    return Shifted(sum, shift, (1 << shift) / 2);
}

Complex16 Shifted(Wide sum, int shift, int64_t bias = 0)
{
    return Wrap16(Shifted(sum.real(), shift, bias), Shifted(sum.imag(), shift, bias));
}

template <typename Term>
auto Sum(size_t count, Term term)
{
    decltype(term(0) * int64_t{1}) sum{};
    for (size_t k = 0; k < count; ++k)
        sum += term(k);
    return sum;
}

template <typename T, typename Element>
void ExpectEach(const char* kernel, const std::vector<T>& out, Element element)
{
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], T(element(i))) << kernel << " at " << i << " of " << out.size();
}

/// Counts on both sides of the vector width and of the kernels' batches.
constexpr size_t COUNTS[] = {0, 1, 3, 8, 21, 48, 67, 131};

TEST(Dsp, ElementWiseKernelsWrap)
{
    for (const size_t n : COUNTS) {
        const auto a = Random<Sample>(n), b = Random<Sample>(n);
        const auto z = Random<Complex16>(n), w = Random<Complex16>(n);
        std::vector<Sample> out(n);
        std::vector<Complex16> points(n);

        DspSub16(a, b, out);
        ExpectEach("sub", out, [&](size_t i) { return a[i] - b[i]; });
        DspMulShift16(a, b, 11, out);
        ExpectEach("mul", out, [&](size_t i) { return a[i] * b[i] >> 11; });
        DspInterpolate16(a, b, -30000, 13, out);
        ExpectEach("interpolate", out, [&](size_t i) { return a[i] + Shifted((b[i] - a[i]) * int64_t{-30000}, 13); });
        // Rising and falling, and ramps whose weights leave 16 bits or whose phase wraps.
        constexpr std::pair<int32_t, int32_t> RAMPS[] = {
            {0x7000, 0x123456}, {0x3FFF0000, -0x123456}, {0x7FF00000, 0x10000}, {-0x7FFF0000, -0x4000}};
        for (const auto& [phase, step] : RAMPS) {
            const auto at = [phase, step](size_t i) { return phase + int64_t(i) * step; };
            EXPECT_EQ(DspInterpolateRamp16(a, b, phase, step, 14, out), int32_t(at(n)));
            ExpectEach("ramp", out,
                       [&](size_t i) { return a[i] + Shifted((b[i] - a[i]) * int64_t(Rounded(at(i), 16)), 14); });
        }
        // Gains of either sign, the least 16-bit one and one beyond 16 bits.
        for (const int32_t gain : {23171, -32768, -1, 46341}) {
            for (const bool rounding : {false, true}) {
                DspScaleSaturate16(a, gain, 9, rounding, out);
                ExpectEach("scale", out, [&](size_t i) {
                    return Saturate16(int32_t((a[i] * int64_t{gain} + (rounding ? 256 : 0)) >> 9));
                });
            }
        }
        const auto accumulators = Random<int32_t>(n);
        DspRoundUpperHalves(accumulators, out);
        ExpectEach("round", out, [&](size_t i) { return (accumulators[i] + int64_t{0x8000}) >> 16; });
        DspComplexMulQ14(z, w, points);
        ExpectEach("complex", points, [&](size_t i) { return Shifted(Of(z[i]) * Of(w[i]), 14); });
        DspComplexMulConjQ14(z, w, points);
        ExpectEach("conjugate", points, [&](size_t i) { return Shifted(Of(z[i]) * std::conj(Of(w[i])), 14); });

        EXPECT_EQ(DspDotProduct16(a, b), int32_t(Sum(n, [&](size_t i) { return a[i] * b[i]; })));
        EXPECT_EQ(DspDotScaled16(a, b), int32_t(Sum(n, [&](size_t i) { return (a[i] >> 2) * (b[i] >> 2); })));
        EXPECT_EQ(DspPhaseErrorSum(z, w),
                  int32_t(Sum(n, [&](size_t i) { return Of(z[i]) * std::conj(Of(w[i])); }).imag()));
    }
}

TEST(Dsp, OnlyLargeGainsSaturate)
{
    std::array<Sample, 3> out;
    const std::array<Sample, 3> x{30000, -30000, 100};
    DspScaleShift16(x, 5200, 12, out);
    EXPECT_THAT(out, ElementsAre(-27451, 27450, 126));
    DspScaleShift16(x, 5201, 12, out);
    EXPECT_THAT(out, ElementsAre(32767, -32767, 126));
}

TEST(Dsp, RotationsAndStrings)
{
    std::array<Sample, 4> values{1, 2, 3, 4};
    DspRotateLeft16(values, -1);
    EXPECT_THAT(values, ElementsAre(4, 1, 2, 3));
    DspRotateLeft16(values, 6);
    EXPECT_THAT(values, ElementsAre(2, 3, 4, 1));

    std::array<char, 6> text;
    DspCopyString("abc", text);
    DspAppendString("defg", text);
    EXPECT_STREQ(text.data(), "abcde");
}

TEST(Dsp, FirFiltersMatchTheirSums)
{
    constexpr int STEP = 3;
    for (const size_t n : COUNTS) {
        for (const size_t t : {1, 13, 16, 32, 48, 64, 120, 150}) {
            const auto x = Random<Sample>(n + t - 1), h = Random<Sample>(t), longX = Random<Sample>(n * STEP + t);
            const auto z = Random<Complex16>(n * STEP + t), c = Random<Complex16>(t);
            const auto h32 = Random<int32_t>(t);
            const auto sum = [&](size_t i) { return Sum(t, [&](size_t k) { return x[i + k] * h[k]; }); };
            std::vector<Sample> y(n);
            std::vector<int32_t> y32(n);
            std::vector<Complex16> points(n);

            DspFirFilter(x, h, 15, y);
            DspFirDecim2Accumulate(x, h, 9, y);
            ExpectEach("fir", y, [&](size_t i) { return Rounded(sum(i), 15) + Rounded(sum(i), 9); });
            const auto h2 = Random<Sample>(t);
            std::vector<Sample> other(n);
            DspFirFilterPair(x, h, h2, 14, y, other);
            ExpectEach("firs, first", y, [&](size_t i) { return Rounded(sum(i), 14); });
            ExpectEach("firs, second", other,
                       [&](size_t i) { return Rounded(Sum(t, [&](size_t k) { return x[i + k] * h2[k]; }), 14); });
            DspFirQ16Taps(x, h32, 4, y32);
            DspFirAccumulate32(x, h, 0, y32);
            ExpectEach("q16", y32, [&](size_t i) {
                return sum(i) + Rounded(Sum(t, [&](size_t k) { return x[i + k] * Rounded(h32[k], 16); }), 4);
            });
            std::vector<int32_t> first(n), second(n);
            DspCorrelatePair(longX, h, h2, STEP, first, second);
            const auto decimatedSum = [&](const std::vector<Sample>& taps) {
                return [&](size_t j) { return Sum(t, [&](size_t k) { return longX[j * STEP + k] * taps[k]; }); };
            };
            ExpectEach("pair, first", first, decimatedSum(h));
            ExpectEach("pair, second", second, decimatedSum(h2));
            std::vector<Sample> decimated(n);
            DspFirDecimate(longX, h, STEP, 14, decimated);
            ExpectEach("decimating", decimated, [&](size_t j) {
                return Shifted(Sum(t, [&](size_t k) { return longX[j * STEP + k] * h[k]; }), 14);
            });
            DspFirDecimate(x, h, 1, 14, decimated);
            ExpectEach("decimating by one", decimated, [&](size_t i) { return Shifted(sum(i), 14); });
            DspComplexFirDecimate(z, h, STEP, 1, 14, points);
            ExpectEach("real taps", points, [&](size_t j) {
                return Shifted(Sum(t, [&](size_t k) { return Of(z[j * STEP + k]) * Wide(h[k]); }), 14);
            });
            // Taps whose imaginary parts all have a 16-bit negative take a shorter way.
            auto negatable = c;
            for (Complex16& tap : negatable)
                tap.im = std::max<Sample>(tap.im, -INT16_MAX);
            for (const auto& taps : {c, negatable}) {
                DspComplexFirDecimateComplexTaps(z, taps, STEP, 1, points);
                ExpectEach("complex taps", points, [&](size_t j) {
                    return Shifted(Sum(t, [&](size_t k) { return Of(z[j * STEP + k]) * Of(taps[k]); }), 1, 0);
                });
            }
            DspFirRealToComplex(longX, c, STEP, 12, points);
            ExpectEach("real input", points, [&](size_t j) {
                return Shifted(Sum(t, [&](size_t k) { return Wide(longX[j * STEP + k]) * Of(c[k]); }), 12, 1 << 11);
            });
        }
    }
}

TEST(Dsp, ShapingMixesEachSamplesRoundedSums)
{
    // Quiet symbols keep the shaped parts within 16 bits; loud ones, with their extremes, take them past it.
    for (const int quieter : {0, 6}) {
        for (const auto& [taps, symbolSamples] : {std::pair{5, 12}, {8, 3}, {3, 5}}) {
            for (const size_t n : COUNTS) {
                const size_t symbols = (n + symbolSamples - 1) / symbolSamples + taps - 1;
                auto re = Random<Sample>(symbols), im = Random<Sample>(symbols), cos = Random<Sample>(n),
                     sin = Random<Sample>(n);
                DspScaleShift16(re, 1, quieter, re);
                DspScaleShift16(im, 1, quieter, im);
                DspScaleShift16(cos, 1, 2, cos);
                DspScaleShift16(sin, 1, 2, sin);
                const auto pulse = Random<Sample>(size_t(taps * symbolSamples));
                std::vector<Sample> out(n);
                DspShapeAndMix(re, im, pulse, taps, symbolSamples, 11, cos, sin, out);
                const auto shaped = [&](const std::vector<Sample>& part, size_t i) {
                    return Rounded(Sum(taps,
                                       [&](size_t m) {
                                           return pulse[i % symbolSamples * taps + m] * part[i / symbolSamples + m];
                                       }),
                                   11);
                };
                ExpectEach("shaping", out, [&](size_t i) {
                    return Wrap16(int32_t(int64_t{shaped(re, i)} * cos[i] - int64_t{shaped(im, i)} * sin[i]) >> 14);
                });
            }
        }
    }
}

TEST(Dsp, DotProductsTakeEachOutputsOwnRowAndWindow)
{
    constexpr size_t ROWS = 7;
    for (const int taps : {8, 5}) {
        for (const size_t n : COUNTS) {
            const auto table = Random<Sample>(ROWS * taps), x = Random<Sample>(n / 2 + taps);
            std::vector<const Sample*> rows(n), windows(n);
            for (size_t i = 0; i < n; ++i) {
                rows[i] = &table[i * 3 % ROWS * taps];
                windows[i] = &x[i / 2];
            }
            std::vector<int32_t> y(n);
            DspDotProductsAt(rows, windows, taps, y);
            ExpectEach("dot products", y, [&](size_t i) {
                return int32_t(Sum(taps, [&](size_t k) { return rows[i][k] * windows[i][k]; }));
            });
        }
    }
}

TEST(Dsp, ResamplerOutputsAreTheirRowsDotTheirWindows)
{
    constexpr int ROWS = 9, SHIFT = RESAMPLER_PHASE_SHIFT;
    for (const int taps : {16, 24, 5}) {
        const auto filter = Random<Sample>(ROWS * taps);
        for (const size_t n : COUNTS) {
            for (const int32_t step : {10 << SHIFT, 8 << SHIFT, 12345}) {
                const auto x = Random<Sample>(n * 2 + taps);
                for (const int32_t start : {-(1 << SHIFT) / 2, 0, 777, ROWS << SHIFT}) {
                    std::vector<Sample> y(n);
                    int32_t phase = start;
                    const int used = DspResamplePolyphase(x, filter, taps, 14, step, phase, y);
                    // Output i lies at start + i * step, in rows of the filter counted from x[0].
                    const auto at = [&](size_t i) {
                        const int64_t rows = (start + int64_t(i) * step + (1 << SHIFT) / 2) >> SHIFT;
                        return std::pair{int(rows / ROWS), int(rows % ROWS)};
                    };
                    ExpectEach("resampler", y, [&](size_t i) {
                        const auto [first, row] = at(i);
                        return Rounded(Sum(taps, [&](size_t k) { return filter[row * taps + k] * x[first + k]; }), 14);
                    });
                    EXPECT_EQ(int64_t(used) * (ROWS << SHIFT) + phase, start + int64_t(n) * step) << n;
                }
            }
        }
    }
}

TEST(Dsp, ResamplerTellsSilenceFromASingleSample)
{
    // A silent input costs no filtering; one sound sample anywhere in it, the last one too, must still be filtered.
    constexpr int ROWS = 9, TAPS = 16, SHIFT = RESAMPLER_PHASE_SHIFT;
    const auto filter = Random<Sample>(ROWS * TAPS);
    constexpr int32_t STEP = 10 << SHIFT;
    for (const size_t n : {size_t{3}, size_t{48}}) {
        // Just the inputs that the outputs read, so that the last output reads the last input.
        const size_t length = size_t(((int64_t(n - 1) * STEP + (1 << SHIFT) / 2) >> SHIFT) / ROWS) + TAPS;
        for (size_t sound = 0; sound <= length; ++sound) {
            std::vector<Sample> x(length);
            if (sound < length)
                x[sound] = -1;
            std::vector<Sample> y(n, 1);
            int32_t phase = 0;
            DspResamplePolyphase(x, filter, TAPS, 14, STEP, phase, y);
            ExpectEach("resampler", y, [&](size_t i) {
                const int64_t rows = (int64_t(i) * STEP + (1 << SHIFT) / 2) >> SHIFT;
                const int first = int(rows / ROWS), row = int(rows % ROWS);
                return Rounded(Sum(TAPS, [&](size_t k) { return filter[row * TAPS + k] * x[first + k]; }), 14);
            });
        }
    }
}

/// 16-tap rows, one tap in four at an extreme, made at compile time as ResamplerLanesOf needs them.
template <int Rows>
consteval std::array<Sample, Rows * ResamplerLanes::TAPS> LaneTestFilter()
{
    std::array<Sample, Rows * ResamplerLanes::TAPS> filter{};
    uint32_t state = 12345;
    for (Sample& tap : filter) {
        state = state * 1103515245 + 12345;
        const uint32_t value = state >> 8;
        tap = value % 4 == 0 ? (value & 16 ? INT16_MAX : INT16_MIN) : Sample(value >> 4);
    }
    return filter;
}

constexpr auto NINE_ROWS = LaneTestFilter<9>();
constexpr auto TEN_ROWS = LaneTestFilter<10>();

TEST(Dsp, ResamplerLanesGiveTheWalksOutputs)
{
    constexpr int SHIFT = RESAMPLER_PHASE_SHIFT;
    // Between 8000 and 7200 Hz, each way.
    static constexpr ResamplerLanes DOWN = ResamplerLanesOf(NINE_ROWS, 10 << SHIFT);
    static constexpr ResamplerLanes UP = ResamplerLanesOf(TEN_ROWS, 9 << SHIFT);
    for (const ResamplerLanes* lanes : {&DOWN, &UP}) {
        const int rows = int(lanes->filter.size()) / ResamplerLanes::TAPS;
        for (const size_t n : COUNTS) {
            for (const int32_t start : {-(1 << SHIFT) / 2, 0, 777, 3 << SHIFT, rows << SHIFT}) {
                // The inputs that the walk reads, and a few more: the lanes must keep within x either way.
                const int64_t last = start + int64_t(std::max<size_t>(n, 1) - 1) * lanes->step + (1 << SHIFT) / 2;
                const auto needed = size_t(last / (rows << SHIFT) + ResamplerLanes::TAPS);
                for (const size_t more : {0, 1, 9}) {
                    const auto x = Random<Sample>(needed + more);
                    std::vector<Sample> walked(n), laned(n);
                    int32_t walkedPhase = start, lanedPhase = start;
                    const int used = DspResamplePolyphase(x, lanes->filter, ResamplerLanes::TAPS, 14, lanes->step,
                                                          walkedPhase, walked);
                    EXPECT_EQ(DspResampleLanes(x, *lanes, 14, lanedPhase, laned), used) << n;
                    EXPECT_EQ(lanedPhase, walkedPhase) << n;
                    ASSERT_EQ(laned, walked) << rows << " rows, " << n << " outputs from " << start;
                }
            }
        }
    }
}

TEST(Dsp, TapUpdatesAddTheRoundedGradient)
{
    // An odd count leaves one error without a partner; V.32 passes a whole group of 16.
    for (const size_t m : {size_t{5}, size_t{16}}) {
        for (const size_t n : COUNTS) {
            const auto errors = Random<Complex16>(m), z = Random<Complex16>(n + 2 * m), before = Random<Complex16>(n);
            const auto x = Random<Sample>(n + 2 * m);
            const auto updated = [&](auto input) {
                return [&, input](size_t j) {
                    const Complex16 step =
                        Shifted(Sum(m, [&](size_t k) { return Of(errors[k]) * input(j + 2 * k); }), 17, 1 << 16);
                    return Wrap16(before[j].re + step.re, before[j].im + step.im);
                };
            };
            auto taps = before;
            DspComplexCorrelateAdd(z, errors, 2, 17, taps);
            ExpectEach("complex", taps, updated([&](size_t i) { return std::conj(Of(z[i])); }));
            taps = before;
            DspLmsUpdateComplexTaps(x, errors, 2, 17, taps);
            ExpectEach("real", taps, updated([&](size_t i) { return Wide(x[i]); }));

            const auto wideBefore = Random<int32_t>(n);
            auto re = wideBefore, im = wideBefore;
            DspLmsUpdateSplitTaps(x, errors, 2, 9, re, im);
            const auto step = [&](size_t j, auto part) {
                const int64_t change = Rounded(Sum(m, [&](size_t k) { return part(errors[k]) * x[j + 2 * k]; }), 9);
                return int32_t(wideBefore[j] + change);
            };
            ExpectEach("split, real", re, [&](size_t j) { return step(j, [](Complex16 e) { return e.re; }); });
            ExpectEach("split, imaginary", im, [&](size_t j) { return step(j, [](Complex16 e) { return e.im; }); });
        }
    }
}

TEST(Dsp, TransposedFilterSendsEachErrorBackThroughItsTaps)
{
    // The V.34 equaliser's shape, one whose errors fall on fewer outputs than its taps, and ones too wide to be laid
    // out among zeros, which take the plain way.
    struct Shape {
        size_t taps, errors, stride, outputs;
    };
    for (const auto& [t, m, stride, n] : {Shape{144, 16, 3, 189}, Shape{13, 5, 2, 11}, Shape{40, 3, 1, 42},
                                          Shape{200, 40, 3, 317}, Shape{7, 1, 5, 3}}) {
        const auto re = Random<Sample>(t), im = Random<Sample>(t);
        const auto errors = Random<Complex16>(m);
        std::vector<int32_t> y(n, 12345);
        DspFirTransposeSplitTaps(re, im, errors, int(stride), y);
        ExpectEach("transpose", y, [&](size_t j) {
            int64_t sum = 0;
            for (size_t i = 0; i < m; ++i)
                if (j >= i * stride && j - i * stride < t)
                    sum += int64_t{re[j - i * stride]} * errors[i].re + int64_t{im[j - i * stride]} * errors[i].im;
            return int32_t(sum);
        });
    }
}

TEST(Dsp, ProportionateUpdateLearnsASparseEcho)
{
    std::array<Sample, 32> echo{};
    echo[7] = 6000;
    echo[20] = -900;
    std::array<int32_t, 32> taps{};
    for (int block = 0; block < 400; ++block) {
        auto x = Random<Sample>(48 + 31);
        DspScaleShift16(x, 1, 3, x);
        std::array<int32_t, 48> wanted{}, estimate;
        std::array<Sample, 48> errors;
        DspFirAccumulate32(x, echo, 14, wanted);
        DspFirQ16Taps(x, taps, 14, estimate);
        DspSub32To16(wanted, estimate, errors);
        DspAdaptTapsNormalised(x, errors, 1, 0, taps);
    }
    for (size_t k = 0; k < taps.size(); ++k)
        EXPECT_NEAR(taps[k] / 65536.0, echo[k], 30) << k;
}

TEST(Dsp, PoleZeroFilterIsExactAcrossCalls)
{
    const std::vector<Sample> b{4096, -16371, 24550, -16371, 4096}, a{-15190, 21169, -13138, 3064};
    auto x = Random<Sample>(200), y = x, unitLead = x;
    std::array<int32_t, 4> state{}, unitState{};
    DspIirFilter(b, a, 12, state, Samples{y}.first(3));
    DspIirFilter(b, a, 12, state, Samples{y}.subspan(3));
    DspIirFilterUnitLead(ConstSamples{b}.subspan(1), a, 12, unitState, unitLead);

    std::vector<int64_t> w(4);
    ExpectEach("iir", y, [&](size_t i) {
        w.push_back(x[i] - ((Sum(4, [&](size_t k) { return a[k] * w.rbegin()[k]; }) + 2048) >> 12));
        return (Sum(5, [&](size_t k) { return b[k] * w.rbegin()[k]; }) + 2048) >> 12;
    });
    EXPECT_EQ(unitLead, y);
}

TEST(Dsp, DelayLineReadsAcrossItsEnd)
{
    std::array<Sample, 50 + 12> buffer;
    DspDelayLine line;
    DspDelayLineInit(line, 50, 12, buffer);
    DspDelayLineSetTap(line, 1, 30);
    const auto x = Random<Sample>(600);
    for (int at = 0, count = 1; at + count <= Count(x); at += count, count = count % 12 + 1) {
        DspDelayLineWrite(line, ConstSamples{x}.subspan(at, count));
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(DspDelayLineRead(line, 1, count)[i], at + i < 30 ? 0 : x[at + i - 30]) << at;
        DspDelayLineAdvanceTap(line, 1, count);
    }
}

} // namespace
