// The machinery that the COM port's requests share.
#pragma once

#include "driver/device_extension.h"
#include "driver/globals.h"

/// Runs a function so that the byte pump does not run at the same time, even inside an interrupt routine. It nests.
template <typename Function>
auto DrvSyncWithIsr(Port& port, Function function)
{
    const InterruptLock::Guard guard(port.serial.pumpLock, globals.highestInterruptIrql);
    return function();
}

/// The cancel spin lock for a scope. Requests finished under it are completed when it has been released.
class QueueLock {
public:
    QueueLock();
    /// Takes the lock over from the I/O manager, in a cancel routine.
    explicit QueueLock(IRP* cancelled);
    ~QueueLock();
    QueueLock(const QueueLock&) = delete;

    /// Also frees the request's own buffer.
    void Finish(IRP* irp, NTSTATUS status);

private:
    KIRQL level;
    LIST_ENTRY finished;
};

/// A pool block that lives as long as the request: a write's copy, or a new receive ring.
inline uint8_t*& OwnBuffer(IRP* irp)
{
    return reinterpret_cast<uint8_t*&>(irp->Tail.Overlay.DriverContext[0]);
}

inline UCHAR MajorFunction(IRP* irp)
{
    return IoGetCurrentIrpStackLocation(irp)->MajorFunction;
}

template <typename T>
T& SystemBuffer(IRP* irp)
{
    return *static_cast<T*>(irp->AssociatedIrp.SystemBuffer);
}

/// What a request of the write queue has to send: a write's length, one for an XOFF counter, none for a flush.
uint32_t CharactersToSend(IRP* irp);

/// Leaves the request with the port, under the cancel spin lock, until it is finished or `cancel` takes it back.
NTSTATUS SerHoldRequest(IRP* irp, PDRIVER_CANCEL cancel);

using StartRoutine = NTSTATUS (*)(Port&, QueueLock&, IRP*);

/// Starts the request with `start` if the queue is idle, else queues it. Answers what the dispatch routine is to
/// return.
NTSTATUS SerStartOrQueue(Port& port, RequestQueue& queue, IRP* irp, StartRoutine start);

// The start routines.
NTSTATUS SerStartRead(Port& port, QueueLock& lock, IRP* irp);
NTSTATUS SerStartWrite(Port& port, QueueLock& lock, IRP* irp);
NTSTATUS SerStartFlush(Port& port, QueueLock& lock, IRP* irp);

/// Finishes the queue's current request, or with STATUS_PENDING lets it live on elsewhere, and makes the next one
/// current. Answers it, not yet started.
IRP* SerNextRequest(Port& port, QueueLock& lock, RequestQueue& queue, NTSTATUS status);
/// The same for the write queue, where an XOFF counter whose character has gone starts to count, and a flush that
/// reaches the head is done.
IRP* SerNextWrite(Port& port, QueueLock& lock, NTSTATUS status);
/// Ends the queue's current request and starts those after it until one stays in progress.
void SerStartNext(Port& port, QueueLock& lock, RequestQueue& queue, NTSTATUS status);

void SerCancelReads(Port& port, QueueLock& lock);
void SerCancelWrites(Port& port, QueueLock& lock);

// Each of these ends the request of its kind that is in progress, if there is one. If the byte pump has just served
// it, it succeeds whatever the status given.
void SerFinishRead(Port& port, QueueLock& lock, NTSTATUS status);
void SerFinishWrite(Port& port, QueueLock& lock, NTSTATUS status);
void SerFinishXoffCounter(Port& port, QueueLock& lock, NTSTATUS status);
void SerFinishWait(Port& port, QueueLock& lock, NTSTATUS status);

// The cancel routines of a request in progress.
void NTAPI SerCancelCurrentRead(DEVICE_OBJECT* device, IRP* irp);
void NTAPI SerCancelCurrentWrite(DEVICE_OBJECT* device, IRP* irp);
void NTAPI SerCancelXoffCounter(DEVICE_OBJECT* device, IRP* irp);
void NTAPI SerCancelWait(DEVICE_OBJECT* device, IRP* irp);

void SerInitializeQueues(Port& port);
void SerInitializeReads(Port& port);
void SerInitializeWrites(Port& port);
void SerInitializeWaits(Port& port);

/// The time-out of a transfer; it saturates.
LARGE_INTEGER TotalTimeout(uint32_t characters, uint32_t multiplierMs, uint32_t constantMs);
