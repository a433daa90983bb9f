// The USB modem's transport: odd packets, the choice of transfers, its patches, and being unplugged.
#include "sim/devices/usb_modem.h"
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

struct Usb : Test {
    void Start(bool bulk)
    {
        bench.pc.machine.registry[USB_PARAMETERS_KEY].Set("UseBulk", bulk);
        ASSERT_EQ(bench.pc.Start(modem), STATUS_SUCCESS);
    }

    /// Only a modem whose samples flow can find the dial tone and be understood by the exchange.
    bool Dials(ComPort& port)
    {
        return port.Command("ATX4DT59;").ends_with("OK\r\n") && modem.jack.DialledDigits() == "59";
    }

    PcBench bench;
    Modem& modem = bench.Install("usb-brisell");
    UsbModem& device = modem.As<UsbModem>();
};

struct UsbMode : Usb, WithParamInterface<bool> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Bulk, UsbMode, Bool());

TEST_P(UsbMode, PassesOverPacketsWithImpossibleCounts)
{
    Start(GetParam());
    ComPort port("COM3");
    port.Command("AT");
    const uint32_t& position = RecordOf(modem).hw.usb.flow.rxPosition;
    // Eight transfers of them.
    for (int round = 0; round < (device.Bulk() ? 1 : 24); ++round)
        device.falseCounts.insert(device.falseCounts.end(), {0xAA55, 0, 1, 11, 49, 51, 0x8000, 0xFFFF});
    bench.pc.Run(13ms);
    const uint32_t before = position;
    bench.pc.Run(25ms);
    EXPECT_EQ(position, before);
    bench.pc.Run(2s);
    EXPECT_TRUE(Dials(port));
}

TEST_P(UsbMode, OutlivesBeingUnpluggedInACall)
{
    Start(GetParam());
    bench.Plug();
    ComPort port("COM3"), other("COM4");
    port.Send("ATX3S6=2DT102\r");
    ASSERT_TRUE(other.Await("RING", 10s));
    other.Send("ATA\r");
    bench.pc.Run(3s);
    ASSERT_TRUE(modem.jack.Connected());

    // The driver learns of it first from the transfers.
    device.present = false;
    bench.pc.Run(50ms);
    EXPECT_EQ(modem.node.SurpriseRemove(), STATUS_SUCCESS);
    port.Close();
    EXPECT_EQ(modem.node.Remove(), STATUS_SUCCESS);
    EXPECT_LT(bench.pc.Now(), 15);
}

TEST_P(UsbMode, LoadsThePatchThatADeviceLacksAndNeverAnythingElse)
{
    device.patched = false;
    Start(GetParam());
    {
        const NoFirmware none;
        EXPECT_NE(ComPort().Open("COM3"), STATUS_SUCCESS);
        EXPECT_THAT(device.patchSlots, IsEmpty());
    }
    ComPort port("COM3");
    EXPECT_TRUE(Dials(port));
    const auto vector = GetParam() ? ElementsAre(0, 0, 0, 0, 2, 0, 2, 1, 0x98, 0x15, 0, 0x70)
                                   : ElementsAre(0, 0, 0, 0, 2, 0, 2, 1, 0x90, 0x12, 0, 0x70);
    EXPECT_THAT(device.patchSlots, ElementsAre(Pair(4, SizeIs(GetParam() ? 1156 : 380)), Pair(7, vector)));
}

TEST_F(Usb, FallsBackToBulkAfter25StartsThatEndEarly)
{
    Start(false);
    for (const int hastyStarts : {24, 25}) {
        device.hastyStarts = hastyStarts;
        ComPort port("COM3");
        EXPECT_EQ(device.Bulk(), hastyStarts == 25);
        EXPECT_TRUE(Dials(port));
    }
}

TEST_F(Usb, LeavesNothingBehindWhicheverAllocationOfItsStartFails)
{
    Pool& pool = bench.pc.machine.pool;
    bench.pc.LoadDriver();
    int refusals = 0;
    for (int skipped = 0, failed = true; failed; ++skipped) {
        pool.FailAfter(skipped);
        const bool started = NT_SUCCESS(bench.pc.Start(modem));
        failed = !pool.FailurePending();
        pool.CancelFailure();
        if (started)
            modem.node.Remove();
        refusals += !started;
    }
    EXPECT_GE(refusals, 4);
}
