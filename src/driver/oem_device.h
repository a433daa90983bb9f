// A notebook maker's hardware-control device, one of whose switches is set while any port that asks for it is open.
#pragma once

#include "kernel/wdm.h"

#include <atomic>
#include <optional>

struct OemState {
    /// As the port opened last had it.
    std::atomic<bool> enabled;
    int openCount;
    DEVICE_OBJECT* target;
    /// The object whose reference keeps the target.
    void* reference;
    std::optional<uint16_t> handle;
    bool savedState;
};

/// Passive level.
void OemDeviceAcquire();
void OemDeviceRelease();
