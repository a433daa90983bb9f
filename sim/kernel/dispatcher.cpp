// The kernel's routines for levels, locks, events, timers, DPCs and interrupts, and the processor's instructions.
#include "kernel/processor.h"
#include "sim/kernel/machine.h"

using namespace sim;

namespace {

using KernelTime = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

constexpr KIRQL ANY_LEVEL = CLOCK_LEVEL;
constexpr Duration CLOCK_READ = 1us;
constexpr KernelTime BOOT_TIME{133'000'000'000'000'000};
constexpr KernelTime FOREVER = 24h * 365 * 100;
constexpr uint64_t CYCLES_PER_NS = 2;

Scheduler& TheScheduler()
{
    return TheMachine().scheduler;
}

Duration Deadline(LARGE_INTEGER due)
{
    Verify(due.QuadPart <= 0, "an absolute due time");
    return TheScheduler().Now() + std::min(KernelTime(-due.QuadPart), FOREVER);
}

DISPATCHER_HEADER& Initialised(DISPATCHER_HEADER& header)
{
    Verify(header.initialised, "an event or a timer was used before it was initialised");
    return header;
}

KSPIN_LOCK HeldHere()
{
    return KSPIN_LOCK(TheScheduler().ProcessorNumber() + 1);
}

} // namespace

KIRQL KeGetCurrentIrql()
{
    return TheScheduler().Irql();
}

void KeRaiseIrql(KIRQL level, KIRQL* previous)
{
    Scheduler& scheduler = Enter(level).scheduler;
    *previous = scheduler.Irql();
    scheduler.SetIrql(level);
}

// The first step lets the other processor find this one inside whatever the level protected.
void KeLowerIrql(KIRQL level)
{
    Scheduler& scheduler = Enter(ANY_LEVEL).scheduler;
    Verify(level <= scheduler.Irql(), "KeLowerIrql to a higher level");
    Verify(level >= DISPATCH_LEVEL || scheduler.SpinLocksHeld() == 0, "the IRQL was lowered under a spin lock");
    scheduler.SetIrql(level);
    scheduler.Step();
}

ULONG KeGetCurrentProcessorNumber()
{
    return ULONG(TheScheduler().ProcessorNumber());
}

KAFFINITY KeQueryActiveProcessors()
{
    return (KAFFINITY{1} << TheScheduler().options.processors) - 1;
}

PKTHREAD KeGetCurrentThread()
{
    return reinterpret_cast<PKTHREAD>(TheScheduler().CurrentThread());
}

// All threads have one priority here: a driver must be right even if its boost does not keep it on the processor.
KPRIORITY KeQueryPriorityThread(PKTHREAD)
{
    constexpr KPRIORITY NORMAL = 8;
    Enter(PASSIVE_LEVEL);
    return NORMAL;
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY)
{
    return KeQueryPriorityThread(thread);
}

void KeStallExecutionProcessor(ULONG microseconds)
{
    TheScheduler().Step(microseconds * 1us);
}

void KeEnterCriticalRegion()
{
    Enter(APC_LEVEL);
}

void KeLeaveCriticalRegion()
{
    Enter(APC_LEVEL);
}

void KeInitializeSpinLock(KSPIN_LOCK* lock)
{
    *lock = 0;
}

void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* previous)
{
    KIRQL level;
    KeRaiseIrql(DISPATCH_LEVEL, &level);
    Verify(*lock != HeldHere(), "a spin lock was taken twice");
    while (*lock != 0)
        TheScheduler().Spin();
    *lock = HeldHere();
    ++TheScheduler().SpinLocksHeld();
    *previous = level;
}

void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL previous)
{
    Scheduler& scheduler = Enter(DISPATCH_LEVEL).scheduler;
    Verify(*lock == HeldHere(), "a spin lock was released by a processor that does not hold it");
    *lock = 0;
    --scheduler.SpinLocksHeld();
    KeLowerIrql(previous);
}

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN signalled)
{
    TheScheduler().VerifyUnused(event, sizeof *event);
    event->Header = {true, type == SynchronizationEvent, signalled != FALSE};
}

LONG KeSetEvent(KEVENT* event, LONG, BOOLEAN)
{
    Scheduler& scheduler = Enter(DISPATCH_LEVEL).scheduler;
    const bool previous = Initialised(event->Header).signalled;
    scheduler.Signal(event->Header);
    scheduler.Step();
    return previous;
}

void KeClearEvent(KEVENT* event)
{
    Enter(DISPATCH_LEVEL);
    Initialised(event->Header).signalled = false;
}

NTSTATUS KeWaitForSingleObject(void* object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* timeout)
{
    Scheduler& scheduler = Enter(APC_LEVEL).scheduler;
    const auto deadline = timeout ? std::optional(scheduler.OnTick(Deadline(*timeout))) : std::nullopt;
    const bool signalled = scheduler.Wait(Initialised(*static_cast<DISPATCHER_HEADER*>(object)), deadline);
    return signalled ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* interval)
{
    Scheduler& scheduler = Enter(APC_LEVEL).scheduler;
    scheduler.Sleep(scheduler.OnTick(Deadline(*interval)) - scheduler.Now());
    return STATUS_SUCCESS;
}

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, void* context)
{
    TheScheduler().VerifyUnused(dpc, sizeof *dpc);
    *dpc = {.DeferredRoutine = routine, .DeferredContext = context, .targetProcessor = -1};
}

void KeSetTargetProcessorDpc(KDPC* dpc, CCHAR processor)
{
    dpc->targetProcessor = processor;
}

BOOLEAN KeInsertQueueDpc(KDPC* dpc, void* argument1, void* argument2)
{
    Scheduler& scheduler = Enter(ANY_LEVEL).scheduler;
    Verify(dpc->DeferredRoutine, "a DPC was queued before it was initialised");
    if (!scheduler.InsertDpc(*dpc))
        return FALSE;
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    scheduler.Step();
    return TRUE;
}

BOOLEAN KeRemoveQueueDpc(KDPC* dpc)
{
    return Enter(ANY_LEVEL).scheduler.RemoveDpc(*dpc);
}

void KeInitializeTimerEx(KTIMER* timer, TIMER_TYPE type)
{
    TheScheduler().VerifyUnused(timer, sizeof *timer);
    timer->Header = {true, type == SynchronizationTimer, false};
}

BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER due, KDPC* dpc)
{
    Initialised(timer->Header);
    return Enter(DISPATCH_LEVEL).scheduler.SetTimer(*timer, Deadline(due), dpc);
}

BOOLEAN KeCancelTimer(KTIMER* timer)
{
    Initialised(timer->Header);
    return Enter(DISPATCH_LEVEL).scheduler.CancelTimer(*timer);
}

BOOLEAN KeReadStateTimer(KTIMER* timer)
{
    Enter(DISPATCH_LEVEL);
    return Initialised(timer->Header).signalled;
}

void KeQueryTickCount(LARGE_INTEGER* ticks)
{
    Scheduler& scheduler = TheScheduler();
    scheduler.Step(CLOCK_READ);
    ticks->QuadPart = (TheMachine().options.uptime + scheduler.Now()) / scheduler.options.tick;
}

ULONG KeQueryTimeIncrement()
{
    return ULONG(duration_cast<KernelTime>(TheScheduler().options.tick).count());
}

void KeQuerySystemTime(LARGE_INTEGER* time)
{
    KeQueryTickCount(time);
    time->QuadPart = time->QuadPart * KeQueryTimeIncrement() + BOOT_TIME.count();
}

NTSTATUS IoConnectInterrupt(PKINTERRUPT* interrupt, PKSERVICE_ROUTINE routine, void* context, KSPIN_LOCK*, ULONG vector,
                            KIRQL level, KIRQL, KINTERRUPT_MODE mode, BOOLEAN, KAFFINITY, BOOLEAN)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    InterruptLine* line = machine.scheduler.FindInterruptLine(vector);
    if (!line || line->service || level != line->level || mode != LevelSensitive)
        return STATUS_INVALID_PARAMETER;
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* object = new (machine.pool.Allocate(sizeof line, "interrupt")) InterruptLine*(line);
    *interrupt = reinterpret_cast<PKINTERRUPT>(object);
    line->service = [routine, connected = *interrupt, context] { return routine(connected, context); };
    return STATUS_SUCCESS;
}

void IoDisconnectInterrupt(PKINTERRUPT interrupt)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    InterruptLine& line = **reinterpret_cast<InterruptLine**>(interrupt);
    while (line.inService)
        machine.scheduler.Spin();
    line.service = nullptr;
    machine.pool.Free(interrupt, "interrupt");
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor)
{
    return (major << 8 | minor) <= TheMachine().options.wdmVersion;
}

bool CpuSetInterruptFlag(bool enabled)
{
    return TheScheduler().SetInterruptFlag(enabled);
}

void CpuPause()
{
    TheScheduler().Spin();
}

uint64_t CpuCycleCount()
{
    return uint64_t(TheScheduler().Now().count()) * CYCLES_PER_NS;
}

CpuIdentity CpuIdentify(uint32_t leaf)
{
    return TheMachine().cpuIdentity[leaf];
}

uint32_t CpuCallRegister(uint32_t number, uint32_t eax, uintptr_t edx)
{
    if (!TheMachine().modelSpecificRegisters)
        BugCheck("a write to a model-specific register that the processor does not have", number);
    return TheMachine().modelSpecificRegisters(number, eax, edx);
}
