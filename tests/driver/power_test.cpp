#include "sim/devices/corvane.h"
#include "tests/support/pc_bench.h"

using namespace sim;
using namespace testing;

TEST(Power, StandbyEndsACallAndARingWakesTheModem)
{
    for (const char* hardware : {"corvane", "halvet"}) {
        SCOPED_TRACE(hardware);
        PcBench bench({.timing = {.processors = 2}});
        Pc& pc = bench.pc;
        bench.Plug();
        Modem& sleeper = bench.Plug(hardware);
        sleeper.node.pendsPowerUp = true;
        ComPort caller("COM3"), answerer("COM4");
        UserEvent ready, leaving;
        bench.Xface(XFACE_REGISTER_EVENTS, Pack(ready.Handle(), leaving.Handle()));
        ASSERT_TRUE(PlaceCall(caller, answerer));

        ASSERT_EQ(sleeper.node.SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
        EXPECT_EQ(sleeper.node.power, PowerDeviceD3);
        EXPECT_FALSE(sleeper.jack.OffHook());
        EXPECT_TRUE(sleeper.node.WakeArmed());
        EXPECT_THAT(bench.Xface(XFACE_COUNT_ACTIVE_PORTS, {}, 4)->output, IsEmpty()) << "the gate is shut";
        EXPECT_TRUE(caller.Await("NO CARRIER", 15s));

        pc.Run(2s);
        caller.Send("ATDT102\r");
        ASSERT_TRUE(pc.RunUntil([&] { return sleeper.node.wokeSystem; }, 15s));
        pc.Run(100ms);
        EXPECT_FALSE(ready.Take());
        ASSERT_EQ(sleeper.node.SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
        EXPECT_TRUE(ready.Take());
        EXPECT_TRUE(answerer.Await("RING", 10s));
        answerer.Send("ATA\r");
        EXPECT_TRUE(caller.Await("CONNECT", 40s));
        bench.Xface(XFACE_RELEASE_EVENTS);
    }
}

TEST(Power, TheCorvaneArmsItsWakeAsTheConfigurationSays)
{
    struct Case {
        uint32_t codecFlags, disableWor;
        SYSTEM_POWER_STATE state;
        bool requestArmed, chipWakes, flagWritten;
    };
    constexpr uint32_t HIBERNATION = CodecFlag::WAKE_FROM_HIBERNATION, NO_STANDBY = CodecFlag::NO_WAKE_FROM_STANDBY;
    for (const Case& c : {Case{0, 0, PowerSystemSleeping3, true, true, false},
                          {0, 1, PowerSystemSleeping3, false, false, false},
                          {0, 0, PowerSystemHibernate, true, false, false},
                          {HIBERNATION, 0, PowerSystemHibernate, true, true, true},
                          {NO_STANDBY, 0, PowerSystemSleeping3, false, false, false},
                          {HIBERNATION | NO_STANDBY, 0, PowerSystemSleeping1, true, false, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.codecFlags << ' ' << c.disableWor << ' ' << c.state);
        PcBench bench;
        Modem& modem = bench.Install();
        modem.node.driverKey.Set("CodecFlags", c.codecFlags);
        modem.node.driverKey.Set("DisableWOR", c.disableWor);
        // A bus that would leave the device on is overruled.
        std::ranges::fill(modem.node.busCapabilities.DeviceState, PowerDeviceD0);
        bench.pc.Start(modem);
        ComPort port("COM3");

        modem.node.SetSystemPower(c.state);
        EXPECT_EQ(modem.node.power, c.state == PowerSystemSleeping1 ? PowerDeviceD1 : PowerDeviceD3);
        EXPECT_EQ(modem.node.WakeArmed(), c.requestArmed);
        EXPECT_EQ(modem.device->ranges[0]->read(0xE4, 2), c.chipWakes);
        EXPECT_EQ(modem.As<Corvane>().config[0x138 / 4], c.flagWritten);
        modem.node.SetSystemPower(PowerSystemWorking);
        EXPECT_FALSE(modem.node.WakeArmed());
        EXPECT_THAT(port.Command("AT"), EndsWith("OK\r\n"));
    }
}

TEST(Power, ASlowLinkIsRetriedAndAFailedPowerUpResumesNothing)
{
    for (const size_t failures : {4, 5}) {
        PcBench bench;
        Modem& modem = bench.Plug();
        ComPort port("COM3");
        modem.node.pendsPowerUp = true;
        modem.node.SetSystemPower(PowerSystemSleeping3);
        modem.node.powerUpFailures.assign(failures, STATUS_NO_SUCH_DEVICE);
        const double start = bench.pc.Now();
        modem.node.SetSystemPower(PowerSystemWorking);
        EXPECT_NEAR(bench.pc.Now() - start, 2.1, 0.1);
        EXPECT_EQ(port.Command("AT").ends_with("OK\r\n"), failures < 5);
    }
}

// Both the request for D0 and the back-end's resume may find no memory.
TEST(Power, AWakeThatRunsShortOfMemoryStillBringsThePortBack)
{
    for (const char* hardware : {"corvane", "hda-jarnell"}) {
        for (int turn = 0;; ++turn) {
            SCOPED_TRACE(hardware + (" allocation " + std::to_string(turn)));
            PcBench bench;
            Pc& pc = bench.pc;
            bench.Plug();
            Modem& sleeper = bench.Plug(hardware);
            ComPort caller("COM3"), answerer("COM4");
            ASSERT_TRUE(PlaceCall(caller, answerer));
            ASSERT_EQ(sleeper.node.SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
            EXPECT_TRUE(caller.Await("NO CARRIER", 15s));

            pc.machine.pool.FailAfter(turn);
            EXPECT_EQ(sleeper.node.SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
            const bool failed = !pc.machine.pool.FailurePending();
            pc.machine.pool.CancelFailure();
            EXPECT_THAT(answerer.Command("AT"), EndsWith("OK\r\n"));
            EXPECT_EQ(sleeper.node.power, PowerDeviceD0);
            if (!failed)
                break;
        }
    }
}

TEST(Power, AModemThatCannotResumeIsGivenUpAsAtAStop)
{
    PcBench bench;
    Pc& pc = bench.pc;
    bench.Plug();
    Modem& sleeper = bench.Plug("hda-jarnell");
    ComPort caller("COM3"), answerer("COM4");
    ASSERT_TRUE(PlaceCall(caller, answerer));
    ASSERT_EQ(sleeper.node.SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);

    // The request for D0 is made; every attempt of the resume then finds no memory.
    pc.machine.pool.FailAfter(1, 20);
    EXPECT_EQ(sleeper.node.SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
    pc.machine.pool.CancelFailure();
    EXPECT_EQ(sleeper.node.power, PowerDeviceD0);
    EXPECT_EQ(answerer.file.Write("AT\r")->status, STATUS_DEVICE_NOT_CONNECTED);
    answerer.Close();
    ASSERT_EQ(answerer.Open("COM4"), STATUS_SUCCESS);
    EXPECT_THAT(answerer.Command("AT"), EndsWith("OK\r\n"));
}
