// How the simulated PC ends when a driver breaks a rule of the kernel or of a device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sim {

[[noreturn]] inline void BugCheck(std::string_view rule)
{
    std::fprintf(stderr, "BUG CHECK: %.*s\n", int(rule.size()), rule.data());
    std::abort();
}

[[noreturn]] inline void BugCheck(std::string_view rule, uint64_t value)
{
    std::fprintf(stderr, "BUG CHECK: %.*s (0x%llX)\n", int(rule.size()), rule.data(), (unsigned long long)value);
    std::abort();
}

/// Stops with the text of the fault unless the condition holds.
inline void Verify(bool condition, const char* fault)
{
    if (!condition)
        BugCheck(fault);
}

} // namespace sim
