#include "hardware/pci.h"
#include "sim/devices/corvane.h"
#include "sim/devices/halvet.h"
#include "tests/support/pc_bench.h"

using namespace sim;
using namespace testing;

namespace {

class CorvaneHalvet : public TestWithParam<const char*> {
protected:
    bool IsHalvet() const { return GetParam() == std::string("halvet"); }

    PcBench bench;
    Modem& modem = bench.Plug(GetParam());
    LineSideModel& line = IsHalvet() ? modem.As<Halvet>().lineSide : modem.As<Corvane>().lineSide;
    ComPort port{"COM3"};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Chips, CorvaneHalvet, Values("corvane", "halvet"));

TEST_P(CorvaneHalvet, NamesItselfAndSetsTheLineSideUpForTheCountry)
{
    EXPECT_THAT(port.Command("ATI7I8"),
                HasSubstr(IsHalvet() ? "PCI\r\n\r\nKH S-Rev:1  L-Rev:2\r" : "PCIe\r\n\r\nKV S-Rev:1  L-Rev:2\r"));
    EXPECT_THAT((std::array{line.registers[3], line.registers[5], line.registers[27]}), ElementsAre(0x04, 0x54, 1));
    port.Command("AT+GCI=7E");
    EXPECT_THAT((std::array{line.registers[3], uint8_t(line.registers[4] & 7)}), ElementsAre(0, 3));
}

TEST_P(CorvaneHalvet, DoesNotSeizeALineInUse)
{
    DrvPost(RecordOf(modem).hw, ::Message::SET_REGISTER, Reg::BREAK_OPTIONS, 1);
    line.extensionOffHook = true;
    port.Send("ATDT102\r");
    EXPECT_TRUE(port.Await("NO DIALTONE", 3s));
    EXPECT_EQ(line.seizures, 0);

    // The write after that result is held up, and only that one.
    line.extensionOffHook = false;
    for (const double pause : {0.1, 0.0}) {
        const double start = bench.pc.Now();
        port.Send(pause > 0 ? "ATDT" : "102\r");
        EXPECT_NEAR(bench.pc.Now() - start, pause, 0.005);
    }
    EXPECT_TRUE(bench.pc.RunUntil([&] { return line.seizures == 1; }, 10s));
}

TEST_P(CorvaneHalvet, GivesTheLineUpToAnExtension)
{
    DrvPost(RecordOf(modem).hw, ::Message::SET_REGISTER, Reg::BREAK_OPTIONS, 2);
    port.Send("ATA\r");
    bench.pc.Run(5s);
    EXPECT_TRUE(modem.jack.OffHook());
    line.extensionOffHook = true;
    EXPECT_FALSE(port.Await("NO CARRIER", 400ms));
    EXPECT_TRUE(port.Await("NO CARRIER", 2s));
    EXPECT_FALSE(modem.jack.OffHook());
}

TEST_P(CorvaneHalvet, ReleasesADeadLineThatWasTakenByHand)
{
    port.Command("ATH1");
    line.lineDead = true;
    EXPECT_TRUE(modem.jack.OffHook());
    EXPECT_TRUE(bench.pc.RunUntil([&] { return !modem.jack.OffHook(); }, 200ms));
}

TEST_P(CorvaneHalvet, PulsesTheDigitsAtTheCountrysRatio)
{
    port.Send("ATDP30;\r");
    ASSERT_TRUE(bench.pc.RunUntil([&] { return modem.jack.OffHook(); }, 2s));
    std::vector<double> breaks;
    while (bench.pc.RunUntil([&] { return !modem.jack.OffHook(); }, 3s)) {
        const double start = bench.pc.Now();
        bench.pc.RunUntil([&] { return modem.jack.OffHook(); }, 1s);
        breaks.push_back(bench.pc.Now() - start);
    }
    EXPECT_THAT(breaks, AllOf(SizeIs(13), Each(DoubleNear(0.061, 0.002))));
    EXPECT_EQ(modem.jack.DialledDigits(), "30");
}

TEST_P(CorvaneHalvet, OnlyTheHalvetDozesAndAWriteOrARingWakesIt)
{
    bench.pc.Run(14s);
    EXPECT_TRUE(line.Awake());
    bench.pc.Run(2s);
    EXPECT_EQ(line.Awake(), !IsHalvet());
    port.Command("AT");
    bench.pc.Run(100ms);
    EXPECT_TRUE(line.Awake());

    bench.pc.Run(16s);
    bench.Plug();
    ComPort caller("COM4");
    bench.pc.Run(16s);
    caller.Send("ATDT101\r");
    EXPECT_TRUE(port.Await("RING", 10s));
    EXPECT_TRUE(line.Awake());
}

// The model stops the test at a register that its chip does not have.
TEST_P(CorvaneHalvet, DebugRequestsStayInsideTheChip)
{
    // All but those that would switch the samples off.
    for (uint32_t number = 1; number < 0x200; ++number)
        if (IsHalvet() ? number != 0x35 : number != 0x64 && number != 0xE4)
            ReportFromCore(modem, Status::DEBUG_REQUEST, number << 16 | 0x10);
    ReportFromCore(modem, Status::DEBUG_REQUEST, 4);
    ReportFromCore(modem, Status::DEBUG_REQUEST, 0x402);
    ReportFromCore(modem, Status::DEBUG_REQUEST, 3);
    bench.pc.Run(20ms);
    EXPECT_THAT(port.Take(), HasSubstr(IsHalvet() ? "Halvet registers dump:\r\n00:0000 01:0010 "
                                                  : "Corvane registers dump:\r\n58:0010 5C:0010 "));

    ReportFromCore(modem, Status::DEBUG_REQUEST, 2);
    ReportFromCore(modem, Status::DTAS);
    EXPECT_TRUE(port.Await("DTAS detected\r\n", 20ms));
}

TEST_P(CorvaneHalvet, AChipThatReadsAsAllOnesHangsNothing)
{
    port.Send("ATDT102\r");
    bench.pc.Run(1s);
    modem.device->present = false;
    DrvQueueSampleDpc(RecordOf(modem).hw);
    bench.pc.Run(1s);
    port.Close();
    EXPECT_EQ(port.Open("COM3"), STATUS_SUCCESS);
}

TEST(Pci, ScansTheBusAndReachesSingleBytes)
{
    PcBench bench;
    bench.Install();
    auto& halvet = bench.Install("halvet").As<Halvet>();
    EXPECT_EQ(PciFindDevice(PciId(0x11C1, 0x0600)), 0u);
    const uint32_t address = PciFindDevice(PciId(0x11C1, 0x0620));
    EXPECT_EQ(address, 0x8000'1000u);
    PciWriteConfigDword(address, 0x40, 0x1111'1111);
    PciWriteConfigByte(address, 0x41, 0x22);
    PciWriteConfigWord(address, 0x42, 0x4433);
    EXPECT_EQ(halvet.config[0x40 / 4], 0x4433'2211u);
    EXPECT_EQ(PciReadConfigField(address, 0x42), 0x4433u);
    EXPECT_EQ(DrvBuildPciResources(address).portBase[0], halvet.ranges[0]->start);
}
