// Writes, flushes and the XOFF counter.
#include "driver/serial/lines.h"
#include "driver/serial/queue.h"

namespace {

bool IsXoffCounter(IRP* irp)
{
    return MajorFunction(irp) == IRP_MJ_DEVICE_CONTROL;
}

bool IsFlush(IRP* irp)
{
    return MajorFunction(irp) == IRP_MJ_FLUSH_BUFFERS;
}

Bytes DataOf(IRP* irp)
{
    if (IsXoffCounter(irp))
        return {&SystemBuffer<SERIAL_XOFF_COUNTER>(irp).XoffChar, 1};
    return {OwnBuffer(irp) ? OwnBuffer(irp) : &SystemBuffer<uint8_t>(irp), CharactersToSend(irp)};
}

/// Hands the request to the byte pump. Under the pump lock.
void SerArmWrite(Port& port, IRP* irp)
{
    port.serial.writing = {DataOf(irp), 0};
    SerRaiseRtsToSend(port);
}

/// Takes the request back from the byte pump, with what the core has had of it. Under the pump lock.
Transfer SerDisarmWrite(Port& port)
{
    return std::exchange(port.serial.writing, {});
}

/// Under the pump lock; answers how many bytes were still to come.
uint32_t SerDisarmXoffCounter(Port& port)
{
    return std::exchange(port.serial.xoffCountLeft, 0);
}

} // namespace

NTSTATUS SerStartWrite(Port& port, QueueLock& lock, IRP* irp)
{
    ComPortState& serial = port.serial;
    SerFinishXoffCounter(port, lock, STATUS_SERIAL_MORE_WRITES);

    const uint32_t multiplier = serial.timeouts.WriteTotalTimeoutMultiplier;
    const uint32_t constant = serial.timeouts.WriteTotalTimeoutConstant;
    if (multiplier != 0 || constant != 0)
        serial.writeTimer.Set(TotalTimeout(CharactersToSend(irp), multiplier, constant));
    DrvSyncWithIsr(port, [&] { SerArmWrite(port, irp); });
    return SerHoldRequest(irp, SerCancelCurrentWrite);
}

// A flush is done once the writes before it are, as when it finds none.
NTSTATUS SerStartFlush(Port&, QueueLock&, IRP*)
{
    return STATUS_SUCCESS;
}

namespace {

// It counts outside the write queue, which moves on.
void SerArmXoffCounter(Port& port, IRP* irp)
{
    ComPortState& serial = port.serial;
    const SERIAL_XOFF_COUNTER& counter = SystemBuffer<SERIAL_XOFF_COUNTER>(irp);
    serial.currentXoff = irp;
    (void)IoSetCancelRoutine(irp, SerCancelXoffCounter);
    DrvSyncWithIsr(port, [&] { serial.xoffCountLeft = counter.Counter; });
    if (counter.Timeout != 0)
        serial.xoffTimer.Set(DueInMs(counter.Timeout));
}

void NTAPI SerWriteCompleteDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    if (QueueLock lock; DrvSyncWithIsr(port, [&] { return port.serial.writing.Finished(); }))
        SerFinishWrite(port, lock, STATUS_SUCCESS);
}

void NTAPI SerWriteTimeoutDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    if (QueueLock lock; port.serial.writeTimer.Expired())
        SerFinishWrite(port, lock, STATUS_TIMEOUT);
}

void NTAPI SerCompleteXoffDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    ComPortState& serial = port.serial;
    if (QueueLock lock; serial.currentXoff && DrvSyncWithIsr(port, [&] { return serial.xoffCountLeft == 0; }))
        SerFinishXoffCounter(port, lock, STATUS_SUCCESS);
}

void NTAPI SerXoffTimeoutDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    if (QueueLock lock; port.serial.xoffTimer.Expired())
        SerFinishXoffCounter(port, lock, STATUS_SERIAL_COUNTER_TIMEOUT);
}

} // namespace

void SerFinishWrite(Port& port, QueueLock& lock, NTSTATUS status)
{
    ComPortState& serial = port.serial;
    IRP* irp = serial.writes.current;
    if (!irp)
        return;
    const Transfer write = DrvSyncWithIsr(port, [&] { return SerDisarmWrite(port); });
    serial.writeTimer.Cancel();
    if (!IsXoffCounter(irp))
        irp->IoStatus.Information = write.done;
    // A cancelled XOFF counter does not start to count, even if its character has gone.
    if (write.Finished() && (!IsXoffCounter(irp) || status != STATUS_CANCELLED))
        status = STATUS_SUCCESS;
    SerStartNext(port, lock, serial.writes, status);
}

IRP* SerNextWrite(Port& port, QueueLock& lock, NTSTATUS status)
{
    RequestQueue& writes = port.serial.writes;
    if (IsXoffCounter(writes.current) && status == STATUS_SUCCESS) {
        SerArmXoffCounter(port, writes.current);
        status = STATUS_PENDING;
    }
    IRP* next = SerNextRequest(port, lock, writes, status);
    while (next && IsFlush(next))
        next = SerNextRequest(port, lock, writes, STATUS_SUCCESS);
    return next;
}

void SerFinishXoffCounter(Port& port, QueueLock& lock, NTSTATUS status)
{
    ComPortState& serial = port.serial;
    if (!serial.currentXoff)
        return;
    const uint32_t left = DrvSyncWithIsr(port, [&] { return SerDisarmXoffCounter(port); });
    serial.xoffTimer.Cancel();
    lock.Finish(std::exchange(serial.currentXoff, nullptr), left == 0 ? STATUS_SUCCESS : status);
}

void NTAPI SerCancelCurrentWrite(DEVICE_OBJECT* device, IRP* irp)
{
    QueueLock lock(irp);
    SerFinishWrite(*PortOf(device), lock, STATUS_CANCELLED);
}

void NTAPI SerCancelXoffCounter(DEVICE_OBJECT* device, IRP* irp)
{
    QueueLock lock(irp);
    SerFinishXoffCounter(*PortOf(device), lock, STATUS_CANCELLED);
}

void SerInitializeWrites(Port& port)
{
    ComPortState& serial = port.serial;
    serial.writes.start = SerStartWrite;
    serial.writes.next = SerNextWrite;
    KeInitializeDpc(&serial.writeCompleteDpc, SerWriteCompleteDpc, &port);
    KeInitializeDpc(&serial.xoffCompleteDpc, SerCompleteXoffDpc, &port);
    serial.writeTimer.Initialize(SerWriteTimeoutDpc, &port);
    serial.xoffTimer.Initialize(SerXoffTimeoutDpc, &port);
}
