// The driver's tests are only as good as the simulated kernel's checks, so these see that the checks fire.
#include "kernel/device_io.h"
#include "kernel/pool.h"
#include "kernel/requests.h"
#include "kernel/sync.h"
#include "sim/kernel/device.h"
#include "sim/kernel/machine.h"

#include <gmock/gmock.h>

#include <set>

using namespace sim;

namespace {

void CompleteTwice(Machine& machine)
{
    StackDevice& device = machine.io.CreateForeignDevice("", [](IRP* irp) {
        CompleteRequest(irp, STATUS_SUCCESS);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    });
    machine.io.Call(&device, {IRP_MJ_CREATE});
}

void WaitUnderSpinLock(Machine&)
{
    KSPIN_LOCK lock = 0;
    const SpinLockGuard guard(lock);
    DrvSleepMs(1);
}

void TakeSpinLockTwice(Machine&)
{
    KSPIN_LOCK lock = 0;
    const SpinLockGuard first(lock), second(lock);
}

void FreeSetTimer(Machine&)
{
    auto* timer = PoolAllocate<KTIMER>();
    KeInitializeTimerEx(timer, NotificationTimer);
    KeSetTimer(timer, DueInMs(5), nullptr);
    PoolFree(timer);
}

void AllocateInInterrupt(Machine&)
{
    const RaisedIrql irql(ABOVE_DEVICES_LEVEL);
    PoolAllocate();
}

/// The order in which two threads get through a few steps each.
std::string Interleaving(uint32_t seed)
{
    Machine machine({.timing = {.processors = 2, .seed = seed}});
    std::string order;
    for (const char name : {'a', 'b'})
        machine.scheduler.Spawn([&, name] {
            for (int i = 0; i < 20; ++i, KeStallExecutionProcessor(1))
                order += name;
        });
    machine.scheduler.Sleep(1ms);
    return order;
}

/// A device with one register, which its interrupt routine writes twice.
struct Doorbell : Device {
    Doorbell() : Device("doorbell")
    {
        const auto none = [](uint32_t, auto...) { return 0u; };
        port = AddRange({RegisterRange::PORTS, 1, none, none}).start;
        line = &AddInterrupt();
        line->service = [this] {
            PortOut8(port, 1);
            KeStallExecutionProcessor(20);
            PortOut8(port, 0);
            return !(line->asserted = false);
        };
    }

    uint32_t port;
    InterruptLine* line;
};

/// Another processor rings it meanwhile, with nothing to keep it out of the interrupt routine's way.
void WriteUnderTheInterruptRoutine(Machine& machine)
{
    Doorbell bell;
    machine.scheduler.Spawn([&] {
        for (;;)
            PortOut8(bell.port, 2);
    });
    for (int rings = 0; rings < 1000; ++rings, machine.scheduler.Sleep(1ms))
        bell.line->asserted = true;
}

/// The processors on which four threads that never wait have found themselves.
std::set<ULONG> ProcessorsUsed(int processors)
{
    Machine machine({.timing = {.processors = processors, .jitter = 2us}});
    std::set<ULONG> used;
    for (int thread = 0; thread < 4; ++thread)
        machine.scheduler.Spawn([&] {
            for (int i = 0; i < 100; ++i, KeStallExecutionProcessor(1))
                used.insert(KeGetCurrentProcessorNumber());
        });
    machine.scheduler.Sleep(10ms);
    return used;
}

/// The time that a hundred steps of one processor take, while the others are busy.
Duration OwnStepsTake(int processors, Duration jitter, bool interrupts)
{
    Machine machine({.timing = {.processors = processors, .jitter = jitter}});
    bool done = false;
    for (int other = 1; other < processors; ++other)
        machine.scheduler.Spawn([&] {
            while (!done)
                KeStallExecutionProcessor(1);
        });
    machine.scheduler.Sleep(1ms);
    const bool enabled = CpuSetInterruptFlag(interrupts);
    const Duration start = machine.scheduler.Now();
    for (int step = 0; step < 100; ++step)
        KeStallExecutionProcessor(1);
    const Duration took = machine.scheduler.Now() - start;
    CpuSetInterruptFlag(enabled);
    done = true;
    machine.scheduler.Sleep(1ms);
    return took;
}

struct DpcRuns {
    Duration longestWait{};
    bool inOrder = true;
};

/// Queues three DPCs at once, round after round.
DpcRuns QueueDpcs(Duration jitter)
{
    Machine machine({.timing = {.jitter = jitter}});
    struct Entry {
        std::vector<Entry*>& ran;
        KDPC dpc;
    };
    std::vector<Entry*> ran;
    std::array<Entry, 3> entries{Entry{ran}, Entry{ran}, Entry{ran}};
    for (Entry& entry : entries)
        KeInitializeDpc(
            &entry.dpc,
            [](KDPC*, void* context, void*, void*) {
                auto& self = *static_cast<Entry*>(context);
                self.ran.push_back(&self);
            },
            &entry);
    DpcRuns seen;
    for (int round = 0; round < 1000; ++round, machine.scheduler.Sleep(1ms)) {
        ran.clear();
        const Duration queued = machine.scheduler.Now();
        {
            const RaisedIrql irql(DISPATCH_LEVEL);
            for (Entry& entry : entries)
                KeInsertQueueDpc(&entry.dpc, nullptr, nullptr);
        }
        EXPECT_TRUE(machine.scheduler.RunUntil([&] { return ran.size() == entries.size(); }, 20ms));
        seen.longestWait = std::max(seen.longestWait, machine.scheduler.Now() - queued);
        seen.inOrder &= std::ranges::equal(ran, entries, {}, {}, [](Entry& entry) { return &entry; });
    }
    return seen;
}

} // namespace

TEST(Machine, StopsOnABrokenRule)
{
    const std::pair<void (*)(Machine&), const char*> faults[] = {
        {CompleteTwice, "after it had been completed"},
        {WaitUnderSpinLock, "too high an IRQL"},
        {TakeSpinLockTwice, "taken twice"},
        {FreeSetTimer, "holds a set timer"},
        {AllocateInInterrupt, "ExAllocatePoolWithTag was called at too high an IRQL"},
        {[](Machine&) { PortIn8(0x3F8); }, "foreign I/O port"},
    };
    for (const auto& [commit, message] : faults) {
        Machine machine;
        EXPECT_DEATH(commit(machine), message);
    }
}

TEST(Machine, StopsWhereAnotherProcessorWritesUnderAnInterruptRoutine)
{
    Machine machine({.timing = {.processors = 2}});
    EXPECT_DEATH(WriteUnderTheInterruptRoutine(machine), "written by another processor while its device's interrupt");
}

TEST(Machine, InterleavesTwoProcessorsByItsSeed)
{
    EXPECT_EQ(Interleaving(1), Interleaving(1));
    EXPECT_NE(Interleaving(1), Interleaving(2));
    EXPECT_THAT(Interleaving(1), testing::HasSubstr("aba"));
}

TEST(Machine, RunsThreadsOnEveryProcessor)
{
    EXPECT_THAT(ProcessorsUsed(1), testing::ElementsAre(0));
    EXPECT_THAT(ProcessorsUsed(4), testing::ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(KAFFINITY{0xF}, [] {
        Machine machine({.timing = {.processors = 4}});
        return KeQueryActiveProcessors();
    }());
}

// Real processors run side by side: the time between two register reads on one is its own work, whatever the others
// do meanwhile. Each stall of 1 us is two steps, and the jitter comes only where interrupts could.
TEST(Machine, RunsItsProcessorsSideBySide)
{
    for (const int processors : {1, 2, 4}) {
        SCOPED_TRACE(processors);
        EXPECT_EQ(OwnStepsTake(processors, 0us, true), 100us);
        EXPECT_EQ(OwnStepsTake(processors, 10us, false), 100us);
        EXPECT_THAT(OwnStepsTake(processors, 10us, true), testing::AllOf(testing::Gt(100us), testing::Le(2100us)));
    }
}

// So that a DPC may still be at work when its device interrupts again on another processor, as on a busy machine; but
// a processor's DPCs still run in the order in which they were queued.
TEST(Machine, HoldsSomeDpcsBackWhenShaken)
{
    const DpcRuns calm = QueueDpcs(0us), shaken = QueueDpcs(10us);
    EXPECT_EQ(calm.longestWait, 0us);
    EXPECT_THAT(shaken.longestWait, testing::AllOf(testing::Gt(1ms), testing::Le(HELD_DPC_SPAN * 10us + 100us)));
    EXPECT_TRUE(calm.inOrder);
    EXPECT_TRUE(shaken.inOrder);
}

TEST(Clock, BusyWaitsEndAcrossTheWrapOfTheTick)
{
    Machine machine({.uptime = std::chrono::milliseconds(int64_t{1} << 32) - 3ms});
    EXPECT_FALSE(PollUntil(10, [] { return false; }));
    EXPECT_THAT(machine.scheduler.Now(), testing::AllOf(testing::Ge(10ms), testing::Le(12ms)));
}
