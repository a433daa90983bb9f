// A system thread that runs a routine whenever its timer expires.
#pragma once

#include "kernel/sync.h"

class TimerThread {
public:
    using Routine = void (*)(void* context);

    /// Once, before any other call.
    void Initialize(Routine routine, void* context);

    /// Creates the thread unless it runs already; false when that fails.
    bool Start();
    /// Ends the thread, if it runs, and waits for it.
    void Stop();

    void RunInMs(uint32_t ms);
    void Cancel() { KeCancelTimer(&timer_); }

private:
    static void NTAPI Main(void* self);

    Routine routine_;
    void* context_;
    KTIMER timer_;
    void* thread_;
    /// Keeps the routine from putting the timer off again once Stop has fired it.
    KSPIN_LOCK lock_;
    std::atomic<bool> stopping_;
};
