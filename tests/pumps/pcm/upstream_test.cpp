// The PCM upstream's parts on their own: CPd, the precoder and prefilter, and the interpolator.
#include "pumps/pcm/front_end.h"
#include "pumps/pcm/upstream.h"
#include "pumps/pcm/upstream_interpolator.h"
#include "sim/host/core_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace {

/// A CPd with one constellation of evenly spaced levels.
struct Cpd {
    std::vector<uint8_t> Body() const
    {
        std::vector<uint8_t> body;
        const auto word = [&](size_t value) { body.insert(body.end(), {uint8_t(value), uint8_t(value >> 8)}); };
        word(CPD_RATE.With(0b1110, rate));
        word(gain);
        body.insert(body.end(), UPSTREAM_FRAME_SYMBOLS, modulus);
        for (const std::vector<int16_t>& filter : filters)
            word(filter.size());
        for (const std::vector<int16_t>& filter : filters)
            std::ranges::for_each(filter, word);
        body.insert(body.end(), {firstIndex, 0, 0, 0, levels, 0, 0, 0, 0, 0});
        for (int i = 0; i < levels; ++i)
            word(spacing / 2 + spacing * i);
        return body;
    }

    static constexpr int SPACING = 128;

    int rate = 1;
    uint16_t gain = 131; ///< with the transmitter's own, 1
    uint8_t modulus = 9;
    /// The precoder's zeros and poles, then the prefilter's.
    std::array<std::vector<int16_t>, 4> filters;
    uint8_t firstIndex = 0;
    uint8_t levels = 64;
    int spacing = SPACING;
};

std::vector<Sample> Transmit(const UpstreamParameters& parameters, int blocks)
{
    V34BitSource source{};
    V34TxInitBitSource(source, Role::ANSWERING, nullptr);
    UpstreamTxState tx{};
    PcmStartUpstreamData(tx, parameters);
    std::vector<Sample> out(blocks * BLOCK_SAMPLES);
    for (size_t at = 0; at < out.size(); at += BLOCK_SAMPLES)
        PcmRunUpstreamTransmitter(tx, source, std::span{out}.subspan(at, BLOCK_SAMPLES));
    return out;
}

TEST(Cpd, IsIgnoredIfItCannotBeSentWith)
{
    UpstreamParameters kept{};
    const std::vector<uint8_t> good = Cpd{.filters = {{{1, 2}, {3}, {4, 5}, {6}}}}.Body();
    ASSERT_TRUE(V92ParseUpstreamParameters(good, kept));

    std::vector<std::vector<uint8_t>> bad = {
        Cpd{.rate = 20}.Body(),      Cpd{.modulus = 0}.Body(),
        Cpd{.modulus = 65}.Body(),   Cpd{.filters = {std::vector<int16_t>(MAX_UPSTREAM_TAPS + 1)}}.Body(),
        Cpd{.firstIndex = 1}.Body(), Cpd{.firstIndex = 6}.Body(),
        Cpd{.levels = 129}.Body(),   Cpd{.spacing = 0}.Body(),
        Cpd{.spacing = -128}.Body(),
    };
    for (size_t length = 0; length < good.size(); ++length)
        bad.emplace_back(good.begin(), good.begin() + length);
    for (const std::vector<uint8_t>& body : bad) {
        SCOPED_TRACE(&body - bad.data());
        UpstreamParameters parameters = kept;
        EXPECT_FALSE(V92ParseUpstreamParameters(body, parameters));
        EXPECT_EQ(Transmit(parameters, 1), Transmit(kept, 1));
    }
}

// This one is for the sanitizers to judge.
TEST(Cpd, CannotHarmTheTransmitterHoweverItIsDamaged)
{
    const std::vector<int16_t> loud(40, INT16_MIN);
    const std::vector<uint8_t> good = Cpd{.rate = 19, .gain = 0xFFFF, .filters = {loud, loud, loud, loud}}.Body();
    std::minstd_rand random;
    UpstreamParameters parameters{};
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> body = good;
        body.resize(body.size() + random() % 600, uint8_t(random()));
        for (int i = 0; i < 3; ++i)
            body[random() % (i == 0 ? 24 : good.size())] = uint8_t(random());
        if (V92ParseUpstreamParameters(body, parameters) && parameters.bitsPerFrame > 0) {
            ++accepted;
            Transmit(parameters, 2);
        }
    }
    EXPECT_GT(accepted, 500);
    EXPECT_LT(accepted, 2500);
}

TEST(UpstreamEncoder, PrecodesSoThatTheChannelPutsItsOutputBackOnTheLevels)
{
    // Precoder and prefilter together are (1 + D / 4) (1/2 + D / 4) / ((1 + 3/4 D - D^2 / 4) (1 - D / 4)).
    UpstreamParameters parameters{};
    const Cpd cpd{.filters = {{{8192}, {-12288, 4096}, {16384, 8192}, {4096}}}};
    ASSERT_TRUE(V92ParseUpstreamParameters(cpd.Body(), parameters));
    const std::vector<Sample> sent = Transmit(parameters, 10);

    double x1 = 0, x2 = 0, level = 0, before = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const Sample sample = sent[i];
        const double x = 2 * (sample - before / 4 - x1 / 4);
        level = x + 0.75 * x1 - 0.25 * x2 - level / 4;
        ASSERT_LT(std::abs(std::remainder(level - Cpd::SPACING / 2, Cpd::SPACING)), Cpd::SPACING / 8);
        // Of each class, the point that leaves the least: a class's points lie a modulus of levels apart, on both
        // sides of zero, and the trellis symbols' classes are twice as wide.
        const int width = (CarriesTrellisBit(i % UPSTREAM_FRAME_SYMBOLS) ? 2 : 1) * cpd.modulus * Cpd::SPACING;
        ASSERT_LT(std::abs(x), width / 2 + 16) << i;
        x2 = std::exchange(x1, x);
        before = sample;
    }
}

constexpr double TONE_RADIANS = 2 * std::numbers::pi * 3000 / CODEC_RATE_HZ;
int generated;

int Tone(Samples out)
{
    for (Sample& sample : out)
        sample = Sample(std::lround(4000 * std::cos(TONE_RADIANS * generated++)));
    return Count(out);
}

TEST(UpstreamInterpolator, FollowsTheRecoveredClockAndTakesASingleStep)
{
    sim::CoreHost host;
    const sim::CoreHost::Scope scope(host);
    for (const double drift : {0.0, 2e-4, -2e-4}) {
        SCOPED_TRACE(drift);
        V34RxFrontEndInit(0, 0, false, nullptr);
        PcmFrontEnd().timingDrift = int32_t(std::ldexp(drift, 36));
        UpstreamInterpolator up;
        PcmSetFrameParameter(up, Tone);
        generated = 0;

        // A block's component at the frequency that the tone should have on the codec's clock.
        int sent = 0;
        const auto next = [&] {
            std::array<Sample, BLOCK_SAMPLES> block;
            PcmUpstreamTxBlock(up, block);
            std::complex<double> sum;
            for (const Sample sample : block)
                sum += std::polar(1.0, -TONE_RADIANS * (1 - drift) * sent++) * double(sample);
            return sum;
        };
        const auto settled = [&] { return next(), next(), next(), next(), next(); };

        // The phase wraps several times meanwhile.
        const std::complex<double> first = settled();
        for (int block = 0; block < 400; ++block)
            ASSERT_LT(std::abs(next() / first - 1.0), 0.003) << block;

        PcmSetUpstreamTimingStep(up, 0xC000);
        EXPECT_NEAR(std::arg(settled() / first), -0.75 * TONE_RADIANS, 0.003);
    }
}

} // namespace
