// Keeps the processor at full speed during a call, when the registry asks for that.
#pragma once

#include "service/host.h"

/// The scheme to go back to; neither is set while none has been replaced.
struct SvcSavedScheme {
    std::optional<SvcGuid> guid;
    std::optional<uint32_t> index;
};

constexpr SvcGuid HIGH_PERFORMANCE_SCHEME{0x8C5E7FDA, 0xE8BF, 0x4A96, {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}};
constexpr uint32_t ALWAYS_ON_SCHEME = 3;

/// Switches only if the present scheme can be saved.
void SvcSetCallPowerScheme(SvcHost& host, SvcSavedScheme& saved);
void SvcRestorePowerScheme(SvcHost& host, SvcSavedScheme& saved);
