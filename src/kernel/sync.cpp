// Locks and events.
#include "kernel/sync.h"

#include "kernel/processor.h"

InterruptLock::Guard::Guard(InterruptLock& lock, KIRQL level) : irql(level)
{
    const uint32_t self = KeGetCurrentProcessorNumber() + 1;
    if (lock.holder == self)
        return;
    for (uint32_t free = 0; !lock.holder.compare_exchange_weak(free, self); free = 0)
        CpuPause();
    taken = &lock;
}

InterruptLock::Guard::~Guard()
{
    if (taken)
        taken->holder = 0;
}

bool Event::WaitMs(uint32_t ms)
{
    LARGE_INTEGER due = DueInMs(ms);
    return KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &due) != STATUS_TIMEOUT;
}

// In a critical region the holder cannot be suspended from user mode.
Mutex::Guard::Guard(Mutex& wanted) : mutex(wanted)
{
    KeEnterCriticalRegion();
    mutex.available.Wait();
}

Mutex::Guard::~Guard()
{
    mutex.available.Set();
    KeLeaveCriticalRegion();
}

namespace {

void NTAPI SignalEvent(KDPC*, void* event, void*, void*)
{
    static_cast<Event*>(event)->Set();
}

} // namespace

// The kernel's own routine for this is younger than the oldest systems that the driver loads on.
void FlushQueuedDpcs()
{
    CCHAR processor = 0;
    for (KAFFINITY active = KeQueryActiveProcessors(); active != 0; active >>= 1, ++processor) {
        if (!(active & 1))
            continue;
        Event reached;
        reached.Initialize(NotificationEvent, false);
        KDPC marker;
        KeInitializeDpc(&marker, SignalEvent, &reached);
        KeSetTargetProcessorDpc(&marker, processor);
        KeInsertQueueDpc(&marker, nullptr, nullptr);
        reached.Wait();
    }
}
