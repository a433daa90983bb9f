// The queue behind DrvQueuePassiveWork. It allocates nothing, because interrupt routines use it too.
#pragma once

#include "hardware/shell_services.h"
#include "kernel/sync.h"

struct PassiveWork {
    struct Entry {
        PassiveRoutine routine;
        Word argument;

        bool operator==(const Entry&) const = default;
    };

    InterruptLock lock;
    std::array<Entry, 64> entries;
    uint32_t added, taken;
    /// From the first entry until the worker finds none left.
    std::atomic<bool> scheduled;
    /// The thread that is running an entry.
    std::atomic<void*> worker;
    /// A work item cannot be queued above dispatch level; a DPC can.
    KDPC dpc;
    PIO_WORKITEM item;
};

/// False when there is no memory.
bool DrvInitializePassiveWork(ModemDeviceExtension& port);
void DrvReleasePassiveWork(ModemDeviceExtension& port);

/// Waits until all queued work has been done. Passive level, and not under the core lock.
void DrvWaitPortIdle(ModemDeviceExtension& port);
