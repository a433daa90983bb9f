#include "sim/kernel/scheduler.h"

#include "sim/kernel/bug_check.h"

#include <algorithm>
#include <array>

namespace sim {
namespace {

constexpr Duration QUANTUM = 2ms;
constexpr Duration SPIN_TURN = 5us;
constexpr Duration LONGEST_AT_RAISED_LEVEL = 10s;
/// The first thread drives the machine, so if it waits this long for something, that will never come.
constexpr Duration LONGEST_ENDLESS_WAIT = 120s;
constexpr int INTERRUPT_STORM = 1000;
constexpr ULONG FIRST_VECTOR = 0x51;
constexpr KIRQL FIRST_DEVICE_LEVEL = 5;
constexpr int DEVICE_LEVELS = 3;

} // namespace

struct Scheduler::Thread {
    Thread() = default;
    explicit Thread(Action main) : fiber(std::move(main)) {}

    Fiber fiber;
    Duration runningSince{};
    DISPATCHER_HEADER* awaited = nullptr;
    std::optional<EventKey> timeout;
    bool signalled = false;
    /// DPCs and interrupt routines that are under way on this thread's stack.
    int nesting = 0;
};

Scheduler::Scheduler(const SchedulerOptions& schedulerOptions)
    : options(schedulerOptions), random(options.seed), processors(size_t(options.processors))
{
    Verify(options.processors >= 1 && options.processors <= MOST_PROCESSORS, "a machine has 1 to 32 processors");
    for (Processor& processor : processors) {
        processor.idle = std::make_unique<Thread>([this] { Idle(); });
        processor.running = processor.idle.get();
    }
    Here().running = threads.emplace_back(std::make_unique<Thread>()).get();
}

Scheduler::~Scheduler() = default;

Scheduler::EventKey Scheduler::At(Duration time, Action action)
{
    return events.emplace(EventKey{std::max(time, now), ++eventCount}, std::move(action)).first->first;
}

void Scheduler::Cancel(EventKey event)
{
    events.erase(event);
}

void Scheduler::Every(Duration period, Action action)
{
    At(now + period, [this, period, action = std::move(action)]() mutable {
        action();
        Every(period, std::move(action));
    });
}

// Runs the earliest event at its own time.
void Scheduler::RunEvent()
{
    auto event = events.extract(events.begin());
    now = event.key().first;
    inHardware = true;
    event.mapped()();
    inHardware = false;
}

InterruptLine& Scheduler::NewInterruptLine()
{
    const auto index = ULONG(lines.size());
    lines.push_back({.vector = FIRST_VECTOR + index, .level = KIRQL(FIRST_DEVICE_LEVEL + index % DEVICE_LEVELS)});
    return lines.back();
}

InterruptLine* Scheduler::FindInterruptLine(ULONG vector)
{
    return vector - FIRST_VECTOR < lines.size() ? &lines[vector - FIRST_VECTOR] : nullptr;
}

InterruptLine* Scheduler::PendingInterrupt(const Processor& processor)
{
    if (processor.interruptsEnabled)
        for (InterruptLine& line : lines)
            if ((line.asserted || line.pulsed) && line.service && !line.inService && line.level > processor.irql)
                return &line;
    return nullptr;
}

void Scheduler::Serve(InterruptLine& line)
{
    const KIRQL interrupted = Irql();
    line.inService = true;
    InterruptLine* const outer = std::exchange(Here().serving, &line);
    SetIrql(line.level);
    ++CurrentThread()->nesting;
    int turns = 0;
    do {
        Verify(++turns < INTERRUPT_STORM, "interrupt storm: the device's interrupt is never acknowledged");
        line.pulsed = false;
        line.accesses = {};
        line.service();
        Verify(Irql() == line.level, "an interrupt routine changed the IRQL");
        VerifyServiceAlone(line);
    } while (line.asserted);
    line.accesses = {};
    --CurrentThread()->nesting;
    Here().serving = outer;
    line.inService = false;
    SetIrql(interrupted);
}

// A register that the routine writes, written by another processor between the routine's first and last access to
// the device: what a real driver synchronises with its interrupt.
void Scheduler::VerifyServiceAlone(const InterruptLine& line)
{
    const InterruptLine::Accesses& seen = line.accesses;
    for (const auto& [where, when] : seen.writtenElsewhere)
        if (when > seen.first && when < seen.last && seen.writtenByRoutine.contains(where))
            BugCheck("a register was written by another processor while its device's interrupt routine used it",
                     where.second);
}

void Scheduler::QueueDpc(Action action)
{
    auto& [dpc, stored] = anonymousDpcs.emplace_back(KDPC{}, std::move(action));
    dpc = {.DeferredRoutine =
               [](KDPC* self, void* context, void*, void*) {
                   auto& all = static_cast<Scheduler*>(context)->anonymousDpcs;
                   const auto entry = std::ranges::find(all, self, [](auto& pair) { return &pair.first; });
                   entry->second();
                   all.erase(entry);
               },
           .DeferredContext = this,
           .targetProcessor = 0};
    InsertDpc(dpc);
}

bool Scheduler::InsertDpc(KDPC& dpc)
{
    if (IsQueued(dpc))
        return false;
    Processor& target = processors[dpc.targetProcessor < 0 ? current : size_t(dpc.targetProcessor)];
    if (options.jitter > 0ns && target.dpcsHeldUp == 0ns && now >= target.nextDpcHold) {
        target.dpcsHeldUp = Duration(Duration::rep(random()) % (HELD_DPC_SPAN * options.jitter).count());
        target.nextDpcHold =
            now + target.dpcsHeldUp + HELD_DPC_GAP / 2 + Duration(Duration::rep(random()) % (HELD_DPC_GAP / 2).count());
    }
    target.dpcs.push_back(&dpc);
    return true;
}

bool Scheduler::RemoveDpc(KDPC& dpc)
{
    return std::ranges::any_of(processors, [&](Processor& processor) { return std::erase(processor.dpcs, &dpc) > 0; });
}

bool Scheduler::IsQueued(const KDPC& dpc) const
{
    return std::ranges::any_of(processors, [&](const Processor& p) { return std::ranges::count(p.dpcs, &dpc) > 0; });
}

// Other drivers' DPCs ahead of the machine's take the processor first. Meanwhile the other processors go on, and
// may take the device's next interrupt while the DPC for the last one has still to run.
void Scheduler::HoldDpcs()
{
    const KIRQL interrupted = Irql();
    SetIrql(DISPATCH_LEVEL);
    Here().clock = now + std::exchange(Here().dpcsHeldUp, 0ns);
    Pass();
    SetIrql(interrupted);
}

void Scheduler::RunDpc()
{
    KDPC& dpc = *Here().dpcs.front();
    Here().dpcs.pop_front();
    const KIRQL interrupted = Irql();
    SetIrql(DISPATCH_LEVEL);
    ++CurrentThread()->nesting;
    dpc.DeferredRoutine(&dpc, dpc.DeferredContext, dpc.SystemArgument1, dpc.SystemArgument2);
    --CurrentThread()->nesting;
    Verify(Irql() == DISPATCH_LEVEL && SpinLocksHeld() == 0, "a DPC changed the IRQL or kept a lock");
    SetIrql(interrupted);
}

Duration Scheduler::OnTick(Duration time) const
{
    return (time + options.tick - 1ns) / options.tick * options.tick;
}

bool Scheduler::SetTimer(KTIMER& timer, Duration due, KDPC* dpc)
{
    const bool wasSet = CancelTimer(timer);
    timer.Header.signalled = false;
    timers[&timer] = At(due > now ? OnTick(due) : now, [this, &timer, dpc] {
        timers.erase(&timer);
        Signal(timer.Header);
        if (dpc)
            InsertDpc(*dpc);
    });
    return wasSet;
}

bool Scheduler::CancelTimer(KTIMER& timer)
{
    const auto entry = timers.extract(&timer);
    if (entry)
        Cancel(entry.mapped());
    return !entry.empty();
}

void Scheduler::VerifyUnused(const void* block, size_t size) const
{
    const auto outside = [&](const void* object) { return uintptr_t(object) - uintptr_t(block) >= size; };
    for (const auto& [timer, event] : timers)
        Verify(outside(timer), "memory that holds a set timer was freed or initialised");
    for (const Processor& processor : processors)
        Verify(std::ranges::all_of(processor.dpcs, outside), "memory that holds a queued DPC was freed or initialised");
    for (const Thread* thread : waiting)
        Verify(outside(thread->awaited), "memory that a thread waits on was freed or initialised");
}

void Scheduler::SetIrql(KIRQL level)
{
    if (Irql() < DISPATCH_LEVEL)
        Here().raisedSince = now;
    Here().irql = level;
}

bool Scheduler::SetInterruptFlag(bool enabled)
{
    const bool previous = std::exchange(Here().interruptsEnabled, enabled);
    if (enabled)
        Step();
    return previous;
}

uint64_t Scheduler::Context() const
{
    return uintptr_t(CurrentThread()) + uint64_t(CurrentThread()->nesting);
}

void Scheduler::Deliver()
{
    for (;;) {
        if (InterruptLine* line = PendingInterrupt(Here()))
            Serve(*line);
        else if (Irql() < DISPATCH_LEVEL && Here().interruptsEnabled && !Here().dpcs.empty())
            Here().dpcsHeldUp > 0ns ? HoldDpcs() : RunDpc();
        else
            return;
    }
}

std::optional<Scheduler::Turn> Scheduler::FurthestBehind()
{
    std::array<size_t, MOST_PROCESSORS> tied;
    size_t count = 0;
    Duration earliest = Duration::max();
    for (size_t number = 0; number < processors.size(); ++number) {
        const Processor& processor = processors[number];
        if (!processor.Busy() && ready.empty() && !PendingInterrupt(processor))
            continue;
        const Duration at = std::max(processor.clock, now);
        if (at < earliest) {
            earliest = at;
            count = 0;
        }
        if (at == earliest)
            tied[count++] = number;
    }
    if (count == 0)
        return std::nullopt;
    return Turn{tied[count == 1 ? 0 : random() % count], earliest};
}

void Scheduler::Pass()
{
    for (;;) {
        const std::optional<Turn> next = FurthestBehind();
        if (!next)
            Verify(!events.empty(), "deadlock: every thread waits");
        if (!events.empty() && (!next || events.begin()->first.first <= next->at)) {
            RunEvent();
            continue;
        }
        now = processors[next->processor].clock = next->at;
        if (next->processor != current)
            SwitchProcessor(next->processor);
        return;
    }
}

void Scheduler::SwitchProcessor(size_t next)
{
    Thread& leaving = *CurrentThread();
    current = next;
    leaving.fiber.SwitchTo(CurrentThread()->fiber);
}

void Scheduler::Run(Thread& thread, bool last)
{
    Thread& leaving = *std::exchange(Here().running, &thread);
    thread.runningSince = now;
    leaving.fiber.SwitchTo(thread.fiber, last);
}

void Scheduler::Step(Duration cost)
{
    if (inHardware)
        return;
    const bool shaken = options.jitter > 0ns;
    // Only where other devices' interrupts could come between two steps.
    const bool exposed = shaken && Here().interruptsEnabled && Irql() <= DISPATCH_LEVEL;
    Here().clock = now + cost + (exposed ? Duration(Duration::rep(random()) % options.jitter.count()) : 0ns);
    Pass();
    Deliver();

    Thread& thread = *CurrentThread();
    if (Irql() >= DISPATCH_LEVEL) {
        Verify(now - Here().raisedSince < LONGEST_AT_RAISED_LEVEL, "a processor is stuck at dispatch level or above");
    } else if (!ready.empty() && Here().interruptsEnabled &&
               (now - thread.runningSince > QUANTUM || (shaken && OneIn(4)))) {
        ready.push_back(&thread);
        Run(*Here().idle);
    }
}

void Scheduler::Spin()
{
    Step(SPIN_TURN);
}

void Scheduler::Idle()
{
    for (;;) {
        finished.reset();
        Deliver();
        if (!ready.empty()) {
            Thread& next = *ready.front();
            ready.pop_front();
            Run(next);
        } else {
            Pass();
        }
    }
}

void Scheduler::Spawn(Action main)
{
    threads.push_back(std::make_unique<Thread>([this, main = std::move(main)] {
        main();
        Verify(Irql() == PASSIVE_LEVEL, "a thread ended at a raised IRQL");
        const auto self = std::ranges::find(threads, CurrentThread(), &std::unique_ptr<Thread>::get);
        finished = std::move(*self);
        threads.erase(self);
        Run(*Here().idle, true);
    }));
    ready.push_back(threads.back().get());
}

void Scheduler::Wake(Thread& thread, bool signalled)
{
    if (const auto timeout = std::exchange(thread.timeout, std::nullopt))
        Cancel(*timeout);
    thread.signalled = signalled;
    std::erase(waiting, &thread);
    ready.push_back(&thread);
}

bool Scheduler::Wait(DISPATCHER_HEADER& object, std::optional<Duration> deadline)
{
    Verify(!inHardware && Irql() < DISPATCH_LEVEL && Here().interruptsEnabled, "a wait at dispatch level or above");
    if (object.signalled) {
        object.signalled = !object.resetsOnWake;
        return true;
    }
    Thread& thread = *CurrentThread();
    thread.awaited = &object;
    if (deadline)
        thread.timeout = At(*deadline, [this, &thread] { Wake(thread, false); });
    else if (&thread == threads.front().get())
        thread.timeout = At(now + LONGEST_ENDLESS_WAIT, [] { BugCheck("hang: a wait has no end"); });
    waiting.push_back(&thread);
    Run(*Here().idle);
    return thread.signalled;
}

void Scheduler::Signal(DISPATCHER_HEADER& object)
{
    object.signalled = true;
    while (object.signalled) {
        const auto waiter = std::ranges::find(waiting, &object, &Thread::awaited);
        if (waiter == waiting.end())
            break;
        object.signalled = !object.resetsOnWake;
        Wake(**waiter, true);
    }
}

void Scheduler::Sleep(Duration duration)
{
    DISPATCHER_HEADER never{};
    Wait(never, now + duration);
}

bool Scheduler::RunUntil(const std::function<bool()>& done, Duration limit)
{
    for (const Duration deadline = now + limit; !done(); Sleep(1ms))
        if (now >= deadline)
            return false;
    return true;
}

} // namespace sim
