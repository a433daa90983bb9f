#include "tests/support/pc_bench.h"

using namespace sim;
using namespace testing;

namespace {

sim::Key& SerialMap(Pc& pc)
{
    return pc.machine.registry[DEVICE_MAP_KEY]["SERIALCOMM"];
}

bool InterfaceEnabled(const Pc& pc)
{
    return std::ranges::any_of(pc.machine.io.interfaces, [](const auto& entry) { return entry.second; });
}

/// The Corvane's registers are mapped from its init to its shutdown.
bool HardwareUp(const Pc& pc)
{
    return pc.machine.bus.MappingCount() > 0;
}

} // namespace

TEST(Lifecycle, PublishesAndWithdrawsItsNames)
{
    PcBench bench;
    Pc& pc = bench.pc;
    Modem& first = bench.Plug();
    Modem& second = bench.Install();
    second.node.hardwareKey.values.clear();
    second.node.hardwareKey.Set("AttachedTo", "COM12");
    ASSERT_EQ(pc.Start(second), STATUS_SUCCESS);

    EXPECT_THAT(pc.machine.io.links, UnorderedElementsAre(Pair("\\DosDevices\\COM3", "\\Device\\NorvaModem5"),
                                                          Pair("\\DosDevices\\COM12", "\\Device\\NorvaModem6"),
                                                          Pair("\\DosDevices\\QUARN_xface", "\\Device\\QUARN_xface")));
    EXPECT_EQ(SerialMap(pc).Text("\\Device\\NorvaModem6"), "COM12");
    EXPECT_TRUE(InterfaceEnabled(pc));
    EXPECT_TRUE(first.node.capabilities.SurpriseRemovalOK);
    EXPECT_EQ(pc.productKey.Number("Status"), 1u);
    {
        ComPort port("COM12");
        EXPECT_EQ(port.Command("ATE0I3"), "ATE0I3\r\r\nQEL Tarvelink Version 2.1.95\r\n\r\nOK\r\n");
        EXPECT_EQ(pc.productKey.Number("ActiveModems"), 0b10u);
        EXPECT_EQ(File().Open("COM12"), STATUS_ACCESS_DENIED);
        EXPECT_EQ(File().Open("COM3", FILE_DIRECTORY_FILE), STATUS_NOT_A_DIRECTORY);
        EXPECT_EQ(second.node.QueryRemove(), STATUS_UNSUCCESSFUL);
    }
    EXPECT_EQ(pc.productKey.Number("ActiveModems"), 0u);
    EXPECT_EQ(second.node.QueryRemove(), STATUS_SUCCESS);

    second.node.Remove();
    EXPECT_TRUE(pc.machine.io.FindDevice("\\Device\\QUARN_xface"));
    first.node.Remove();
    EXPECT_THAT(pc.machine.io.links, IsEmpty());
    EXPECT_THAT(SerialMap(pc).values, IsEmpty());

    // The control device comes back with the next modem, whose number is a new one.
    ASSERT_EQ(pc.Start(first), STATUS_SUCCESS);
    EXPECT_EQ(SerialMap(pc).Text("\\Device\\NorvaModem7"), "COM3");
    EXPECT_EQ(bench.Xface(XFACE_COUNT_ACTIVE_PORTS, {}, 4)->information, 4u);
}

TEST(Lifecycle, FindsANameForAPortThatHasNoUsableOne)
{
    PcBench bench;
    Modem& nameless = bench.Install();
    nameless.node.hardwareKey.values.clear();
    Modem& overlong = bench.Install();
    overlong.node.hardwareKey.values["PortName"] = {REG_SZ, Buffer(256, 'A')};
    for (Modem& modem : bench.pc.modems)
        ASSERT_EQ(bench.pc.Start(modem), STATUS_SUCCESS);
    EXPECT_EQ(SerialMap(bench.pc).Text("\\Device\\NorvaModem5"), "COM");
    EXPECT_EQ(SerialMap(bench.pc).Text("\\Device\\NorvaModem6"), "COM999");
}

TEST(Lifecycle, ADeviceOfNoKnownFamilyStartsButDoesNotOpen)
{
    PcBench bench;
    Modem& modem = bench.Install();
    modem.node.driverKey.values.erase("CodecType");
    EXPECT_EQ(bench.pc.Start(modem), STATUS_SUCCESS);
    EXPECT_EQ(File().Open("COM3"), STATUS_INSUFFICIENT_RESOURCES);
    modem.node.Remove();

    // Nor is a number that is not stored as one.
    for (const Key::Value& value : {Key::Value{REG_SZ, {0x33, 0}}, {REG_NONE, {0x33}}, {REG_BINARY, {0x34, 0, 0}}}) {
        modem.node.driverKey.values["CodecType"] = value;
        EXPECT_EQ(bench.pc.Start(modem), STATUS_SUCCESS);
        EXPECT_EQ(File().Open("COM3"), STATUS_INSUFFICIENT_RESOURCES);
        modem.node.Remove();
    }
}

TEST(Lifecycle, RefusesAFamilyThatTheDeviceIsNot)
{
    struct Case {
        const char* hardware;
        uint32_t codecType;
    };
    for (const auto& [hardware, codecType] : {Case{"intel-si3038", 43},
                                              {"intel-si3038", 51},
                                              {"vandry", 51},
                                              {"halvet", 44},
                                              {"via-jarnell", 52},
                                              {"corvane", 50},
                                              {"hda-jarnell", 52},
                                              {"usb-brisell", 43}}) {
        SCOPED_TRACE(hardware + (" as " + std::to_string(codecType)));
        PcBench bench;
        Modem& modem = bench.Install(hardware);
        const Key::Value installed = modem.node.driverKey.values["CodecType"];
        modem.node.driverKey.Set("CodecType", codecType);
        EXPECT_EQ(bench.pc.Start(modem), STATUS_DEVICE_CONFIGURATION_ERROR);

        modem.node.driverKey.values["CodecType"] = installed;
        ASSERT_EQ(bench.pc.Start(modem), STATUS_SUCCESS);
        EXPECT_THAT(ComPort("COM3").Command("AT"), EndsWith("OK\r\n"));
    }
}

TEST(Lifecycle, DrivesNoOtherDeviceThanItsOwn)
{
    PcBench bench;
    bench.Plug("intel-si3038");
    Modem& second = bench.Install("corvane");
    second.node.driverKey.Set("CodecType", 16);
    second.node.driverKey.Set("MatchingDeviceId", "PCI\\VEN_8086&DEV_24C6");
    EXPECT_EQ(bench.pc.Start(second), STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_THAT(ComPort("COM3").Command("AT"), EndsWith("OK\r\n"));
}

TEST(Lifecycle, LeavesNothingWhicheverAllocationFails)
{
    // Bits of the product's status that other programs keep.
    constexpr uint32_t OTHER_STATUS_BITS = 0x6;
    for (const char* hardware : {"corvane", "halvet"}) {
        int opened = 0, refused = 0;
        for (bool failed = true; failed;) {
            const int turn = opened + refused;
            SCOPED_TRACE(hardware + (" allocation " + std::to_string(turn)));
            PcBench bench;
            Pc& pc = bench.pc;
            pc.productKey.Set("QUARNSetupGlobal", Option::SESSION_RING | Option::SESSION_FILE | Option::COPY_WRITES);
            pc.productKey.Set("DeferCloseTime", 1);
            pc.productKey.Set("Status", OTHER_STATUS_BITS);
            Modem& modem = bench.Install(hardware);
            pc.machine.pool.FailAfter(turn);

            ComPort port;
            const bool started = NT_SUCCESS(pc.Start(modem));
            if (started && NT_SUCCESS(port.Open("COM3"))) {
                EXPECT_THAT(port.Command("AT&W"), AnyOf(EndsWith("OK\r\n"), EndsWith("ERROR\r\n")));
                ++opened;
            } else {
                ++refused;
            }
            failed = !pc.machine.pool.FailurePending();
            pc.machine.pool.CancelFailure();
            // A start that succeeded leaves a port that opens once there is memory again.
            port.Close();
            if (started) {
                if (NT_SUCCESS(port.Open("COM3")))
                    EXPECT_THAT(port.Command("AT"), EndsWith("OK\r\n"));
                else
                    ADD_FAILURE() << "the port does not open";
                port.Close();
            }
            EXPECT_THAT(pc.ShutDown(), IsEmpty());
            EXPECT_EQ(pc.productKey.Number("Status").value_or(0) & OTHER_STATUS_BITS, OTHER_STATUS_BITS);
        }
        EXPECT_GT(refused, 10);
        EXPECT_GT(opened, 10);
    }
}

TEST(Lifecycle, StopAndSurpriseRemovalCloseTheModemUnderItsHandle)
{
    for (const bool surprise : {false, true}) {
        PcBench bench({.timing = {.processors = 2, .jitter = 20us}});
        Modem& modem = bench.Plug();
        File file;
        ASSERT_EQ(file.Open("COM3"), STATUS_SUCCESS);
        file.Control(IOCTL_SERIAL_SET_DTR);
        file.Write("ATH1\r");
        ASSERT_TRUE(bench.pc.RunUntil([&] { return modem.jack.OffHook(); }, 2s));
        const RequestPtr read = file.Read(100), queued = file.Read(100);

        EXPECT_EQ(surprise ? modem.node.SurpriseRemove() : modem.node.Stop(), STATUS_SUCCESS);
        EXPECT_EQ(read->status, STATUS_CANCELLED);
        EXPECT_EQ(queued->status, STATUS_CANCELLED);
        EXPECT_FALSE(HardwareUp(bench.pc) || InterfaceEnabled(bench.pc) || modem.jack.OffHook());
        EXPECT_EQ(bench.pc.machine.io.systemRequired, 0);
        EXPECT_EQ(file.Write("AT\r")->status, STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(file.Control(IOCTL_SERIAL_CLR_DTR)->status, STATUS_DEVICE_NOT_CONNECTED);
        file.Close();
        EXPECT_EQ(file.Open("COM3"), STATUS_INSUFFICIENT_RESOURCES);
        if (surprise)
            continue;
        ASSERT_EQ(modem.node.Start(), STATUS_SUCCESS);
        EXPECT_TRUE(InterfaceEnabled(bench.pc));
        EXPECT_THAT(ComPort("COM3").Command("AT"), EndsWith("OK\r\n"));
    }
}

TEST(Lifecycle, ADeferredCloseKeepsTheModemUntilItExpiresOrPowerIsQueried)
{
    PcBench bench;
    Pc& pc = bench.pc;
    pc.productKey.Set("DeferCloseTime", 5000);
    Modem& modem = bench.Plug();
    ComPort("COM3").Command("ATS7=77");

    pc.Run(4s);
    EXPECT_EQ(modem.node.QueryRemove(), STATUS_UNSUCCESSFUL);
    const double before = pc.Now();
    ComPort port("COM3");
    EXPECT_LT(pc.Now() - before, 0.005) << "the chip's power-up alone takes 10 ms";
    pc.Run(4s);
    EXPECT_THAT(port.Command("ATS7?"), HasSubstr("077"));
    port.Close();

    pc.Run(4900ms);
    EXPECT_TRUE(HardwareUp(pc));
    pc.Run(200ms);
    EXPECT_FALSE(HardwareUp(pc));

    // A stored 0 means no limit.
    pc.productKey.Set("DeferCloseTime", 0);
    EXPECT_THAT(ComPort("COM3").Command("ATS7?"), HasSubstr("050"));
    pc.Run(20s);
    EXPECT_TRUE(HardwareUp(pc));
    modem.node.QuerySystemPower(PowerSystemSleeping3);
    EXPECT_FALSE(HardwareUp(pc));
}

TEST(Lifecycle, AReopenMayMeetTheDeferredCloseAtAnyMoment)
{
    PcBench bench({.timing = {.processors = 2, .jitter = 100us}});
    bench.pc.productKey.Set("DeferCloseTime", 5);
    bench.Plug();
    for (Duration pause = 0ms; pause < 10ms; pause += 400us) {
        EXPECT_THAT(ComPort("COM3").Command("AT"), EndsWith("OK\r\n"));
        bench.pc.Run(pause);
    }
}
