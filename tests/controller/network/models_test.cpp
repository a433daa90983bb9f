// A few of the network models, each with a modulation that meets it in the field: the call comes up at a rate that
// the model allows and carries a mixed file exactly, both ways at once.
#include "sim/line/networks.h"
#include "tests/support/server_call.h"
#include "tests/support/two_modems.h"

namespace {

struct Case {
    const char* model;
    const char* settings;
    int leastBps;
    /// Of the mixed file, each way.
    size_t bytes;
    bool server = false;
    sim::TrunkSettings trunk = {};
};

const Case CASES[] = {
    {"local-short", "AT+MS=V34", 33600, 60'000},
    {"international-long", "AT+MS=V34", 24000, 40'000},
    {"carrier-medium", "AT+MS=V34", 26400, 40'000},
    {"national-long", "AT+MS=V32B", 14400, 20'000},
    {"carrier-worst", "AT+MS=V22B", 2400, 3'000},
    {"local-long", "AT+MS=V90", 37333, 60'000, true},
    {"local-long", "AT+MS=V90", 28000, 40'000, true, {.padDb = 6, .robbedBits = 1}},
    {"national-long", "AT+MS=V92", 34666, 60'000, true, {.padDb = 3}},
};

constexpr double SECONDS = 60;

int Bps(const sim::CoreHost& modem)
{
    const StatusRecord* report = modem.Last(Status::RX_RATE);
    return report ? int(CtlRateBitToBps(report->Get<RateMask>(1))) : 0;
}

/// Sends the file each way at once; both ends must receive exactly it.
void ExpectCarried(sim::Clock& clock, sim::CoreHost& near, sim::CoreHost& far, const std::string& file)
{
    far.Send(file);
    near.Send(file);
    clock.RunUntil([&] { return near.received.size() >= file.size() && far.received.size() >= file.size(); }, SECONDS);
    EXPECT_TRUE(Arrived("caller", file, near.Take()));
    EXPECT_TRUE(Arrived("far end", file, far.Take()));
}

TEST(NetworkModels, CarryAMixedFileAtTheirRates)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.model) + " with " + c.settings);
        const sim::NetworkModel& model = *sim::FindNetwork(c.model);
        const std::string file = MixedData(c.bytes, 1);
        if (c.server) {
            ServerCall call({.line = LoopToTrunk(model), .trunk = c.trunk});
            ASSERT_TRUE(call.Connect(c.settings));
            EXPECT_GE(call.DownBps(), c.leastBps);
            ExpectCarried(call.clock, call.caller, call.server, file);
        } else {
            TwoModems modems(AnalogueCall(model));
            ASSERT_TRUE(modems.Connect(c.settings, c.settings));
            EXPECT_GE(Bps(modems.caller), c.leastBps);
            ExpectCarried(modems.clock, modems.caller, modems.answerer, file);
        }
    }
}

} // namespace
