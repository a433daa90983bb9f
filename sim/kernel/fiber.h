// A stack and its registers. Simulated threads are fibers of one real thread, so that every run is repeatable.
#pragma once

#include <functional>
#include <memory>

#include <ucontext.h>

namespace sim {

class Fiber {
public:
    /// Stands for the caller's own stack.
    Fiber() = default;
    /// `main` runs at the first switch to the fiber and must end in a last switch to another.
    explicit Fiber(std::function<void()> main);
    Fiber(const Fiber&) = delete;

    /// Suspends this fiber, which must be the running one.
    void SwitchTo(Fiber& next, bool last = false);

private:
    static void Enter();
    void Arrive();

    std::function<void()> body;
    std::unique_ptr<char[]> ownStack;
    ucontext_t context{};

    // What AddressSanitizer must be told at each switch.
    const void* stackBottom = nullptr;
    size_t stackSize = 0;
    void* fakeStack = nullptr;
};

} // namespace sim
