// The driver-wide lock under which one port at a time, in one thread, DPC or interrupt routine, is inside the core.
//
// Some buses need a holder to stay at passive level, where it can be preempted. So nothing at a raised level waits
// for such a holder on its own processor, nor anything above dispatch level for any: it is refused, and the port's
// sample DPC runs again when the lock is free. A caller at dispatch level spins a while for a holder at a raised level
// or on another processor. Take this lock before any of the COM port's.
#pragma once

#include "hardware/shell_services.h"
#include "kernel/sync.h"

struct ModemInstance;

struct CoreLockState {
    InterruptLock spinWord;
    PKTHREAD holder;
    int recursion;
    /// A holder at a raised level will be gone soon, and is worth spinning for; so is one at passive level that took
    /// the lock on another processor.
    bool holderIsRaised;
    ULONG holderProcessor;
    LIST_ENTRY refusedPorts;
};

/// For a caller that does not hold the lock and may be running on top of a thread that does: a DPC, an interrupt
/// routine, or a request that arrives at dispatch level.
class OutermostCoreLock : public CoreLock {
public:
    explicit OutermostCoreLock(ModemDeviceExtension& port);
};

/// Gives the port its instance, or takes it away. Passive level.
void DrvPublishInstance(ModemDeviceExtension& port, ModemInstance* instance);

/// Before the device goes.
void DrvForgetRefusedPort(ModemDeviceExtension& port);
