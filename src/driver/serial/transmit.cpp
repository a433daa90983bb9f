// Writes, flushes and the XOFF counter.
#include "driver/serial/lines.h"
#include "driver/serial/queue.h"

namespace {

bool IsXoffCounter(IRP* irp)
{
    return MajorFunction(irp) == IRP_MJ_DEVICE_CONTROL;
}

Bytes DataOf(IRP* irp)
{
    if (IsXoffCounter(irp))
        return {&SystemBuffer<SERIAL_XOFF_COUNTER>(irp).XoffChar, 1};
    return {OwnBuffer(irp) ? OwnBuffer(irp) : &SystemBuffer<uint8_t>(irp), CharactersToSend(irp)};
}

NTSTATUS SerStartWrite(Port& port, QueueLock& lock, IRP* irp)
{
    // A flush has only to reach the head of the queue.
    if (MajorFunction(irp) == IRP_MJ_FLUSH_BUFFERS)
        return STATUS_SUCCESS;
    ComPortState& serial = port.serial;
    SerFinishXoffCounter(port, lock, STATUS_SERIAL_MORE_WRITES);

    const uint32_t multiplier = serial.timeouts.WriteTotalTimeoutMultiplier;
    const uint32_t constant = serial.timeouts.WriteTotalTimeoutConstant;
    if (multiplier != 0 || constant != 0)
        serial.writeTimer.Set(TotalTimeout(CharactersToSend(irp), multiplier, constant));
    DrvSyncWithIsr(port, [&] {
        serial.writing = {DataOf(irp), 0};
        SerRaiseRtsToSend(port);
    });
    return STATUS_PENDING;
}

void SerArmXoffCounter(Port& port, IRP* irp)
{
    ComPortState& serial = port.serial;
    const SERIAL_XOFF_COUNTER& counter = SystemBuffer<SERIAL_XOFF_COUNTER>(irp);
    serial.currentXoff = irp;
    DrvSyncWithIsr(port, [&] { serial.xoffCountLeft = counter.Counter; });
    if (counter.Timeout != 0)
        serial.xoffTimer.Set(DueInMs(counter.Timeout));
}

void NTAPI SerWriteTimeoutDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    if (QueueLock lock; port.serial.writeTimer.Expired())
        SerFinishWrite(port, lock, STATUS_TIMEOUT);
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
    const Transfer write = DrvSyncWithIsr(port, [&] { return std::exchange(serial.writing, {}); });
    serial.writeTimer.Cancel();
    if (!IsXoffCounter(irp)) {
        irp->IoStatus.Information = write.done;
        status = write.Finished() ? STATUS_SUCCESS : status;
    } else if (write.Finished() && status != STATUS_CANCELLED) {
        SerArmXoffCounter(port, irp);
        status = STATUS_PENDING;
    }
    SerNextRequest(port, lock, serial.writes, status);
}

void SerFinishXoffCounter(Port& port, QueueLock& lock, NTSTATUS status)
{
    ComPortState& serial = port.serial;
    if (!serial.currentXoff)
        return;
    const uint32_t left = DrvSyncWithIsr(port, [&] { return std::exchange(serial.xoffCountLeft, 0); });
    serial.xoffTimer.Cancel();
    lock.Finish(std::exchange(serial.currentXoff, nullptr), left == 0 ? STATUS_SUCCESS : status);
}

void SerInitializeWrites(Port& port)
{
    port.serial.writes.start = SerStartWrite;
    port.serial.writeTimer.Initialize(SerWriteTimeoutDpc, &port);
    port.serial.xoffTimer.Initialize(SerXoffTimeoutDpc, &port);
}
