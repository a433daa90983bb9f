// The processor instructions, for the Windows builds.
#include "kernel/processor.h"

#include <cpuid.h>

bool CpuSetInterruptFlag(bool enabled)
{
    constexpr uintptr_t INTERRUPT_FLAG = 1 << 9;
    uintptr_t flags;
    asm volatile("pushf; pop %0" : "=r"(flags));
    if (enabled)
        asm volatile("sti" ::: "memory");
    else
        asm volatile("cli" ::: "memory");
    return flags & INTERRUPT_FLAG;
}

void CpuPause()
{
    __builtin_ia32_pause();
}

uint64_t CpuCycleCount()
{
    return __builtin_ia32_rdtsc();
}

CpuIdentity CpuIdentify(uint32_t leaf)
{
    CpuIdentity identity;
    __cpuid(leaf, identity.eax, identity.ebx, identity.ecx, identity.edx);
    return identity;
}

uint32_t CpuCallRegister(uint32_t number, uint32_t eax, uintptr_t edx)
{
    asm volatile("wrmsr" : "+a"(eax), "+d"(edx) : "c"(number) : "memory");
    return eax;
}
