// The one-shot signal with which GoogleTest starts its own threads.
#pragma once

#include <atomic>

namespace testing::internal {

class Notification {
public:
    void Notify() { notified = true; }

    void WaitForNotification() const
    {
        while (!notified)
            __builtin_ia32_pause();
    }

private:
    std::atomic<bool> notified = false;
};

} // namespace testing::internal
