// Every pump is judged on this line, so its figures are measured here.
#include "sim/line/trunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <numbers>

namespace {

using namespace sim;

constexpr LineSettings CLEAN{.snrDb = 200, .delayMs = 0, .lowEdgeHz = 0, .highEdgeHz = 0, .nearEchoDb = {}};

/// What both ends hear in two seconds while the first one sends.
struct Heard {
    std::vector<Sample> near, far;
};

Heard Listen(const LineSettings& line, const std::vector<Sample>& sound)
{
    Exchange exchange(line);
    Heard heard;
    size_t next = 0;
    FunctionStation sender(exchange.AddSubscriber("1"), [&](Samples rx, Samples tx) {
        heard.near.insert(heard.near.end(), rx.begin(), rx.end());
        for (Sample& sample : tx)
            sample = next < sound.size() ? sound[next++] : 0;
    });
    FunctionStation listener(exchange.AddSubscriber("2"),
                             [&](Samples rx, Samples) { heard.far.insert(heard.far.end(), rx.begin(), rx.end()); });
    exchange.Lease(sender.jack, listener.jack);
    Clock{&sender, &listener}.Run(2);
    return heard;
}

struct Spectrum {
    double toneDbm, restDbm;
};

/// The last second, split into the component at `hz` and all else.
Spectrum Analyse(const std::vector<Sample>& heard, double hz)
{
    const auto second = std::span(heard).last(CODEC_RATE_HZ);
    const auto phasor = [&](int n) { return std::polar(1.0, 2 * std::numbers::pi * hz * n / CODEC_RATE_HZ); };
    std::complex<double> tone;
    for (int n = 0; n < Count(second); ++n)
        tone += 2.0 / Count(second) * second[n] * std::conj(phasor(n));
    double rest = 0;
    for (int n = 0; n < Count(second); ++n)
        rest += std::pow(second[n] - (tone * phasor(n)).real(), 2) / Count(second);
    const auto dbm = [](double power) { return 10 * std::log10(power / (RMS_AT_0_DBM * RMS_AT_0_DBM)); };
    return {dbm(std::norm(tone) / 2), dbm(rest)};
}

long PeakPosition(const std::vector<Sample>& heard)
{
    return std::ranges::max_element(heard) - heard.begin();
}

TEST(Line, LossAndNoiseAreAsSet)
{
    const auto [tone, noise] = Analyse(Listen({.lossDb = 12, .snrDb = 25}, Tone({1800}, -10, 3)).far, 1800);
    EXPECT_NEAR(tone, -22, 0.1);
    EXPECT_NEAR(tone - noise, 25, 0.3);
}

TEST(Line, SignalAndEchoesTakeTheHardwareLatency)
{
    LineSettings line = CLEAN;
    line.delayMs = 50;
    line.nearEchoDb = 10;
    const Heard heard = Listen(line, {30000});
    EXPECT_EQ(PeakPosition(heard.far), 122 + 400);
    EXPECT_EQ(PeakPosition(heard.near), 122);

    line.farEchoDb = 6;
    EXPECT_EQ(PeakPosition(Listen(line, {30000}).near), 122 + 800);
}

TEST(Line, ShiftAndClockOffsetMoveAToneCleanly)
{
    for (double hz : {300, 1800, 3600}) {
        LineSettings line = CLEAN;
        line.shiftHz = 7;
        line.clockOffsetPpm = 100;
        const auto [tone, rest] = Analyse(Listen(line, Tone({hz}, -10, 3)).far, hz / 1.0001 + 7);
        EXPECT_NEAR(tone, -25, 0.1) << hz;
        EXPECT_GT(tone - rest, 55) << hz;
    }
}

TEST(Line, SlopeTiltsTheBand)
{
    LineSettings line = CLEAN;
    line.slopeDb = 8;
    const auto level = [&](double hz) { return Analyse(Listen(line, Tone({hz}, -10, 3)).far, hz).toneDbm; };
    EXPECT_NEAR(level(300) - level(3400), 8, 0.1);
    EXPECT_NEAR(level(1800), -25, 0.1);
}

TEST(G711, EveryLevelEncodesToItself)
{
    EXPECT_EQ(G711Decode(Law::MU, 0x80), 32124);
    EXPECT_EQ(G711Decode(Law::A, 0xD5), 8);
    EXPECT_EQ(G711Decode(Law::A, 0x2A), -32256);
    for (Law law : {Law::MU, Law::A})
        for (int code = 0; code < 256; ++code) {
            const int level = G711Decode(law, uint8_t(code));
            EXPECT_EQ(G711Decode(law, G711Encode(law, level)), level) << code;
        }
}

} // namespace
