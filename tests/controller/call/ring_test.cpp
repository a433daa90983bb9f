// Telling rings from other bursts, by their length, their frequency and their pattern.
#include "sim/host/core_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

/// Rings for `on` seconds and rests for `off`. The ring voltage shows in the samples if it has a frequency.
void Ring(sim::CoreHost& host, double on, double off, double hertz = 0)
{
    host.Post(Message::RING_SIGNAL, 1);
    for (int time = 0; time < on * CODEC_RATE_HZ;) {
        std::array<Sample, BLOCK_SAMPLES> rx, tx;
        for (Sample& sample : rx)
            sample = Sample(8000 * std::sin(2 * std::numbers::pi * hertz * time++ / CODEC_RATE_HZ));
        host.Process(rx, tx);
    }
    host.Post(Message::RING_SIGNAL, 0);
    host.Run(off);
}

TEST(Ringing, IsCountedAndAnsweredWhileShortBurstsAreIgnored)
{
    sim::CoreHost host;
    host.Command("ATE0S0=2");
    Ring(host, 0.2, 4);
    EXPECT_EQ(host.Take(), "");

    Ring(host, 2, 4);
    EXPECT_EQ(host.Command("ATS1?"), "\r\nRING\r\n\r\n001\r\n\r\nOK\r\n");
    EXPECT_EQ(host.Seen(Status::HOOK_STATE, OFF_HOOK), 0);
    Ring(host, 2, 1);
    EXPECT_EQ(host.Take(), "\r\nRING\r\n");
    EXPECT_EQ(host.Seen(Status::HOOK_STATE, OFF_HOOK), 1);

    host.Send("x");
    host.Run(0.1);
    EXPECT_EQ(host.Take(), "\r\nNO CARRIER\r\n");
}

TEST(Ringing, CountStartsAgainAfterEightQuietSeconds)
{
    sim::CoreHost host;
    host.Command("ATE0S0=2");
    Ring(host, 2, 8.5);
    Ring(host, 2, 4);
    EXPECT_EQ(host.Take(), "\r\nRING\r\n\r\nRING\r\n");
    EXPECT_EQ(host.Seen(Status::HOOK_STATE, OFF_HOOK), 0);
}

TEST(Ringing, NeedsTheRightFrequencyWhereTheInterfaceDoesNotCheckIt)
{
    for (const auto& [hertz, valid] :
         {std::pair{0, false}, {10, false}, {16, true}, {25, true}, {60, true}, {80, false}}) {
        sim::CoreHost host({.lineInterfaceType = 2});
        Ring(host, 2, 1, hertz);
        EXPECT_EQ(host.Heard("RING"), valid) << hertz;
        if (valid) {
            EXPECT_NEAR(host.Last(Status::RING_FREQUENCY)->Get(1), hertz, 1);
        }
    }
}

TEST(Ringing, PatternsAreToldApart)
{
    struct Case {
        std::string patterns;
        std::vector<double> bursts;
        std::string result;
    };
    const Case cases[] = {
        {"15", {2}, "RING A"},
        {"15", {0.8, 0.8}, "RING B"},
        {"15", {0.2, 0.2, 0.8}, "RING C"},
        {"15", {0.2, 0.8, 0.2}, "RING D"},
        {"2", {0.8, 0.8}, "RING"},
        {"14", {2}, ""},
    };
    for (const auto& [patterns, bursts, result] : cases) {
        sim::CoreHost host;
        host.Command("ATS65=" + patterns);
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (const double seconds : bursts)
                Ring(host, seconds, 0.4);
            host.Run(3.6);
            EXPECT_EQ(host.Take(), result.empty() ? "" : "\r\n" + result + "\r\n") << "cycle " << cycle;
        }
    }
}

} // namespace
