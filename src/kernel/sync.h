// Interrupt levels, locks and events, with guards that hold them for a scope.
#pragma once

#include "kernel/clock.h"

#include <atomic>

/// Runs a scope at `level` or, if that is higher, at the caller's.
class RaisedIrql {
public:
    explicit RaisedIrql(KIRQL level) : previous(KeGetCurrentIrql())
    {
        if (previous < level)
            KeRaiseIrql(level, &previous);
    }
    ~RaisedIrql() { KeLowerIrql(previous); }
    RaisedIrql(const RaisedIrql&) = delete;

private:
    KIRQL previous;
};

class SpinLockGuard {
public:
    explicit SpinLockGuard(KSPIN_LOCK& spinLock) : lock(spinLock) { KeAcquireSpinLock(&lock, &previous); }
    ~SpinLockGuard() { KeReleaseSpinLock(&lock, previous); }
    SpinLockGuard(const SpinLockGuard&) = delete;

private:
    KSPIN_LOCK& lock;
    KIRQL previous;
};

/// A spin lock for data that interrupt routines share. The processor that holds it may take it again.
class InterruptLock {
public:
    /// `level` is that of the highest interrupt that takes the lock, and at least DISPATCH_LEVEL.
    class Guard {
    public:
        explicit Guard(InterruptLock& lock, KIRQL level = ABOVE_DEVICES_LEVEL);
        ~Guard();
        Guard(const Guard&) = delete;

    private:
        RaisedIrql irql;
        InterruptLock* taken = nullptr;
    };

private:
    /// The holder's processor number plus one.
    std::atomic<uint32_t> holder;
};

class Event {
public:
    void Initialize(EVENT_TYPE type, bool signalled) { KeInitializeEvent(&event, type, signalled); }
    void Set() { KeSetEvent(&event, IO_NO_INCREMENT, FALSE); }
    void Clear() { KeClearEvent(&event); }
    void Wait() { KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr); }
    /// False when the time ran out.
    bool WaitMs(uint32_t ms);
    KEVENT* Object() { return &event; }

private:
    KEVENT event;
};

/// A lock whose holder stays at passive level, and so may wait and use the registry. Not recursive.
class Mutex {
public:
    void Initialize() { available.Initialize(SynchronizationEvent, true); }

    class Guard {
    public:
        explicit Guard(Mutex& wanted);
        ~Guard();
        Guard(const Guard&) = delete;

    private:
        Mutex& mutex;
    };

private:
    Event available;
};

/// Returns when every DPC that was queued or running at the call has finished. Passive level.
void FlushQueuedDpcs();
