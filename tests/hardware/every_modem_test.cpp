// What every back-end must do with every chip set that it can have. A model stops the test at any stray access, and
// the bench at anything left allocated.
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

struct Board {
    std::string hardware, controllerText, chipText;
    /// With more than one, the steps of the simulated kernel are shaken.
    int processors = 1;
};

std::vector<Board> Boards()
{
    std::vector<Board> boards = {
        {"vandry", "PCI", "Vandry"},
        {"tolmere", "PCI", "Tolmere"},
        {"tolwick", "PCI", "Tolwick"},
        {"grenmoor", "PCI", "Grenmoor"},
        {"grenlet", "PCI", "Grenlet"},
        {"si3034", "PCI", "Silabs"},
        {"usb-brisell", "USB 2.0 High Speed", "KZ S-Rev:2  L-Rev:2"},
        {"usb-plain", "USB 2.0 High Speed", "Brisell"},
        {"hda-jarnell", "HDA MB", "HDA, KW"},
        {"hda-falburn", "HDA MB", "HDA, KX S-Rev:C  L-Rev:B"},
        {"hda-pellask1", "HDA MB", "HDA, KT  S-Rev:2 L-Rev:2"},
        {"hda-pellask2", "HDA MB", "HDA, KT  S-Rev:2 L-Rev:2"},
    };
    const std::pair<std::string, std::string> AC97[] = {
        {"intel", "Intel"}, {"amd", "AMD"}, {"nvidia", "nVidia"}, {"sis", "SiS"},          {"realtek", "RealTek"},
        {"via", "Via"},     {"ati", "ATI"}, {"ali", "ALi"},       {"ali1535", "ALi1535p"},
    };
    for (const auto& [name, text] : AC97) {
        boards.push_back({name + "-si3038", text, "AC97, KX S-Rev:C  L-Rev:B"});
        boards.push_back({name + "-jarnell", text, "AC97, KW REV:0x1A"});
        boards.push_back({name + "-pellask", text, "AC97, KT  S-Rev:2 L-Rev:2"});
    }
    for (size_t board = 0, count = boards.size(); board < count; ++board)
        boards.push_back({boards[board].hardware, boards[board].controllerText, boards[board].chipText, 4});
    return boards;
}

struct Pulses {
    std::vector<double> breaks, makes;
};

/// Dials 30 by pulses, and times each break and each make between two breaks on the line.
Pulses DialPulses(PcBench& bench, const Modem& modem, ComPort& port)
{
    const auto hookBecomes = [&](bool closed, Duration limit = 500ms) {
        return bench.pc.RunUntil([&] { return modem.jack.OffHook() == closed; }, limit);
    };
    port.Send("ATDP30;\r");
    Pulses pulses;
    if (!hookBecomes(true, 2s))
        return pulses;
    for (double edge = 0; pulses.breaks.size() < 14 && hookBecomes(false, 4s); edge = bench.pc.Now()) {
        const double start = bench.pc.Now();
        if (start - edge < 0.2)
            pulses.makes.push_back(start - edge);
        hookBecomes(true);
        pulses.breaks.push_back(bench.pc.Now() - start);
    }
    return pulses;
}

class EveryModem : public TestWithParam<Board> {
protected:
    bool HookBecomes(bool closed, Duration limit = 500ms)
    {
        return bench.pc.RunUntil([&] { return modem.jack.OffHook() == closed; }, limit);
    }

    PcBench bench{{.timing = {.processors = GetParam().processors, .jitter = GetParam().processors > 1 ? 10us : 0us}}};
    Modem& modem = bench.Plug(GetParam().hardware);
    ComPort port{"COM3"};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Boards, EveryModem, ValuesIn(Boards()), [](const auto& test) {
    const int processors = test.param.processors;
    return NameOfTest(test.param.hardware) + (processors > 1 ? '_' + std::to_string(processors) : "");
});

TEST_P(EveryModem, NamesItselfWorksTheHookAndHearsARingInEachOpening)
{
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        EXPECT_THAT(port.Command("ATI7I8"),
                    HasSubstr('\n' + GetParam().controllerText + "\r\n\r\n" + GetParam().chipText + '\r'));
        port.Send("ATH1\r");
        EXPECT_TRUE(HookBecomes(true));
        EXPECT_TRUE(port.Await("OK", 2s));
        if (opening == 0)
            port.Send("ATH0\r");
        else
            port.Close();
        EXPECT_TRUE(HookBecomes(false, 2s));
        port.Close();
        ASSERT_EQ(port.Open("COM3"), STATUS_SUCCESS);
    }
    const Caller caller(bench);
    EXPECT_TRUE(port.Await("RING\r\n", 8s));
}

TEST_P(EveryModem, PulsesTheDigitsAtTheCountrysRatio)
{
    const Pulses pulses = DialPulses(bench, modem, port);
    constexpr double tolerance = 0.0025;
    EXPECT_THAT(pulses.breaks, AllOf(SizeIs(13), Each(DoubleNear(0.061, tolerance))));
    EXPECT_THAT(pulses.makes, AllOf(SizeIs(11), Each(DoubleNear(0.039, tolerance))));
    EXPECT_EQ(modem.jack.DialledDigits(), "30");
    EXPECT_THAT(port.Take(), EndsWith("OK\r\n"));
}

// An AC-link back-end is still waiting for the end of the frame that carried the pins when the hook has moved, and on
// a busy machine that can last milliseconds. It must not lengthen the pulse that the edge begins.
TEST(PulseDialling, TimesEachPulseFromItsEdgeHoweverLongTheSwitchLasts)
{
    PcBench bench;
    const Modem& modem = bench.Plug("intel-si3038");
    ComPort port{"COM3"};
    static void (*open)(HwContext&), (*close)(HwContext&);
    constexpr ULONG AFTER_EDGE_US = 3000;
    HwOps& ops = RecordOf(modem).hw.ops;
    open = std::exchange(ops.hookSwitchOn, [](HwContext& hw) {
        open(hw);
        KeStallExecutionProcessor(AFTER_EDGE_US);
    });
    close = std::exchange(ops.hookSwitchOff, [](HwContext& hw) {
        close(hw);
        KeStallExecutionProcessor(AFTER_EDGE_US);
    });
    const Pulses pulses = DialPulses(bench, modem, port);
    ops.hookSwitchOn = open;
    ops.hookSwitchOff = close;
    EXPECT_THAT(pulses.breaks, AllOf(SizeIs(13), Each(DoubleNear(0.061, 0.0025))));
    EXPECT_THAT(pulses.makes, AllOf(SizeIs(11), Each(DoubleNear(0.039, 0.0025))));
    EXPECT_EQ(modem.jack.DialledDigits(), "30");
    EXPECT_THAT(port.Take(), EndsWith("OK\r\n"));
}

TEST_P(EveryModem, LeavesTheLineForStandbyAndWorksAgainAfterIt)
{
    port.Command("ATH1");
    ASSERT_EQ(modem.node.SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_FALSE(modem.jack.OffHook());
    bench.pc.Run(500ms);
    ASSERT_EQ(modem.node.SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
    bench.pc.Run(500ms);
    // Only a modem whose samples flow can find the dial tone and be understood by the exchange.
    EXPECT_THAT(port.Command("ATH0"), EndsWith("OK\r\n"));
    EXPECT_THAT(port.Command("ATX4DT59;"), EndsWith("OK\r\n"));
    EXPECT_EQ(modem.jack.DialledDigits(), "59");
}
