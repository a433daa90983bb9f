// Error control through the sudden events of a long-distance connection: the call rides through, retrains or
// renegotiates, and no byte arrives wrong.
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

namespace {

struct Event {
    const char* name;
    sim::Impairments impairments;
};

/// Each comes once the call is up, during the data.
constexpr double EVERY_SECONDS = 30;
constexpr double DATA_SECONDS = 30;
constexpr int BITS_PER_CHARACTER = 10;

const Event EVENTS[] = {
    {"a dropout of 20 ms", {.dropouts = {20, EVERY_SECONDS}}},
    {"a phase hit of 20 degrees", {.phaseHits = {20, EVERY_SECONDS}}},
    {"a gain step of 6 dB", {.gainHits = {6, EVERY_SECONDS}}},
};

struct Modulation {
    const char* settings;
    int bps;
};

TEST(SuddenEvents, LoseNoByteUnderErrorControl)
{
    for (const auto& [settings, bps] : {Modulation{"AT+MS=V32B", 14400}, Modulation{"AT+MS=V34", 33600}})
        for (const Event& event : EVENTS) {
            SCOPED_TRACE(std::string(settings) + " with " + event.name);
            TwoModems modems({.impairments = event.impairments});
            ASSERT_TRUE(modems.Connect(settings, settings));
            EXPECT_THAT(modems.callerResult, testing::HasSubstr("V42"));
            // The line has been up for less than this.
            ASSERT_LT(modems.clock.Now(), EVERY_SECONDS);
            const auto bytes = size_t(bps / BITS_PER_CHARACTER * DATA_SECONDS);
            EXPECT_TRUE(modems.Transfer(bytes, 3 * DATA_SECONDS));
        }
}

// V.32bis holds off a fallback retrain for its first 15 s of data, and its equaliser adapts too slowly then to take up
// a step of level; in the last of the training its receiver coasts. A step either way, then one back 12 or 18 s later,
// must each cost no more than a few frames.
TEST(SuddenEvents, V32bisFollowsAGainStepInTrainingAndEarlyInData)
{
    // In the line's time, which starts 4.4 s after the modems', when the answerer goes off hook: V.32bis hears the
    // answerer's R2 by 11.5 s of it and is in data by 15.5 s.
    struct Steps {
        double db, everySeconds;
    };
    constexpr size_t BYTES = 40000;
    // A step at 8.4 s comes just before the caller hears R1, while it trains on the answerer's first TRN.
    for (const auto& [db, everySeconds] :
         {Steps{6, 8.4}, Steps{-6, 8.4}, Steps{6, 12}, Steps{-6, 12}, Steps{6, 18}, Steps{-6, 18}}) {
        SCOPED_TRACE(testing::Message() << db << " dB every " << everySeconds << " s");
        TwoModems modems({.impairments = {.gainHits = {db, everySeconds}}});
        ASSERT_TRUE(modems.Connect("AT+MS=V32B", "AT+MS=V32B"));
        EXPECT_THAT(modems.callerResult, testing::HasSubstr("14400"));
        // 40,000 bytes take 24 s at 14400 bit/s; a stall until the hold-off ends, or a retrain, takes 10 s more.
        const double start = modems.clock.Now();
        EXPECT_TRUE(modems.Transfer(BYTES, 40));
        EXPECT_LT(modems.clock.Now() - start, 27);
    }
}

// A phase hit early in the data leaves the V.32bis receiver making errors at twice its fallback's limit: that cannot
// wait out the 15 s hold-off, and the call retrains at once.
TEST(SuddenEvents, V32bisRetrainsAtOnceWhenAPhaseHitLosesReception)
{
    TwoModems modems({.impairments = {.phaseHits = {20, 25}}});
    ASSERT_TRUE(modems.Connect("AT+MS=V32B", "AT+MS=V32B"));
    // 40,000 bytes take 24 s at 14400 bit/s, and the hits at 25 and 50 s of the line's time cost a retrain of about
    // 10 s each: 46 s in all. Waiting out the hold-off after the first made it 56 s.
    const double start = modems.clock.Now();
    EXPECT_TRUE(modems.Transfer(40000, 120));
    EXPECT_LT(modems.clock.Now() - start, 50);
}

} // namespace
