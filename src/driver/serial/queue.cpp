// Queuing, cancelling and completing the COM port's requests.
#include "driver/serial/queue.h"

#include "driver/serial/serial.h"
#include "kernel/pool.h"

namespace {

IRP* TakeFirst(LIST_ENTRY& list)
{
    return IsListEmpty(&list) ? nullptr : CONTAINING_RECORD(RemoveHeadList(&list), IRP, Tail.Overlay.ListEntry);
}

RequestQueue& QueueOf(Port& port, IRP* irp)
{
    const IO_STACK_LOCATION& request = *IoGetCurrentIrpStackLocation(irp);
    const bool resizes = request.MajorFunction == IRP_MJ_DEVICE_CONTROL &&
                         request.Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_SET_QUEUE_SIZE;
    return resizes || request.MajorFunction == IRP_MJ_READ ? port.serial.reads : port.serial.writes;
}

void Leave(Port& port, QueueLock& lock, RequestQueue& queue, IRP* irp, NTSTATUS status)
{
    if (&queue == &port.serial.writes)
        port.serial.queuedOutChars -= CharactersToSend(irp);
    if (status != STATUS_PENDING)
        lock.Finish(irp, status);
}

void NTAPI SerCancelQueuedRequest(DEVICE_OBJECT* device, IRP* irp)
{
    Port& port = *PortOf(device);
    QueueLock lock(irp);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    Leave(port, lock, QueueOf(port, irp), irp, STATUS_CANCELLED);
}

// The waiting requests are taken off first, so that ending the current one starts none of them.
void SerCancelQueue(Port& port, QueueLock& lock, RequestQueue& queue)
{
    while (IRP* irp = TakeFirst(queue.waiting))
        Leave(port, lock, queue, irp, STATUS_CANCELLED);
}

void NTAPI SerCommErrorDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    QueueLock lock;
    SerCancelWrites(port, lock);
    SerCancelReads(port, lock);
}

} // namespace

void RequestTimer::Initialize(PKDEFERRED_ROUTINE routine, void* context)
{
    KeInitializeTimerEx(&timer, NotificationTimer);
    KeInitializeDpc(&dpc, routine, context);
}

void RequestTimer::Set(LARGE_INTEGER due)
{
    armed = true;
    KeSetTimer(&timer, due, &dpc);
}

void RequestTimer::Cancel()
{
    if (std::exchange(armed, false))
        KeCancelTimer(&timer);
}

QueueLock::QueueLock()
{
    InitializeListHead(&finished);
    IoAcquireCancelSpinLock(&level);
}

QueueLock::QueueLock(IRP* cancelled) : level(cancelled->CancelIrql)
{
    InitializeListHead(&finished);
}

QueueLock::~QueueLock()
{
    IoReleaseCancelSpinLock(level);
    while (IRP* irp = TakeFirst(finished)) {
        PoolFree(OwnBuffer(irp));
        IoCompleteRequest(irp, IO_SERIAL_INCREMENT);
    }
}

void QueueLock::Finish(IRP* irp, NTSTATUS status)
{
    (void)IoSetCancelRoutine(irp, nullptr);
    irp->IoStatus.Status = status;
    if (status == STATUS_CANCELLED)
        irp->IoStatus.Information = 0;
    InsertTailList(&finished, &irp->Tail.Overlay.ListEntry);
}

LARGE_INTEGER TotalTimeout(uint32_t characters, uint32_t multiplierMs, uint32_t constantMs)
{
    return DueInMs(uint64_t{characters} * multiplierMs + constantMs);
}

uint32_t CharactersToSend(IRP* irp)
{
    const IO_STACK_LOCATION& request = *IoGetCurrentIrpStackLocation(irp);
    if (request.MajorFunction == IRP_MJ_WRITE)
        return request.Parameters.Write.Length;
    return request.MajorFunction == IRP_MJ_DEVICE_CONTROL ? 1 : 0;
}

NTSTATUS SerHoldRequest(IRP* irp, PDRIVER_CANCEL cancel)
{
    IoMarkIrpPending(irp);
    (void)IoSetCancelRoutine(irp, cancel);
    return STATUS_PENDING;
}

NTSTATUS SerStartOrQueue(Port& port, RequestQueue& queue, IRP* irp, StartRoutine start)
{
    QueueLock lock;
    if (irp->Cancel) {
        lock.Finish(irp, STATUS_CANCELLED);
        return STATUS_CANCELLED;
    }
    if (&queue == &port.serial.writes)
        port.serial.queuedOutChars += CharactersToSend(irp);
    if (queue.current) {
        InsertTailList(&queue.waiting, &irp->Tail.Overlay.ListEntry);
        return SerHoldRequest(irp, SerCancelQueuedRequest);
    }
    queue.current = irp;
    // A start routine that keeps the request has given it its cancel routine.
    const NTSTATUS status = start(port, lock, irp);
    if (status != STATUS_PENDING)
        SerStartNext(port, lock, queue, status);
    return status;
}

// A request that becomes current is no longer one of the waiting: its start routine gives it a cancel routine anew.
IRP* SerNextRequest(Port& port, QueueLock& lock, RequestQueue& queue, NTSTATUS status)
{
    Leave(port, lock, queue, queue.current, status);
    queue.current = TakeFirst(queue.waiting);
    if (queue.current)
        (void)IoSetCancelRoutine(queue.current, nullptr);
    return queue.current;
}

void SerStartNext(Port& port, QueueLock& lock, RequestQueue& queue, NTSTATUS status)
{
    while (IRP* irp = queue.next(port, lock, status))
        if ((status = queue.start(port, lock, irp)) == STATUS_PENDING)
            return;
}

void SerCancelReads(Port& port, QueueLock& lock)
{
    SerCancelQueue(port, lock, port.serial.reads);
    SerFinishRead(port, lock, STATUS_CANCELLED);
}

void SerCancelWrites(Port& port, QueueLock& lock)
{
    SerCancelQueue(port, lock, port.serial.writes);
    SerFinishWrite(port, lock, STATUS_CANCELLED);
}

void SerEndAllRequests(Port& port)
{
    QueueLock lock;
    SerCancelWrites(port, lock);
    SerCancelReads(port, lock);
    SerFinishXoffCounter(port, lock, STATUS_CANCELLED);
    SerFinishWait(port, lock, STATUS_CANCELLED);
}

void SerInitializeQueues(Port& port)
{
    ComPortState& serial = port.serial;
    InitializeListHead(&serial.reads.waiting);
    InitializeListHead(&serial.writes.waiting);
    KeInitializeDpc(&serial.errorDpc, SerCommErrorDpc, &port);
}
