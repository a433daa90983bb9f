// Calls between two ports of one driver.
#include "driver/core_lock.h"
#include "driver/diagnostics/call_stats.h"
#include "driver/globals.h"
#include "tests/support/pc_bench.h"

using namespace sim;
using namespace testing;

namespace {

/// Sits in the core's trace callback, lingers there, and notes whether anything else comes in meanwhile.
struct CoreWatch {
    static inline int visits, overlaps;
    static inline bool occupied;

    static void OnTrace(const TraceRecord& record)
    {
        const bool entry =
            record.code == Trace::RX_BLOCK || record.code == Trace::MESSAGE || record.code == Trace::FROM_DTE;
        if (!entry)
            return;
        ++visits;
        overlaps += std::exchange(occupied, true);
        KeStallExecutionProcessor(100);
        occupied = false;
    }
};

struct Setting {
    int processors;
    const char* hardware;
    const char* dial;
    Duration tick;
};

class TwoPorts : public TestWithParam<Setting> {};

} // namespace

TEST_P(TwoPorts, ConnectPassDataAndHangUpWithOneContextInTheCore)
{
    const auto [processors, hardware, dial, tick] = GetParam();
    PcBench bench({.timing = {.processors = processors, .tick = tick, .jitter = 4us}});
    Pc& pc = bench.pc;
    bench.Plug(hardware);
    bench.Plug(hardware);
    ComPort caller("COM3"), answerer("COM4");
    CoreWatch::visits = CoreWatch::overlaps = 0;
    for (Modem& modem : pc.modems)
        DrvPost(RecordOf(modem).hw, ::Message::SET_TRACE_CALLBACK, CoreWatch::OnTrace);

    // An applet keeps entering the core at passive level, at times that drift across the sample interrupts.
    bool polling = true, pollerEnded = false;
    pc.machine.scheduler.Spawn([&] {
        for (uint32_t turn = 0; polling; pc.Run(4321us))
            bench.Xface(XFACE_POLL_APPLET, Pack(1 + ++turn % 2), 36);
        pollerEnded = true;
    });

    caller.Command("AT&D2");
    caller.file.Control(IOCTL_SERIAL_SET_WAIT_MASK, Pack(SERIAL_EV_RLSD));
    const RequestPtr carrier = caller.file.Control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    EXPECT_TRUE(PlaceCall(caller, answerer, dial));
    EXPECT_TRUE(carrier->Wait(1s));
    EXPECT_EQ(carrier->As<ULONG>(), SERIAL_EV_RLSD);
    EXPECT_EQ(pc.machine.io.systemRequired, 2);

    // More than the core's rings hold.
    const std::string up = RandomBytes(10000, 1), down = RandomBytes(10000, 2);
    caller.Send(up);
    answerer.Send(down);
    pc.RunUntil([&] { return caller.received.size() >= down.size() && answerer.received.size() >= up.size(); }, 15s);
    EXPECT_TRUE(answerer.Take() == up);
    EXPECT_TRUE(caller.Take() == down);

    caller.file.Control(IOCTL_SERIAL_CLR_DTR);
    EXPECT_TRUE(answerer.Await("NO CARRIER", 5s));
    EXPECT_TRUE(pc.RunUntil([&] { return pc.machine.io.systemRequired == 0; }, 3s));
    EXPECT_FALSE(pc.modems[0].jack.OffHook() || pc.modems[1].jack.OffHook());

    polling = false;
    pc.RunUntil([&] { return pollerEnded; }, 1s);
    EXPECT_GT(CoreWatch::visits, 5000);
    EXPECT_EQ(CoreWatch::overlaps, 0);
}

INSTANTIATE_TEST_SUITE_P(Driver, TwoPorts,
                         Values(Setting{1, "corvane", "ATDT102", 1ms}, Setting{2, "corvane", "ATDP102", 1ms},
                                Setting{4, "corvane", "ATDT102", 15625us}, Setting{1, "halvet", "ATDP102", 1ms},
                                Setting{2, "halvet", "ATDT102", 15625us}, Setting{4, "halvet", "ATDP102", 1ms}));

/// Two ports on a PC of two processors, and a DPC that takes the core for the second as a sample DPC does.
class SampleDpcAttempt : public Test {
protected:
    SampleDpcAttempt()
    {
        KeInitializeDpc(
            &dpc,
            [](KDPC*, void* context, void*, void*) {
                SampleDpcAttempt& self = *static_cast<SampleDpcAttempt*>(context);
                const OutermostCoreLock lock(RecordOf(self.second));
                self.took = bool(lock);
                self.processor = KeGetCurrentProcessorNumber();
                self.ranAt = self.bench.pc.Now();
            },
            this);
    }

    /// Queues the DPC for the processor while this thread holds the core for the first port.
    void AttemptWhileHolding(ULONG target, void (*meanwhile)())
    {
        const CoreLock lock(RecordOf(first).hw);
        meanwhile();
        KeSetTargetProcessorDpc(&dpc, CCHAR(target));
        queuedAt = bench.pc.Now();
        KeInsertQueueDpc(&dpc, nullptr, nullptr);
        // For a block or two.
        KeStallExecutionProcessor(300);
    }

    PcBench bench{{.timing = {.processors = 2}}};
    Modem &first = bench.Plug(), &second = bench.Plug();
    ComPort firstPort{"COM3"}, secondPort{"COM4"};
    KDPC dpc;
    bool took = false;
    ULONG processor = 0;
    double queuedAt = 0, ranAt = -1;
};

// A sample DPC put off to the holder's processor could wait there behind other drivers' DPCs a second time, by
// which time the transmit engine has played a block that was never written. Whether the other port holds the core in
// its own sample DPC or, as a Corvane's poll thread does, at passive level, the DPC takes it on its own processor.
class ASampleDpcWaitsForAnotherPort : public SampleDpcAttempt, public WithParamInterface<KIRQL> {};

TEST_P(ASampleDpcWaitsForAnotherPort, OnItsOwnProcessor)
{
    KIRQL callerLevel;
    KeRaiseIrql(GetParam(), &callerLevel);
    const ULONG holder = KeGetCurrentProcessorNumber();
    AttemptWhileHolding(1 - holder, [] {});
    KeLowerIrql(callerLevel);
    ASSERT_TRUE(bench.pc.RunUntil([&] { return ranAt >= 0; }, 1s));
    EXPECT_TRUE(took);
    EXPECT_NE(processor, holder);
}

INSTANTIATE_TEST_SUITE_P(Call, ASampleDpcWaitsForAnotherPort, Values(KIRQL{DISPATCH_LEVEL}, KIRQL{PASSIVE_LEVEL}),
                         [](const TestParamInfo<KIRQL>& holder) { return holder.param ? "InADpc" : "InAThread"; });

// A thread may take the core on one processor and run on another afterwards. A sample DPC that comes on top of it
// there must not spin for it, for it cannot go on until the DPC has gone: with two ports' DPCs spinning in turn, the
// holder never ran again and the call hung (soak seed 545).
TEST_F(SampleDpcAttempt, OnTopOfAHolderThatHasMovedDoesNotWaitForIt)
{
    AttemptWhileHolding(KeGetCurrentProcessorNumber(), [] {
        // As if it had taken the core on the other processor.
        globals.core.holderProcessor = 1 - KeGetCurrentProcessorNumber();
    });
    ASSERT_TRUE(bench.pc.RunUntil([&] { return ranAt >= 0; }, 1s));
    EXPECT_FALSE(took);
    EXPECT_LT(ranAt - queuedAt, 100e-6);
}

TEST(Call, IsDescribedByTheStatisticsAndTheOtherDiagnostics)
{
    PcBench bench;
    bench.Plug();
    bench.Plug();
    // The first open port is the newest device's.
    ComPort caller("COM4"), answerer("COM3");
    EXPECT_THAT(bench.Xface(XFACE_READ_CAPTURE_FIRST, {}, 400)->output, IsEmpty());
    ASSERT_TRUE(PlaceCall(caller, answerer, "ATDT101"));

    const auto stats = bench.Xface(XFACE_READ_CALL_STATS, {}, 556)->As<CallStatsBlock>();
    EXPECT_STREQ(stats.version, "Version 2.1.95");
    EXPECT_STREQ(stats.hardwareId, "PCI\\VEN_11C1&DEV_0630");
    EXPECT_STREQ(stats.identification, "United States");
    EXPECT_THAT(stats.dialledNumber, EndsWith("101"));
    EXPECT_THAT(
        (std::array{stats.valid, stats.rxCarrier, stats.modulationClass, stats.errorControl, stats.compression}),
        ElementsAre(1, 12, 4, 1, 1));
    EXPECT_THAT(stats.finalRxRate, AllOf(Ge(28800u), Le(33600u)));
    EXPECT_GT(stats.snr, 30);

    EXPECT_EQ(bench.Xface(XFACE_QUERY_CALL_ACTIVE, {}, 1)->As<uint8_t>(), 1);
    EXPECT_THAT(bench.Xface(XFACE_READ_CAPTURE_FIRST, {}, 403)->output, AllOf(SizeIs(400), Contains(Ne(0))));
    const auto notice = [&] { return bench.Xface(XFACE_POLL_APPLET, Pack(2), 36)->As<HoldNotice>(4); };
    EXPECT_EQ(notice(), HoldNotice::DATA_MODE_ENTERED);
    EXPECT_EQ(notice(), HoldNotice::NONE);
    EXPECT_EQ(bench.Xface(XFACE_REQUEST_HOLD, Pack(2))->status, STATUS_INVALID_PARAMETER) << "it is no V.92 call";
    bench.Xface(XFACE_HANG_UP, Pack(2));
    EXPECT_TRUE(answerer.Await("NO CARRIER", 15s));
    EXPECT_EQ(notice(), HoldNotice::DATA_MODE_LEFT);
}

TEST(Call, IsCarriedWhenTheRingsRaiseNoInterrupts)
{
    for (const char* hardware : {"intel-si3038", "via-jarnell", "ali-pellask", "nvidia-pellask"}) {
        SCOPED_TRACE(hardware);
        PcBench bench;
        bench.pc.productKey.Set("QUARNSetupGlobal", Option::POLLED_RINGS);
        bench.Plug(hardware);
        bench.Plug("corvane");
        ComPort caller("COM3"), answerer("COM4");
        ASSERT_TRUE(PlaceCall(caller, answerer));
        const std::string up = RandomBytes(3000, 1), down = RandomBytes(3000, 2);
        caller.Send(up);
        answerer.Send(down);
        bench.pc.RunUntil(
            [&] { return caller.received.size() >= down.size() && answerer.received.size() >= up.size(); }, 10s);
        EXPECT_TRUE(answerer.Take() == up);
        EXPECT_TRUE(caller.Take() == down);
    }
}
