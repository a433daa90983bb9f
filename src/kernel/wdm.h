// The driver's one door to the operating system. These headers are the platform's in the Windows builds and the
// simulated kernel's in the native ones.
#pragma once

#include "base/types.h"

#include <ntddk.h>
#include <ntddser.h>

#include <utility>

/// The level that holds off every device interrupt but not the clock: 27 on 32-bit Windows.
constexpr KIRQL ABOVE_DEVICES_LEVEL = CLOCK_LEVEL - 1;

inline bool AtPassiveLevel()
{
    return KeGetCurrentIrql() == PASSIVE_LEVEL;
}

inline bool Wdm110Available()
{
    return IoIsWdmVersionAvailable(1, 0x10);
}
