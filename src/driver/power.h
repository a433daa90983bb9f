// The device's power policy.
#pragma once

#include "kernel/sync.h"

struct ModemDeviceExtension;

struct PowerState {
    std::atomic<DEVICE_POWER_STATE> devicePowerState;
    DEVICE_POWER_STATE deviceStateFor[PowerSystemMaximum];
    /// The deepest states from which the device can wake.
    SYSTEM_POWER_STATE systemWake;
    DEVICE_POWER_STATE deviceWake;

    /// The lock keeps a request that is being cancelled from being freed.
    IRP* waitWakeRequest;
    InterruptLock waitWakeLock;

    /// Finishes a request for D0 at passive level.
    PIO_WORKITEM resumeWork;
    int resumeAttempts;
    /// Asks again for a device state when there was no memory for the request.
    KTIMER retryTimer;
    KDPC retryDpc;
    /// The system request that waits for its device request to be asked again.
    IRP* waitingRequest;
    int sleepRequestAttempts;

    /// Registered while the line is off hook.
    void* systemRequiredHandle;
};

/// Once, when the device is created.
void DrvInitializePowerRetry(ModemDeviceExtension& port);
/// False when there is no memory.
bool DrvInitializePower(ModemDeviceExtension& port);
void DrvReleasePower(ModemDeviceExtension& port);

/// Takes the power states from the bus's capabilities, and withdraws the wake that the configuration forbids.
void DrvAdoptCapabilities(ModemDeviceExtension& port, DEVICE_CAPABILITIES& capabilities);

void DrvCancelWaitWake(ModemDeviceExtension& port);

/// Keeps the system from idling to sleep, or lets it again. Passive level.
void DrvSetSystemRequired(ModemDeviceExtension& port, bool required);
