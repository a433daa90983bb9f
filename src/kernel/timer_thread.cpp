// A system thread driven by a timer.
#include "kernel/timer_thread.h"

#include "kernel/wide_text.h"

void TimerThread::Initialize(Routine routine, void* context)
{
    routine_ = routine;
    context_ = context;
    KeInitializeTimerEx(&timer_, SynchronizationTimer);
    KeInitializeSpinLock(&lock_);
}

bool TimerThread::Start()
{
    if (thread_)
        return true;
    stopping_ = false;
    OBJECT_ATTRIBUTES attributes = KernelObjectAttributes(nullptr);
    HANDLE handle;
    if (!NT_SUCCESS(PsCreateSystemThread(&handle, SYNCHRONIZE, &attributes, nullptr, nullptr, Main, this)))
        return false;
    ObReferenceObjectByHandle(handle, SYNCHRONIZE, nullptr, KernelMode, &thread_, nullptr);
    ZwClose(handle);
    return true;
}

void TimerThread::Stop()
{
    if (thread_) {
        {
            SpinLockGuard guard(lock_);
            stopping_ = true;
            KeSetTimer(&timer_, DueInMs(0), nullptr);
        }
        KeWaitForSingleObject(thread_, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(thread_);
        thread_ = nullptr;
    }
    Cancel();
}

void TimerThread::RunInMs(uint32_t ms)
{
    SpinLockGuard guard(lock_);
    if (!stopping_)
        KeSetTimer(&timer_, DueInMs(ms), nullptr);
}

void NTAPI TimerThread::Main(void* self)
{
    auto& thread = *static_cast<TimerThread*>(self);
    for (;;) {
        KeWaitForSingleObject(&thread.timer_, Executive, KernelMode, FALSE, nullptr);
        if (thread.stopping_)
            break;
        thread.routine_(thread.context_);
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}
