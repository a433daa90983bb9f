// What the driver's ports share.
#pragma once

#include "driver/control/client_events.h"
#include "driver/core_lock.h"
#include "driver/diagnostics/call_stats.h"
#include "driver/oem_device.h"

struct DriverGlobals {
    DRIVER_OBJECT* driver;
    bool wdm110Available;
    /// Calls of add-device so far: numbers are not used again.
    uint32_t deviceCount;
    /// Of all connected interrupts; never below DISPATCH_LEVEL.
    KIRQL highestInterruptIrql;

    /// Every modem device, the newest first. The lock also guards each port's `portOpen` and `users`.
    LIST_ENTRY ports;
    KSPIN_LOCK portsLock;

    /// Guards the control device's existence, the OEM device and the product key's shared values.
    Mutex mutex;
    /// Bit n - 1 for each open port n, as the product key's "ActiveModems" shows it to the audio service.
    uint32_t activeModems;
    DEVICE_OBJECT* controlDevice;
    OemState oem;

    CoreLockState core;
    ClientEvents clientEvents;
    CallStatsBlock callStats;
};

extern DriverGlobals globals;
