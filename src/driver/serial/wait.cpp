// Waiting for events of the COM port.
#include "driver/serial/wait.h"

#include "driver/serial/queue.h"

namespace {

bool DeliverEvents(ComPortState& serial)
{
    if (!serial.waitArmed || serial.eventHistory == 0)
        return false;
    serial.waitResult = std::exchange(serial.eventHistory, 0);
    serial.waitArmed = false;
    return true;
}

} // namespace

void SerRecordEvents(Port& port, uint32_t events)
{
    port.serial.eventHistory |= events & port.serial.waitMask;
    if (DeliverEvents(port.serial))
        SerQueueCompletion(port);
}

void SerFinishWait(Port& port, QueueLock& lock, NTSTATUS status)
{
    ComPortState& serial = port.serial;
    IRP* irp = std::exchange(serial.currentWait, nullptr);
    if (!irp)
        return;
    const uint32_t events = DrvSyncWithIsr(port, [&] {
        serial.waitArmed = false;
        return std::exchange(serial.waitResult, 0);
    });
    SystemBuffer<ULONG>(irp) = events;
    irp->IoStatus.Information = sizeof(ULONG);
    lock.Finish(irp, events != 0 ? STATUS_SUCCESS : status);
}

void SerReplaceWaitMask(Port& port, uint32_t mask)
{
    QueueLock lock;
    SerFinishWait(port, lock, STATUS_SUCCESS);
    DrvSyncWithIsr(port, [&] {
        port.serial.waitMask = mask;
        port.serial.eventHistory &= mask;
    });
}

NTSTATUS SerWaitOnMask(Port& port, IRP* irp)
{
    ComPortState& serial = port.serial;
    QueueLock lock;
    const bool impossible = serial.waitMask == 0 || serial.currentWait;
    if (impossible || irp->Cancel) {
        const NTSTATUS status = impossible ? STATUS_INVALID_PARAMETER : STATUS_CANCELLED;
        lock.Finish(irp, status);
        return status;
    }
    serial.currentWait = irp;
    SerHoldRequest(irp);
    if (DrvSyncWithIsr(port, [&] { return serial.waitArmed = true, DeliverEvents(serial); }))
        SerFinishWait(port, lock, STATUS_SUCCESS);
    return STATUS_PENDING;
}
