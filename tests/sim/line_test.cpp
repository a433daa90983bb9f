// Every pump is judged on this line, so its figures are measured here.
#include "sim/line/networks.h"
#include "sim/line/trunk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <numbers>
#include <numeric>
#include <set>
#include <tuple>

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

/// The complex amplitude at `hz` over samples `first` to `first + count`, of a tone that repeats every second.
std::complex<double> Phasor(const std::vector<Sample>& heard, double hz, long first = CODEC_RATE_HZ,
                            long count = CODEC_RATE_HZ)
{
    std::complex<double> sum;
    for (long n = first; n < first + count; ++n)
        sum += 2.0 / double(count) * heard[n] * std::polar(1.0, -2 * std::numbers::pi * hz * double(n) / CODEC_RATE_HZ);
    return sum;
}

double Degrees(std::complex<double> ratio)
{
    return std::arg(ratio) * 180 / std::numbers::pi;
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

/// The group delay around `hz`, in samples, from the phases of two tones 10 Hz apart.
double GroupDelay(const LineSettings& line, double hz)
{
    const double low = hz - 5;
    const double high = hz + 5;
    const std::vector<Sample> sent = Tone({low, high}, -13, 3);
    const Heard heard = Listen(line, sent);
    const auto response = [&](double f) { return Phasor(heard.far, f) / Phasor(sent, f); };
    return -std::arg(response(high) / response(low)) / (2 * std::numbers::pi * (high - low) / CODEC_RATE_HZ);
}

TEST(Line, GroupDelayRisesTowardsTheEdgesAndLeavesTheLevel)
{
    LineSettings line = CLEAN;
    line.delayMs = 10;
    line.impairments.groupDelayLowMs = 1.5;
    line.impairments.groupDelayHighMs = 3;
    const double centre = GroupDelay(line, 1800);
    EXPECT_NEAR(centre, 122 + 80, 0.5);
    EXPECT_NEAR(GroupDelay(line, 600) - centre, 1.5 * 8, 0.4);
    EXPECT_NEAR(GroupDelay(line, 3000) - centre, 3 * 8, 0.4);
    for (double hz : {300, 600, 1800, 3000, 3400})
        EXPECT_NEAR(Analyse(Listen(line, Tone({hz}, -10, 3)).far, hz).toneDbm, -25, 0.1) << hz;
}

TEST(Line, PhaseJitterAndHitsTurnTheCarrier)
{
    LineSettings line = CLEAN;
    line.impairments.jitterDegrees = 10;
    line.impairments.jitterHz = 50;
    Heard heard = Listen(line, Tone({1800}, -10, 3));
    // Phase modulation by b radians peak puts b/2 of the carrier into each first sideband.
    for (double side : {1750, 1850})
        EXPECT_NEAR(4 * std::abs(Phasor(heard.far, side) / Phasor(heard.far, 1800)) * 180 / std::numbers::pi, 10, 0.2);

    line.impairments = {.phaseHits = {.size = 20, .everySeconds = 0.5}};
    heard = Listen(line, Tone({1800}, -10, 3));
    const auto phaseAt = [&](long first) { return Phasor(heard.far, 1800, first, 400); };
    EXPECT_NEAR(Degrees(phaseAt(4400) / phaseAt(3000)), 20, 0.2);
    EXPECT_NEAR(Degrees(phaseAt(8400) / phaseAt(3000)), 0, 0.2);
}

TEST(Line, GainStepsAndDropoutsComeAtTheirTimes)
{
    LineSettings line = CLEAN;
    line.impairments.gainHits = {.size = 6, .everySeconds = 0.5};
    Heard heard = Listen(line, Tone({1800}, -10, 3));
    const auto levelAt = [&](long first) { return 20 * std::log10(std::abs(Phasor(heard.far, 1800, first, 400))); };
    EXPECT_NEAR(levelAt(4400) - levelAt(3000), 6, 0.05);
    EXPECT_NEAR(levelAt(8400) - levelAt(3000), 0, 0.05);

    line.impairments = {.dropouts = {.size = 20, .everySeconds = 0.5}};
    heard = Listen(line, Tone({1020}, -10, 3));
    std::vector<long> silences;
    for (long n = 1000, run = 0; n < Count(heard.far); ++n)
        if (heard.far[n] == 0)
            ++run;
        else if (const long silence = std::exchange(run, 0); silence > 20)
            silences.push_back(silence);
    EXPECT_THAT(silences, testing::Each(testing::AllOf(testing::Ge(159), testing::Le(161))));
    EXPECT_EQ(silences.size(), 3u);
}

TEST(Line, ImpulsesAndAToneInterfereAtTheirLevels)
{
    LineSettings line = CLEAN;
    line.impairments.impulseDb = 6;
    line.impairments.impulsesPerSecond = 20;
    const Heard heard = Listen(line, {});
    int bursts = 0;
    double power = 0;
    int loud = 0;
    for (size_t n = 0; n < heard.far.size(); ++n) {
        bursts += heard.far[n] != 0 && (n == 0 || heard.far[n - 1] == 0);
        if (heard.far[n] != 0) {
            power += double(heard.far[n]) * heard.far[n];
            ++loud;
        }
    }
    EXPECT_NEAR(bursts, 40, 19);
    EXPECT_NEAR(10 * std::log10(power / loud / (RMS_AT_0_DBM * RMS_AT_0_DBM)), -25 - 6, 1);

    line.impairments = {.toneHz = 2600, .toneDb = 20};
    const Spectrum tone = Analyse(Listen(line, {}).far, 2600);
    EXPECT_NEAR(tone.toneDbm, -45, 0.05);
    EXPECT_LT(tone.restDbm, -90);
}

// As an amplifier's would, they follow the signal: 6 dB less of it takes the second 6 dB further down, the third 12.
TEST(Line, HarmonicsStandBelowTheSignal)
{
    LineSettings line = CLEAN;
    line.impairments.secondHarmonicDb = 30;
    line.impairments.thirdHarmonicDb = 40;
    for (const auto& [levelDbm, secondDb, thirdDb] : {std::tuple{-10, 30, 40}, {-16, 36, 52}}) {
        const Heard heard = Listen(line, Tone({1020}, levelDbm, 3));
        const auto below = [&](double hz) {
            return 20 * std::log10(std::abs(Phasor(heard.far, 1020) / Phasor(heard.far, hz)));
        };
        EXPECT_NEAR(below(2040), secondDb, 0.2) << levelDbm;
        EXPECT_NEAR(below(3060), thirdDb, 0.2) << levelDbm;
    }
}

TEST(Line, EachCodecConversionAddsItsQuantisingNoise)
{
    struct Case {
        Law law;
        int conversions;
        double leastSnrDb, mostSnrDb;
    };
    // G.711's companding leaves a sine at -10 dBm0 about 38 dB over its noise, and a second coder adds as much again.
    for (const auto [law, conversions, least, most] : {Case{Law::MU, 1, 37.5, 39.5}, Case{Law::MU, 2, 34.5, 36.5},
                                                       Case{Law::A, 1, 37.5, 40}, Case{Law::A, 2, 34.5, 37}}) {
        LineSettings line = CLEAN;
        line.lossDb = 0;
        line.impairments = {.codecConversions = conversions, .codecLaw = law};
        const auto [tone, rest] = Analyse(Listen(line, Tone({1020}, -10, 3)).far, 1020);
        EXPECT_NEAR(tone, -10, 0.3) << conversions;
        EXPECT_GT(tone - rest, least) << conversions;
        EXPECT_LT(tone - rest, most) << conversions;
    }

    LineSettings line = CLEAN;
    line.lossDb = 0;
    line.impairments = {.codecConversions = 1, .codecPadDb = 6};
    EXPECT_NEAR(Analyse(Listen(line, Tone({1020}, -10, 3)).far, 1020).toneDbm, -16, 0.1);
}

TEST(Networks, EachHasItsOwnNameAndItsLevels)
{
    std::set<std::string_view> names;
    for (const NetworkModel& model : NetworkModels()) {
        EXPECT_TRUE(names.insert(model.name).second) << model.name;
        EXPECT_EQ(FindNetwork(model.name), &model);
    }
    EXPECT_EQ(FindNetwork("nowhere"), nullptr);

    // A 3 dB pad between two medium loops, and the receiver's noise at -68 dBm whatever the pad.
    const LineSettings line = AnalogueCall(*FindNetwork("national-medium"));
    EXPECT_NEAR(Analyse(Listen(line, Tone({1800}, -10, 3)).far, 1800).toneDbm, -10 - 2 * 8.4 - 3, 0.3);
    const std::vector<Sample> heard = Listen(line, {}).far;
    const auto silence = std::span(heard).last(CODEC_RATE_HZ);
    const double power = std::inner_product(silence.begin(), silence.end(), silence.begin(), 0.0) / Count(silence);
    EXPECT_NEAR(10 * std::log10(power / (RMS_AT_0_DBM * RMS_AT_0_DBM)), -68, 0.2);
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
