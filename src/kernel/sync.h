// Interrupt levels, locks and events, with guards that hold them for a scope.
#pragma once

#include "kernel/clock.h"

#include <atomic>

/// Runs a scope at `level` or, if that is higher, at the caller's.
class RaisedIrql {
public:
    explicit RaisedIrql(KIRQL level) : previous_(KeGetCurrentIrql())
    {
        if (previous_ < level)
            KeRaiseIrql(level, &previous_);
    }
    ~RaisedIrql() { KeLowerIrql(previous_); }
    RaisedIrql(const RaisedIrql&) = delete;

private:
    KIRQL previous_;
};

class SpinLockGuard {
public:
    explicit SpinLockGuard(KSPIN_LOCK& lock) : lock_(lock) { KeAcquireSpinLock(&lock_, &previous_); }
    ~SpinLockGuard() { KeReleaseSpinLock(&lock_, previous_); }
    SpinLockGuard(const SpinLockGuard&) = delete;

private:
    KSPIN_LOCK& lock_;
    KIRQL previous_;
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
        RaisedIrql irql_;
        InterruptLock* taken_ = nullptr;
    };

private:
    /// The holder's processor number plus one.
    std::atomic<uint32_t> holder_;
};

class Event {
public:
    void Initialize(EVENT_TYPE type, bool signalled) { KeInitializeEvent(&event_, type, signalled); }
    void Set() { KeSetEvent(&event_, IO_NO_INCREMENT, FALSE); }
    void Clear() { KeClearEvent(&event_); }
    void Wait() { KeWaitForSingleObject(&event_, Executive, KernelMode, FALSE, nullptr); }
    /// False when the time ran out.
    bool WaitMs(uint32_t ms);
    KEVENT* Object() { return &event_; }

private:
    KEVENT event_;
};

/// A lock whose holder stays at passive level, and so may wait and use the registry. Not recursive.
class Mutex {
public:
    void Initialize() { free_.Initialize(SynchronizationEvent, true); }

    class Guard {
    public:
        explicit Guard(Mutex& mutex);
        ~Guard();
        Guard(const Guard&) = delete;

    private:
        Mutex& mutex_;
    };

private:
    Event free_;
};

/// Returns when every DPC that was queued or running at the call has finished. Passive level.
void FlushQueuedDpcs();
