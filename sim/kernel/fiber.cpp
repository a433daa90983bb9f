#include "sim/kernel/fiber.h"

#include <sanitizer/common_interface_defs.h>

// Null unless the program is linked with AddressSanitizer.
#pragma weak __sanitizer_start_switch_fiber
#pragma weak __sanitizer_finish_switch_fiber

namespace sim {
namespace {

constexpr size_t STACK_BYTES = 512 * 1024;

Fiber* leaving;
Fiber* arriving;

} // namespace

Fiber::Fiber(std::function<void()> main)
    : body(std::move(main)), ownStack(new char[STACK_BYTES]), stackBottom(ownStack.get()), stackSize(STACK_BYTES)
{
    getcontext(&context);
    context.uc_stack = {.ss_sp = ownStack.get(), .ss_flags = 0, .ss_size = STACK_BYTES};
    makecontext(&context, Enter, 0);
}

void Fiber::Enter()
{
    Fiber& fiber = *arriving;
    fiber.Arrive();
    fiber.body();
}

void Fiber::Arrive()
{
    if (__sanitizer_finish_switch_fiber)
        __sanitizer_finish_switch_fiber(fakeStack, &leaving->stackBottom, &leaving->stackSize);
}

// Not swapcontext, which the sanitizer intercepts with a warning and a sweep of the whole stack.
[[gnu::no_sanitize_address]] void Fiber::SwitchTo(Fiber& next, bool last)
{
    leaving = this;
    arriving = &next;
    getcontext(&context);
    if (arriving == this)
        return Arrive();
    if (__sanitizer_start_switch_fiber)
        __sanitizer_start_switch_fiber(last ? nullptr : &fakeStack, next.stackBottom, next.stackSize);
    setcontext(&next.context);
}

} // namespace sim
