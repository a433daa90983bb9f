// Calls from a Corvane to the other kinds of hardware, with the real core at both ends.
#include "driver/diagnostics/call_stats.h"
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

struct CallCase {
    std::string hardware, carrier;
    int leastBps;
};

class CallOver : public TestWithParam<CallCase> {};

const CallCase CALLS[] = {
    {"intel-si3038", "V22B", 2400}, {"intel-si3038", "V32B", 14400}, {"intel-si3038", "V34", 28800},
    {"hda-jarnell", "V22B", 2400},  {"hda-jarnell", "V32B", 14400},  {"hda-jarnell", "V34", 28800},
    {"usb-brisell", "V22B", 2400},  {"usb-brisell", "V32B", 14400},  {"usb-brisell", "V34", 28800},
    {"vandry", "V34", 28800},       {"tolmere", "V34", 28800},
};

/// Every board, on a PC of one, two or four processors whose steps are shaken.
class CallOnProcessors : public TestWithParam<std::tuple<std::string, int>> {};

std::vector<std::string> EveryBoard()
{
    std::vector<std::string> names;
    for (const HardwareKind& kind : HardwareCatalogue())
        names.push_back(kind.name);
    return names;
}

/// Calls the modem of the second port from the first, and passes `bytes` each way.
void CallAndPassData(PcBench& bench, const std::string& carrier, size_t bytes, uint32_t leastBps)
{
    ComPort caller("COM3"), answerer("COM4");
    ASSERT_THAT(caller.Command("AT+MS=" + carrier + ",0"), EndsWith("OK\r\n"));
    ASSERT_TRUE(PlaceCall(caller, answerer));

    const std::string up = RandomBytes(bytes, 1), down = RandomBytes(bytes, 2);
    caller.Send(up);
    answerer.Send(down);
    bench.pc.RunUntil([&] { return caller.received.size() >= down.size() && answerer.received.size() >= up.size(); },
                      4s);
    EXPECT_TRUE(answerer.Take() == up);
    EXPECT_TRUE(caller.Take() == down);
    const auto stats = bench.Xface(XFACE_READ_CALL_STATS, {}, sizeof(CallStatsBlock))->As<CallStatsBlock>();
    EXPECT_THAT((std::array{stats.finalRxRate, stats.finalTxRate}), Each(Ge(leastBps)));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Hardware, CallOver, ValuesIn(CALLS),
                         [](const auto& test) { return NameOfTest(test.param.hardware + '_' + test.param.carrier); });

INSTANTIATE_TEST_SUITE_P(Hardware, CallOnProcessors, Combine(ValuesIn(EveryBoard()), Values(1, 2, 4)),
                         [](const auto& test) {
                             return NameOfTest(std::get<0>(test.param)) + '_' + std::to_string(std::get<1>(test.param));
                         });

TEST_P(CallOnProcessors, ConnectsAndPassesDataIntact)
{
    const auto& [hardware, processors] = GetParam();
    for (const uint32_t seed : {1, 2}) {
        SCOPED_TRACE(seed);
        PcBench bench({.timing = {.processors = processors, .jitter = processors > 1 ? 25us : 0us, .seed = seed}});
        bench.Plug();
        bench.Plug(hardware);
        CallAndPassData(bench, "V34", 7200, 28800);
    }
}

TEST_P(CallOver, ConnectsAndPassesDataIntact)
{
    const auto& [hardware, carrier, leastBps] = GetParam();
    PcBench bench;
    bench.Plug();
    bench.Plug(hardware);
    CallAndPassData(bench, carrier, size_t(leastBps) / 4, uint32_t(leastBps));
}
