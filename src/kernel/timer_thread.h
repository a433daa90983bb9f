// A system thread that runs a routine whenever its timer expires.
#pragma once

#include "kernel/sync.h"

class TimerThread {
public:
    using Routine = void (*)(void* context);

    /// Once, before any other call.
    void Initialize(Routine onTimer, void* argument);

    /// Creates the thread unless it runs already; false when that fails.
    bool Start();
    /// Ends the thread, if it runs, and waits for it.
    void Stop();

    void RunInMs(uint32_t ms);
    void Cancel() { KeCancelTimer(&timer); }

private:
    static void NTAPI Main(void* argument);

    Routine routine;
    void* context;
    KTIMER timer;
    void* thread;
    /// Keeps the routine from putting the timer off again once Stop has fired it.
    KSPIN_LOCK lock;
    std::atomic<bool> stopping;
};
