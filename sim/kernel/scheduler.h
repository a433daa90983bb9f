// Virtual time and what runs in it: processors with their interrupts, DPCs and threads.
//
// Only one fiber runs at a time. Every kernel routine and register access is a step at which time passes, interrupts
// and DPCs arrive, and another thread or another processor may take over; the code between two steps is atomic.
//
// The processors run side by side, as a real machine's do: each keeps its own time, which only its own steps move on,
// and the one that is furthest behind runs next. So all that happens, on the processors and in the devices, happens in
// the order of time, and the code between two steps of one processor sees the devices and timers as they are at that
// processor's time, whatever the others do meanwhile.
#pragma once

#include "sim/kernel/fiber.h"

#include <ntddk.h>

#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace sim {

using Duration = std::chrono::nanoseconds;
using namespace std::chrono_literals;
using Action = std::function<void()>;

/// As many as the kernel's affinity masks can name.
constexpr int MOST_PROCESSORS = 32;
/// With jitter, other drivers' DPCs take each processor now and then, half this to this long after the last time,
/// so that the machine's DPCs are never held back twice in a row.
constexpr Duration HELD_DPC_GAP = 100ms;
/// The longest that they keep the machine's DPCs waiting, in units of the jitter: a few milliseconds, as on a busy
/// machine.
constexpr int HELD_DPC_SPAN = 256;

struct SchedulerOptions {
    int processors = 1;
    /// The clock interrupt's period, to which timers and the tick count are rounded.
    Duration tick = 1ms;
    /// Shakes out races, by varying how the processors' steps fall between one another. A step at which other
    /// devices' interrupts could come (interrupts enabled, at DISPATCH_LEVEL or below) takes a random time up to this
    /// beyond its own cost, and may hand the processor to another thread; and now and then a DPC waits behind other
    /// drivers' DPCs, for up to `HELD_DPC_SPAN` times this, so that it may still run when its device interrupts again.
    Duration jitter = 0ns;
    /// Picks the interleaving.
    uint32_t seed = 1;
};

/// A device's interrupt line. It is masked while nothing serves it.
struct InterruptLine {
    ULONG vector;
    KIRQL level;
    std::function<bool()> service;
    /// Level-triggered: served again and again until the device lets go.
    bool asserted = false;
    /// Edge-triggered: served once.
    bool pulsed = false;
    bool inService = false;
    /// The accesses to the device's registers while its routine runs, for VerifyServiceAlone.
    struct Accesses {
        /// Of the routine's first and last access, in the bus's count of accesses.
        uint64_t first = 0, last = 0;
        std::set<std::pair<int, uint32_t>> writtenByRoutine;
        std::vector<std::pair<std::pair<int, uint32_t>, uint64_t>> writtenElsewhere;
    } accesses;
};

class Scheduler {
public:
    struct Thread;
    using EventKey = std::pair<Duration, uint64_t>;

    explicit Scheduler(const SchedulerOptions& schedulerOptions);
    ~Scheduler();

    const SchedulerOptions options;
    /// The time of the running processor, or of the device event under way.
    Duration Now() const { return now; }

    // For hardware. Actions run outside any processor: they may change lines and queue DPCs, and nothing else of the
    // kernel's.
    EventKey At(Duration time, Action action);
    void Cancel(EventKey event);
    /// For the life of the machine.
    void Every(Duration period, Action action);
    InterruptLine& NewInterruptLine();
    InterruptLine* FindInterruptLine(ULONG vector);
    /// Runs the action soon at dispatch level, as a bus driver's completion would.
    void QueueDpc(Action action);

    // For threads, of which the machine's creator is the first.
    void Spawn(Action main);
    void Sleep(Duration duration);
    /// Looks every millisecond; false when the time ran out.
    bool RunUntil(const std::function<bool()>& done, Duration limit);
    /// False when the deadline came first.
    bool Wait(DISPATCHER_HEADER& object, std::optional<Duration> deadline);
    void Signal(DISPATCHER_HEADER& object);
    /// Threads other than the first.
    size_t ThreadCount() const { return threads.size() - 1; }

    // For the running processor.
    void Step(Duration cost = 0ns);
    /// A step of a loop that only another processor can end.
    void Spin();
    KIRQL Irql() const { return processors[current].irql; }
    void SetIrql(KIRQL level);
    bool SetInterruptFlag(bool enabled);
    int ProcessorNumber() const { return int(current); }
    Thread* CurrentThread() const { return processors[current].running; }
    /// The line whose interrupt routine this processor is in, if any.
    const InterruptLine* Serving() const { return processors[current].serving; }
    int& SpinLocksHeld() { return processors[current].spinLocksHeld; }
    /// Differs between any two threads, DPCs or interrupt routines that are under way at the same time.
    uint64_t Context() const;

    bool InsertDpc(KDPC& dpc);
    bool RemoveDpc(KDPC& dpc);
    bool IsQueued(const KDPC& dpc) const;
    bool SetTimer(KTIMER& timer, Duration due, KDPC* dpc);
    bool CancelTimer(KTIMER& timer);
    /// The first clock tick that is not before `time`.
    Duration OnTick(Duration time) const;
    /// Stops the machine if a set timer, a queued DPC or an object that a thread waits for lies in the block.
    void VerifyUnused(const void* block, size_t size) const;

private:
    struct Processor {
        KIRQL irql = PASSIVE_LEVEL;
        bool interruptsEnabled = true;
        int spinLocksHeld = 0;
        /// Where this processor has got to. While it waits for work it lags, and takes up the machine's time with it.
        Duration clock{};
        Duration raisedSince{};
        std::deque<KDPC*> dpcs;
        /// How long other drivers' DPCs, queued ahead of the machine's, keep the processor before it runs them.
        Duration dpcsHeldUp{};
        /// When other drivers' DPCs may come again.
        Duration nextDpcHold{};
        std::unique_ptr<Thread> idle;
        Thread* running = nullptr;
        InterruptLine* serving = nullptr;

        bool Busy() const { return running != idle.get() || irql != PASSIVE_LEVEL || !dpcs.empty(); }
    };

    Processor& Here() { return processors[current]; }
    bool OneIn(unsigned n) { return random() % n == 0; }

    struct Turn {
        size_t processor;
        Duration at;
    };

    void RunEvent();
    InterruptLine* PendingInterrupt(const Processor& processor);
    void Serve(InterruptLine& line);
    static void VerifyServiceAlone(const InterruptLine& line);
    void HoldDpcs();
    void RunDpc();
    void Deliver();
    /// Of the processors that are busy, or could take up a ready thread or an interrupt, the one whose time is the
    /// earliest; between equals, one at random.
    std::optional<Turn> FurthestBehind();
    /// Runs the device events and the other processors that are due before the running processor's time, in order.
    /// Returns when it is this processor's turn.
    void Pass();
    void SwitchProcessor(size_t next);
    void Run(Thread& thread, bool last = false);
    void Wake(Thread& thread, bool signalled);
    [[noreturn]] void Idle();

    Duration now{};
    std::map<EventKey, Action> events;
    uint64_t eventCount = 0;
    bool inHardware = false;
    std::minstd_rand random;

    std::vector<Processor> processors;
    size_t current = 0;
    std::deque<InterruptLine> lines;
    std::map<KTIMER*, EventKey> timers;
    std::list<std::pair<KDPC, Action>> anonymousDpcs;

    std::vector<std::unique_ptr<Thread>> threads;
    std::unique_ptr<Thread> finished;
    std::deque<Thread*> ready;
    std::vector<Thread*> waiting;
};

} // namespace sim
