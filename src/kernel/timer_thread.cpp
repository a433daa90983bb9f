// A system thread driven by a timer.
#include "kernel/timer_thread.h"

#include "kernel/wide_text.h"

void TimerThread::Initialize(Routine onTimer, void* argument)
{
    routine = onTimer;
    context = argument;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    KeInitializeSpinLock(&lock);
}

bool TimerThread::Start()
{
    if (thread)
        return true;
    stopping = false;
    OBJECT_ATTRIBUTES attributes = KernelObjectAttributes(nullptr);
    HANDLE handle;
    if (!NT_SUCCESS(PsCreateSystemThread(&handle, SYNCHRONIZE, &attributes, nullptr, nullptr, Main, this)))
        return false;
    ObReferenceObjectByHandle(handle, SYNCHRONIZE, nullptr, KernelMode, &thread, nullptr);
    ZwClose(handle);
    return true;
}

void TimerThread::Stop()
{
    if (thread) {
        {
            SpinLockGuard guard(lock);
            stopping = true;
            KeSetTimer(&timer, DueInMs(0), nullptr);
        }
        KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(thread);
        thread = nullptr;
    }
    Cancel();
}

void TimerThread::RunInMs(uint32_t ms)
{
    SpinLockGuard guard(lock);
    if (!stopping)
        KeSetTimer(&timer, DueInMs(ms), nullptr);
}

void NTAPI TimerThread::Main(void* argument)
{
    auto& self = *static_cast<TimerThread*>(argument);
    for (;;) {
        KeWaitForSingleObject(&self.timer, Executive, KernelMode, FALSE, nullptr);
        if (self.stopping)
            break;
        self.routine(self.context);
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}
