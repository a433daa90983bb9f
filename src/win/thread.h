// Threads and locks for the user-mode programs, whose C++ library has neither.
#pragma once

#include "win/handle.h"

#include <functional>
#include <mutex>

using WinThreadMain = std::function<void()>;

inline DWORD WINAPI WinRunThread(void* parameter)
{
    const std::unique_ptr<WinThreadMain> main(static_cast<WinThreadMain*>(parameter));
    (*main)();
    return 0;
}

/// Empty if the thread cannot be started.
inline WinHandle WinStartThread(WinThreadMain main)
{
    auto owned = std::make_unique<WinThreadMain>(std::move(main));
    WinHandle thread(CreateThread(nullptr, 0, WinRunThread, owned.get(), 0, nullptr));
    if (thread)
        static_cast<void>(owned.release());
    return thread;
}

/// A critical section, to be held through std::lock_guard.
class WinLock {
public:
    WinLock() { InitializeCriticalSection(&section); }
    WinLock(const WinLock&) = delete;
    ~WinLock() { DeleteCriticalSection(&section); }

    void lock() { EnterCriticalSection(&section); }
    void unlock() { LeaveCriticalSection(&section); }

private:
    CRITICAL_SECTION section;
};
