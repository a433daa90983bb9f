// Angles, transforms, conversions and bit streams against real arithmetic and bit-by-bit definitions.
#include "signal/dsp/adaptive.h"
#include "signal/dsp/bits.h"
#include "signal/dsp/fft.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/g711.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/search.h"
#include "signal/framework/resampler.h"
#include "tests/support/tones.h"

#include <complex>
#include <gmock/gmock.h>
#include <random>
#include <spandsp.h>

namespace {

using testing::ElementsAre;
using testing::Pair;

constexpr double TURN = 2 * std::numbers::pi;

TEST(Dsp, PhasorsAndAnglesGoRoundTheCircle)
{
    for (int phase = 0; phase < COARSE_PHASE_TURN; ++phase) {
        const Complex16 z = DspPhasorFromPhase(phase);
        ASSERT_LT(std::abs(std::complex<double>(z.re, z.im) - std::polar(4096.0, TURN * phase / 4096)), 2.5) << phase;
        for (const double radius : {300.0, 2.1e9}) {
            const auto point = std::polar(radius, TURN * phase / 4096);
            const auto x = int32_t(point.real()), y = int32_t(point.imag());
            ASSERT_NEAR(std::remainder(DspAtan2(x, y) * TURN / PHASE_TURN - std::atan2(y, x), TURN), 0, 1e-4) << phase;
        }
    }
    EXPECT_EQ(DspAtan2(0, 0), PHASE_TURN / 8);
    EXPECT_EQ(DspAtan2(0, 1), PHASE_TURN / 4);
    EXPECT_EQ(DspAtan2(INT32_MIN, 0), PHASE_TURN / 2);
}

TEST(Dsp, CosineRampsTakeEachSampleFromItsRoundedPhase)
{
    // Rising and falling, across the turn and past the wrap of 32 bits, for lengths either side of four.
    constexpr std::pair<int32_t, int32_t> RAMPS[] = {
        {0, 47349703}, {0x7FFF8000, 0x10000}, {-5, -81234567}, {0x12345678, 0x7FFFFFFF}};
    for (const auto& [phase, step] : RAMPS) {
        for (const size_t n : {0, 1, 3, 4, 7, 24, 48}) {
            std::vector<Sample> out(n);
            const auto at = [&](size_t i) { return int32_t(uint32_t(phase) + uint32_t(i) * uint32_t(step)); };
            EXPECT_EQ(DspCosineRamp(phase, step, out), at(n));
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(out[i], DspPhasorFromPhase(RoundShift(at(i), 16)).re) << phase << " + " << i << " * " << step;
        }
    }
}

TEST(Dsp, OscillatorsKeepTheirAmplitudeAndRate)
{
    const std::vector<Sample> steady(48, Q14_ONE);
    Complex16 carrier{PHASOR_AMPLITUDE, 0}, slow{Q14_ONE, 0};
    std::array<Complex16, 48> out;
    for (int block = 0; block < 1500; ++block)
        DspMixDown(carrier, CarrierStep(-1080, 7200), steady, out);
    EXPECT_NEAR(std::sqrt(Norm(out[0])), PHASOR_AMPLITUDE, 30);
    EXPECT_NEAR(WrapAngle(DspAngleOfPacked(out[1]) - DspAngleOfPacked(out[0])), -PhaseStep(1080, 7200), 30000);

    DspRunQuadratureOscillator(slow, 1000, out);
    EXPECT_LT(std::abs(std::complex<double>(slow.re, slow.im) - std::polar(16384.0, 48 * 1000 / 65536.0)), 5);
}

TEST(Dsp, DiscriminatorGivesEachStepInCoarseTurnsAcrossCalls)
{
    // Steps either way, large ones that wrap the angle past a whole turn, and the carry from one call to the next.
    const std::vector<int> steps{5, -700, 2000, 2000, -2000, 0, 1, -1, 2047, -2047};
    std::vector<Complex16> points;
    int phase = 100;
    for (const int step : steps) {
        phase += step;
        const auto point = std::polar(30000.0, TURN * phase / COARSE_PHASE_TURN);
        points.push_back({int16_t(point.real()), int16_t(point.imag())});
    }
    int32_t previous = 100 * (PHASE_TURN / COARSE_PHASE_TURN);
    std::vector<Sample> out(steps.size());
    DspFmDiscriminate(previous, ConstPoints{points}.first(4), Samples{out}.first(4));
    DspFmDiscriminate(previous, ConstPoints{points}.subspan(4), Samples{out}.subspan(4));
    EXPECT_THAT(out, testing::ElementsAreArray(steps));
    EXPECT_EQ(previous, DspAngleOfPacked(points.back()));
}

TEST(Dsp, TransformsMatchTheDft)
{
    std::mt19937 random(1);
    for (const int n : {8, 32, 128}) {
        std::vector<Sample> x(2 * n), back(2 * n);
        for (Sample& sample : x)
            sample = Sample(int(random() % 3000) - 1500);
        std::vector<Complex16> bins(n);
        DspRealFft(x, bins);
        // Every halving rounds down, and that bias gathers in the lowest bins.
        for (int k = 0; k < n; ++k) {
            std::complex<double> exact;
            for (int i = 0; i < 2 * n; ++i)
                exact += std::polar(1.0, -TURN * i * k / (2 * n)) * double(x[i]);
            ASSERT_LT(std::abs(exact * 8.0 / double(n) - std::complex<double>(bins[k].re, bins[k].im)), 24)
                << n << " " << k;
        }

        // One bin comes back as its cosine. The merge rounds every bin down, which adds up to 8 in one sample.
        std::ranges::fill(bins, Complex16{});
        bins[3] = {600, -800};
        DspInverseFft(bins, back);
        for (int i = 0; i < 2 * n; ++i)
            ASSERT_NEAR(back[i], (std::complex(600.0, -800.0) * std::polar(8.0 / n, TURN * 3 * i / (2 * n))).real(), 10)
                << n;
    }
}

TEST(Dsp, RootsDecibelsAndQuotients)
{
    for (double x = 2; x < 4.29e9; x = std::ceil(x * 1.01)) {
        ASSERT_EQ(DspIntSqrt(uint32_t(x)), std::min(int(std::sqrt(x)), 32767));
        ASSERT_NEAR(DspPowerToDb(uint32_t(x)), 160 * std::log10(x), 1.5);
    }
    for (int level = -500; level <= 915; ++level) {
        const double exact = 4096 * std::pow(10, level / 160.0);
        ASSERT_NEAR(DspDbToPower(level), exact, 1 + exact / 2000);
    }
    EXPECT_THAT((std::array{DspPowerToDb(1), DspPowerToDb(2), DspPowerToDb(10), DspPowerToDb(~0u)}),
                ElementsAre(0, 49, 160, 1541));
    EXPECT_THAT((std::array{DspDbToPower(0), DspDbToPower(-160), DspDbToPower(916), DspDbToPower(-578)}),
                ElementsAre(4096, 409, INT32_MAX, 0));

    EXPECT_NEAR(DspDivideNormalised(Wide(-300, 0), 7000, -4), -300.0 / 7000 * (1 << 28), 1000);
    EXPECT_EQ(DspDivideNormalised(INT64_MAX, INT64_MIN, 4), -16);
    EXPECT_EQ(DspDivideNormalised(1, INT64_MAX, 0), 0);
    EXPECT_EQ(DspDivideNormalised(INT64_MAX, 1, 0), INT32_MAX);
    EXPECT_EQ(DspDivideNormalised(5, 0, 0), INT32_MAX);
}

TEST(Dsp, G711AgreesWithThePeer)
{
    for (int code = 0; code < 256; ++code) {
        ASSERT_EQ(DspDecodeG711(G711Law::MU_LAW, uint8_t(code)), ulaw_to_linear(uint8_t(code)));
        ASSERT_EQ(DspDecodeG711(G711Law::A_LAW, uint8_t(code)), alaw_to_linear(uint8_t(code)));
        ASSERT_EQ(DspEncodeG711(G711Law::A_LAW, alaw_to_linear(uint8_t(code))), code);
    }
    for (int x = INT16_MIN; x <= INT16_MAX; x += 4)
        ASSERT_EQ(DspEncodeG711(G711Law::MU_LAW, Sample(x)), linear_to_ulaw(x)) << x;
    EXPECT_EQ(DspEncodeG711(G711Law::A_LAW, INT16_MIN), 0x2A);
}

TEST(Dsp, PackingAndCrc)
{
    std::array<uint8_t, 2> bytes{};
    EXPECT_EQ(DspPackBits(std::array<uint16_t, 3>{5, 2, 7}, 3, bytes), 1);
    std::array<uint16_t, 4> values{};
    EXPECT_EQ(DspUnpackBits(Bytes{bytes}.first(1), 3, values), 3);
    EXPECT_THAT(values, ElementsAre(5, 2, 3, 0));
    EXPECT_EQ(DspPermuteByteBits(0b1100'0010), 0b1000'0011);
    EXPECT_EQ(DspPermuteByteBits(0b0010'0101), 0b1000'1100);

    const std::array<uint8_t, 11> checked{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x6E, 0x90};
    EXPECT_EQ(DspCrc16Update(checked), CRC16_GOOD_RESIDUE);
}

TEST(Dsp, ScramblersFollowTheirPolynomials)
{
    for (const auto& [scramble, descramble, tap] :
         {std::tuple{&DspScrambleGpa, &DspDescrambleGpa, 5}, {DspScrambleGpc, DspDescrambleGpc, 18}}) {
        std::vector<uint8_t> data(64), line(64);
        std::ranges::generate(data, std::mt19937(tap));
        uint32_t history = 0;
        scramble(data, line, history);
        const auto bit = [](const auto& bytes, int k) { return k < 0 ? 0 : bytes[k / 8] >> k % 8 & 1; };
        for (int k = 0; k < 8 * 64; ++k)
            ASSERT_EQ(bit(line, k), bit(data, k) ^ bit(line, k - tap) ^ bit(line, k - 23)) << k;

        descramble(line, line, history);
        EXPECT_TRUE(std::equal(data.begin() + 3, data.end(), line.begin() + 3)) << "from a wrong history";
    }
}

TEST(Dsp, EnergyPeak)
{
    std::vector<Sample> x(60, 100);
    std::fill_n(x.begin() + 23, 8, 400);
    EXPECT_EQ(DspFindEnergyPeak16(x, 8, 2800), 23);
    EXPECT_EQ(DspFindEnergyPeak16(x, 8, 3000), NO_ENERGY_PEAK);
    EXPECT_EQ(DspFindEnergyPeak32(std::vector<int32_t>(4, 25000), 2, 0, 0), NO_ENERGY_PEAK);
}

TEST(Dsp, PatternSearchPlacesAReversal)
{
    static std::vector<std::pair<Pattern, int>> found;
    found.clear();
    auto x = Tones({{1000, -20}}, 0.03);
    for (Sample& sample : Samples{x}.subspan(96 + 20))
        sample = Sample(-sample);

    PatternSearch search;
    DspSetPatternSearch(search, 0, 16, [](Pattern pattern, int position) { found.emplace_back(pattern, position); });
    search.armed = true;
    DspSearchPattern(search, ConstSamples{x}.subspan(48, 48));
    DspSearchPattern(search, ConstSamples{x}.subspan(96, 48));
    EXPECT_THAT(found, ElementsAre(Pair(Pattern::PERIODIC, 0),
                                   Pair(Pattern::REVERSAL, testing::AllOf(testing::Ge(20), testing::Le(24)))));
}

TEST(Dsp, BandEdgesGiveTheTimingPhase)
{
    // Alternating symbols, sampled twice each: a shift of a quarter symbol turns the product by a quarter turn.
    const auto angle = [](double shift) {
        std::vector<Complex16> x(400);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = {Sample(400 * std::cos(TURN * (double(i) / 2 + shift) / 2)), 0};
        BandEdgeState state{};
        const auto [q, p] = DspBandEdgeTimingError(x, state);
        return std::atan2(p, q);
    };
    EXPECT_NEAR(std::abs(std::remainder(angle(0.25) - angle(0), TURN)), TURN / 4, 0.05);
}

TEST(Dsp, ResamplersReturnATone)
{
    const auto x = Tones({{2100, -10}}, 0.3);
    std::vector<Sample> slow(1800), y(1600);
    int32_t down = 0, up = 0;
    EXPECT_EQ(DpResample8000To7200(x, slow, down), 2000);
    EXPECT_EQ(DpResample7200To8000(slow, y, up), 1440);

    std::complex<double> tone;
    double power = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        tone += std::polar(1.0, TURN * 2100 * double(i) / 8000) * double(y[i]) / 1600.0;
        power += y[i] * y[i] / 1600.0;
    }
    EXPECT_NEAR(10 * std::log10(power) - 20 * std::log10(sim::RMS_AT_0_DBM), -10, 1);
    EXPECT_LT(1 - 2 * std::norm(tone) / power, 1e-4);
}

TEST(Dsp, SilenceResamplesToSilenceAtTheSamePace)
{
    constexpr int32_t ROW = 1 << RESAMPLER_PHASE_SHIFT;
    for (const auto resample : {DpResample8000To7200, DpResample7200To8000}) {
        for (const size_t count : {0, 1, 7, 48, 53}) {
            for (const int32_t start : {-ROW / 2, 0, 12345, 9 * ROW - 1}) {
                // The click lies where the filter may or may not reach; silence must be walked through all the same.
                std::vector<Sample> silence(2 * count + RESAMPLER_TAPS), click = silence, y(count, 1), unused(count);
                click.back() = INT16_MAX;
                int32_t quiet = start, heard = start;
                EXPECT_EQ(resample(silence, y, quiet), resample(click, unused, heard)) << count << " from " << start;
                EXPECT_EQ(quiet, heard) << count << " from " << start;
                EXPECT_THAT(y, testing::Each(0));
            }
        }
    }
}

} // namespace
