// Waking the system on a ring, and the chips that sleep by themselves.
#include "sim/devices/tolmere.h"
#include "sim/devices/vandry.h"
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

bool ARingWakes(const char* hardware, uint32_t codecFlags, uint32_t disableWor, SYSTEM_POWER_STATE state)
{
    PcBench bench;
    Modem& modem = bench.Install(hardware);
    modem.node.driverKey.Set("CodecFlags", codecFlags);
    modem.node.driverKey.Set("DisableWOR", disableWor);
    bench.pc.Start(modem);
    ComPort port("COM3");
    const Caller caller(bench);
    // The chip's own signal, whether or not the driver has asked the bus to listen for it.
    bool signalled = false;
    modem.node.SetSystemPower(state);
    modem.device->signalWake = [&] { signalled = true; };
    EXPECT_TRUE(bench.pc.RunUntil([&] { return modem.jack.Ringing(); }, 8s));
    bench.pc.Run(100ms);
    modem.device->signalWake = [] {};
    modem.node.SetSystemPower(PowerSystemWorking);
    return signalled;
}

} // namespace

TEST(WakeOnRing, IsArmedByEveryControllerAndCodec)
{
    for (const char* hardware : {"nvidia-jarnell", "sis-jarnell", "realtek-si3038", "via-si3038", "ati-si3038",
                                 "ali-pellask", "ali1535-jarnell", "hda-pellask2", "hda-falburn", "tolmere"})
        EXPECT_TRUE(ARingWakes(hardware, 0, 0, PowerSystemSleeping3)) << hardware;
    EXPECT_TRUE(ARingWakes("vandry", Bit(29), 0, PowerSystemSleeping3));
}

TEST(WakeOnRing, IsArmedAsTheConfigurationSays)
{
    struct Case {
        uint32_t codecFlags, disableWor;
        SYSTEM_POWER_STATE state;
        bool wakes;
    };
    for (const char* hardware : {"intel-si3038", "hda-jarnell"})
        for (const Case& c : {Case{0, 0, PowerSystemSleeping3, true},
                              {0, 1, PowerSystemSleeping3, false},
                              {CodecFlag::NO_WAKE_FROM_STANDBY, 0, PowerSystemSleeping3, false},
                              {0, 0, PowerSystemHibernate, false},
                              {CodecFlag::WAKE_FROM_HIBERNATION, 0, PowerSystemHibernate, true}})
            EXPECT_EQ(ARingWakes(hardware, c.codecFlags, c.disableWor, c.state), c.wakes)
                << hardware << std::hex << ' ' << c.codecFlags << ' ' << c.disableWor << ' ' << c.state;
}

TEST(IdleChip, SleepsAfter15SecondsUntilAWriteOrARing)
{
    for (const std::string hardware : {"vandry", "tolmere", "grenlet"}) {
        SCOPED_TRACE(hardware);
        PcBench bench;
        Modem& modem = bench.Plug(hardware);
        const auto awake = [&] {
            return hardware == "vandry" ? modem.As<Vandry>().DmaRunning() : modem.As<Tolmere>().DmaRunning();
        };
        ComPort port("COM3");
        bench.pc.Run(14s);
        EXPECT_TRUE(awake());
        bench.pc.Run(2s);
        EXPECT_FALSE(awake());
        EXPECT_THAT(port.Command("AT"), EndsWith("OK\r\n"));
        EXPECT_TRUE(bench.pc.RunUntil(awake, 1s));

        bench.pc.Run(16s);
        EXPECT_FALSE(awake());
        const Caller caller(bench);
        EXPECT_TRUE(port.Await("RING", 14s));
    }
}
