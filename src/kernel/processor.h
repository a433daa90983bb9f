// The processor instructions that the driver needs and the kernel has no routine for.
#pragma once

#include "base/types.h"

/// Sets the interrupt flag and returns what it was.
bool CpuSetInterruptFlag(bool enabled);

/// One turn of a spin loop.
void CpuPause();

uint64_t CpuCycleCount();

struct CpuIdentity {
    uint32_t eax, ebx, ecx, edx;
};
CpuIdentity CpuIdentify(uint32_t leaf);

/// Writes EDX:EAX to a model-specific register that acts as a call, and returns what it leaves in EAX.
uint32_t CpuCallRegister(uint32_t number, uint32_t eax, uintptr_t edx);

/// Holds the interrupt flag at one value for a scope. The two kinds nest either way.
template <bool Enabled>
class InterruptFlagScope {
public:
    InterruptFlagScope() : previous(CpuSetInterruptFlag(Enabled)) {}
    ~InterruptFlagScope() { CpuSetInterruptFlag(previous); }
    InterruptFlagScope(const InterruptFlagScope&) = delete;

private:
    bool previous;
};

using InterruptsDisabled = InterruptFlagScope<false>;
using InterruptsEnabled = InterruptFlagScope<true>;
