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

} // namespace
