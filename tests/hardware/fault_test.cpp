// Hardware that misbehaves, and a PC that runs short of memory.
#include "sim/devices/ac97/controller.h"
#include "sim/devices/codecs/gpio_codec.h"
#include "sim/devices/hd_audio.h"
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

class EachBackEnd : public TestWithParam<std::string> {};

constexpr char TELEPHONY_LOCATIONS[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";

struct IntelFault : Test {
    PcBench bench;
    Modem& modem = bench.Plug("intel-si3038");
    Ac97Controller& controller = modem.As<Ac97Controller>();
    ComPort port{"COM3"};
    StatusLog log{bench};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Faults, EachBackEnd, ValuesIn(ONE_OF_EACH_BACK_END),
                         [](const auto& test) { return NameOfTest(test.param); });

// The scheduler stops the test when a processor stays at a raised level for too long.
TEST_P(EachBackEnd, OutlivesAChipThatReadsAsAllOnes)
{
    PcBench bench;
    Modem& modem = bench.Plug(GetParam());
    ComPort port("COM3");
    port.Send("ATX3S6=2DT102\r");
    bench.pc.Run(500ms);
    modem.device->present = false;
    DrvQueueSampleDpc(RecordOf(modem).hw);
    bench.pc.Run(2500ms);
    port.Close();
    port.Open("COM3");
    port.Close();
    EXPECT_LT(bench.pc.Now(), 30);
}

TEST_P(EachBackEnd, LeavesNothingBehindWhicheverAllocationFails)
{
    PcBench bench;
    bench.Plug(GetParam());
    Pool& pool = bench.pc.machine.pool;
    int skipped = 0, refusals = 0;
    for (bool failed = true; failed; ++skipped) {
        File port;
        pool.FailAfter(skipped);
        refusals += !NT_SUCCESS(port.Open("COM3"));
        failed = !pool.FailurePending();
        pool.CancelFailure();
        // The USB modem's transfers are all alike.
        if (skipped > 40)
            skipped += 10;
    }
    EXPECT_GT(refusals, 0);
    EXPECT_THAT(ComPort("COM3").Command("AT"), EndsWith("OK\r\n"));
}

// A value that could not be read for want of memory is not a value that is missing: a restart, an open and a close
// whose allocations fail in turn leave every stored setting as it was. The stored profile carries the blacklist's
// clock, which moves with time, so it is checked by what it holds; "WasReboot" is the start's own mark.
TEST(MemoryFault, AReadThatFailsRewritesNoStoredSetting)
{
    for (const char* hardware : {"corvane", "grenlet"}) {
        SCOPED_TRACE(hardware);
        PcBench bench;
        Modem& modem = bench.Plug(hardware);
        bench.pc.productKey.Set("Status", 0x7);
        modem.node.driverKey.Set("OffHook_W", 1);
        sim::Key& locations = bench.pc.machine.registry[TELEPHONY_LOCATIONS];
        locations.Set("CurrentID", 1);
        locations["Location1"].Set("Country", 33);
        ComPort(modem.portName).Command("ATS7=77&W");
        ASSERT_EQ(modem.node.driverKey.Number("TAPICountryIDMirror"), 33u);
        const auto stored = [&] {
            auto values = modem.node.driverKey.values;
            for (const char* name : {"LastCloseTime", "ModemProfile", "WasReboot"})
                values.erase(name);
            return std::pair(values, bench.pc.productKey.values);
        };
        const auto before = stored();
        Pool& pool = bench.pc.machine.pool;
        for (int turn = 0;; ++turn) {
            SCOPED_TRACE("allocation " + std::to_string(turn));
            modem.node.Stop();
            pool.FailAfter(turn);
            if (NT_SUCCESS(modem.node.Start())) {
                ComPort port;
                if (NT_SUCCESS(port.Open(modem.portName)))
                    port.Command("AT");
            } else {
                modem.node.Remove();
            }
            const bool failed = !pool.FailurePending();
            pool.CancelFailure();
            if (!modem.node.HasDriver()) {
                ASSERT_EQ(bench.pc.Start(modem), STATUS_SUCCESS);
            }
            if (ComPort port; NT_SUCCESS(port.Open(modem.portName)))
                EXPECT_THAT(port.Command("AT"), EndsWith("OK\r\n"));
            else
                ADD_FAILURE() << "the port does not open";
            const auto after = stored();
            for (const auto& [name, value] : before.first)
                EXPECT_EQ(after.first.at(name).data, value.data) << name;
            for (const auto& [name, value] : before.second)
                EXPECT_EQ(after.second.at(name).data, value.data) << name;
            if (!failed || HasFailure())
                break;
        }
        EXPECT_THAT(ComPort(modem.portName).Command("ATS7?"), HasSubstr("077"));
    }
}

// The models stop the test at a register that their chip does not have.
TEST(DebugRequest, ReachesNothingOutsideTheChip)
{
    struct Case {
        const char* hardware;
        std::vector<uint32_t> codes;
        const char* dump;
    };
    for (const auto& [hardware, codes, dump] :
         {Case{"intel-pellask", {0x0080'0001, 0x0100'0001, 0x0041'0001}, "Pellask registers dump:\r\nPage 0:\r\n3A:"},
          {"intel-jarnell", {0x1'00FE, 0x02FE'0001}, "Jarnell registers dump:\r\n24: 0000\r\n"},
          {"vandry", {0x1'0050, 0x2'FF01, 0x2'0001, 4, 0x402}, "Wendrick registers dump:\r\n31: "},
          {"hda-falburn", {}, "Falburn HDA registers dump:\r\n02: 000F\r\n03: 1F40\r\n"},
          {"usb-brisell", {}, "Brisell Quillon registers dump:\r\nPage 0:\r\n6C:"},
          {"si3034", {4, 0x402}, "Si3034 registers dump:\r\n"}}) {
        PcBench bench;
        Modem& modem = bench.Plug(hardware);
        ComPort port("COM3");
        for (const uint32_t code : codes)
            ReportFromCore(modem, Status::DEBUG_REQUEST, code);
        ReportFromCore(modem, Status::DEBUG_REQUEST, 3);
        EXPECT_TRUE(port.Await(dump, 200ms)) << port.received;
    }
}

TEST(Ac97Fault, ALinkThatStaysBusyHangsNothing)
{
    for (const char* name : {"intel", "nvidia", "sis", "realtek", "via", "ati", "ali", "ali1535"}) {
        SCOPED_TRACE(name);
        PcBench bench;
        Modem& modem = bench.Plug(name + std::string("-si3038"));
        ComPort port("COM3");
        modem.As<Ac97Controller>().stuckBusy = true;
        port.Send("ATH1\r");
        bench.pc.Run(300ms);
        port.Close();
        EXPECT_NE(port.Open("COM3"), STATUS_SUCCESS);
        modem.As<Ac97Controller>().stuckBusy = false;
        EXPECT_EQ(port.Open("COM3"), STATUS_SUCCESS);
    }
}

// With its own side of the link powered down an ICH's modem owns the link, whatever the semaphore says; a SiS never
// writes without the semaphore.
TEST(Ac97Fault, OnlyAnIchWhoseModemIsDownWritesPastABusySemaphore)
{
    constexpr uint32_t MODEM_MISC = 0x56;
    constexpr uint16_t LINK_OFF = 0x1000;
    for (const auto& [hardware, written] : {std::pair{"intel-si3038", true}, {"sis-si3038", false}}) {
        SCOPED_TRACE(hardware);
        PcBench bench;
        Modem& modem = bench.Plug(hardware);
        Ac97Controller& controller = modem.As<Ac97Controller>();
        ComPort port("COM3");
        EXPECT_THAT(port.Command("AT"), EndsWith("OK\r\n"));
        controller.stuckBusy = true;
        ASSERT_EQ(modem.node.SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
        EXPECT_EQ(controller.codec->Read(MODEM_MISC) == LINK_OFF, written);
    }
}

// The nForce loses a write of this register while its audio side is down, so the driver holds the write back.
TEST(Ac97Fault, AnNforceWhoseAudioSideIsDownGetsTheHeldWriteWhenItReturns)
{
    constexpr uint32_t LONGEST_RING_PERIOD = 0x74;
    PcBench bench;
    Modem& modem = bench.Plug("nvidia-pellask");
    Ac97Controller& controller = modem.As<Ac97Controller>();
    controller.audioSideDown = true;
    ComPort port("COM3");
    EXPECT_THAT(port.Command("AT"), EndsWith("OK\r\n"));
    bench.pc.Run(200ms);
    EXPECT_EQ(controller.codec->Read(LONGEST_RING_PERIOD), 0);
    controller.audioSideDown = false;
    bench.pc.Run(200ms);
    EXPECT_NE(controller.codec->Read(LONGEST_RING_PERIOD), 0);
}

// Neither of the last two has the common watchdog.
TEST(Ac97Fault, ASi3038ThatGaveUpADeadLineIsWokenByTheNextCommand)
{
    for (const char* hardware : {"intel-si3038", "via-si3038", "sis-si3038"}) {
        SCOPED_TRACE(hardware);
        PcBench bench;
        Modem& modem = bench.Plug(hardware);
        auto& codec = dynamic_cast<GpioCodec&>(*modem.As<Ac97Controller>().codec);
        ComPort port("COM3");
        codec.lineDead = true;
        port.Send("ATH1\r");
        EXPECT_TRUE(bench.pc.RunUntil([&] { return !codec.Converting(); }, 1s));
        EXPECT_FALSE(modem.jack.OffHook());
        codec.lineDead = false;
        bench.pc.Run(500ms);
        port.Command("ATH0");
        EXPECT_THAT(port.Command("ATX4DT59;"), EndsWith("OK\r\n"));
        EXPECT_EQ(modem.jack.DialledDigits(), "59");
    }
}

TEST_F(IntelFault, RingsMoreThan16BytesApartAreRestartedWithARetrainIfOffHook)
{
    controller.txFramesMissed = 8;
    EXPECT_FALSE(log.Await("DMA desynchronized", 100ms));
    controller.txFramesMissed = 1;
    EXPECT_TRUE(log.Await("DMA desynchronized", 100ms));
    EXPECT_FALSE(log.Await("etrain", 100ms));

    port.Command("ATH1");
    log.text.clear();
    EXPECT_FALSE(log.Await("DMA desynchronized", 100ms)) << "the restart has brought them together";
    controller.txFramesMissed = 9;
    EXPECT_TRUE(log.Await("etrain", 100ms)) << log.text;
}

TEST_F(IntelFault, ASecondWithoutBlocksStopsTheEnginesAndThenRestartsThem)
{
    port.Command("AT");
    controller.frozen = true;
    EXPECT_FALSE(log.Await("Watchdog", 960ms));
    EXPECT_TRUE(log.Await("Codec stopped", 100ms));
    // The two texts are each other's.
    EXPECT_LT(log.text.find("Codec restarted"), log.text.find("Codec stopped"));
    controller.frozen = false;
    EXPECT_THAT(port.Command("AT"), EndsWith("OK\r\n"));
}

TEST_F(IntelFault, AStallWhilePulsingEndsTheCall)
{
    port.Send("ATDP0\r");
    ASSERT_TRUE(bench.pc.RunUntil([&] { return modem.jack.OffHook(); }, 1s));
    ASSERT_TRUE(bench.pc.RunUntil([&] { return !modem.jack.OffHook(); }, 5s));
    bench.pc.Run(70ms);
    controller.frozen = true;
    bench.pc.Run(40ms);
    controller.frozen = false;
    EXPECT_TRUE(port.Await("ERROR", 2s)) << port.received;
    bench.pc.Run(200ms);
    EXPECT_FALSE(bench.pc.RunUntil([&] { return modem.jack.OffHook(); }, 1s));
}

TEST(HdAudioFault, AnUnknownCodecFailsTheOpenAndTellsTheApplet)
{
    PcBench bench;
    Modem& modem = bench.Plug("hda-jarnell");
    modem.As<HdAudioModem>().codecId = 0x11C1'1041;
    EXPECT_NE(ComPort().Open("COM3"), STATUS_SUCCESS);
    EXPECT_EQ(RecordOf(modem).hw.noticeFlags, NoticeFlags::CODEC_FAILED);
}
