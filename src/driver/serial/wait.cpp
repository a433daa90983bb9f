// Waiting for events of the COM port.
#include "driver/serial/wait.h"

#include "driver/serial/queue.h"
#include "kernel/requests.h"

namespace {

bool DeliverEvents(ComPortState& serial)
{
    if (!serial.waitArmed || serial.eventHistory == 0)
        return false;
    serial.waitResult = std::exchange(serial.eventHistory, 0);
    serial.waitArmed = false;
    return true;
}

/// Answers whether events were waiting, which the wait then has. Under the pump lock.
bool SerArmWait(Port& port)
{
    port.serial.waitArmed = true;
    return DeliverEvents(port.serial);
}

/// Answers the events that the wait has been given, if any. Under the pump lock.
uint32_t SerDisarmWait(Port& port)
{
    port.serial.waitArmed = false;
    return std::exchange(port.serial.waitResult, 0);
}

void NTAPI SerCompleteWaitDpc(KDPC*, void* context, void*, void*)
{
    Port& port = *static_cast<Port*>(context);
    ComPortState& serial = port.serial;
    if (QueueLock lock; serial.currentWait && DrvSyncWithIsr(port, [&] { return !serial.waitArmed; }))
        SerFinishWait(port, lock, STATUS_SUCCESS);
}

/// Ends an armed wait with no events.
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
    SerHoldRequest(irp, SerCancelWait);
    if (DrvSyncWithIsr(port, [&] { return SerArmWait(port); }))
        SerFinishWait(port, lock, STATUS_SUCCESS);
    return STATUS_PENDING;
}

} // namespace

void SerRecordEvents(Port& port, uint32_t events)
{
    port.serial.eventHistory |= events & port.serial.waitMask;
    if (DeliverEvents(port.serial))
        KeInsertQueueDpc(&port.serial.waitCompleteDpc, nullptr, nullptr);
}

void SerFinishWait(Port& port, QueueLock& lock, NTSTATUS status)
{
    ComPortState& serial = port.serial;
    IRP* irp = std::exchange(serial.currentWait, nullptr);
    if (!irp)
        return;
    const uint32_t events = DrvSyncWithIsr(port, [&] { return SerDisarmWait(port); });
    SystemBuffer<ULONG>(irp) = events;
    irp->IoStatus.Information = sizeof(ULONG);
    lock.Finish(irp, events != 0 ? STATUS_SUCCESS : status);
}

void NTAPI SerCancelWait(DEVICE_OBJECT* device, IRP* irp)
{
    QueueLock lock(irp);
    SerFinishWait(*PortOf(device), lock, STATUS_CANCELLED);
}

NTSTATUS SerStartMaskRequest(Port& port, IRP* irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_WAIT_ON_MASK)
        return SerWaitOnMask(port, irp);
    SerReplaceWaitMask(port, SystemBuffer<ULONG>(irp));
    return CompleteRequest(irp, STATUS_SUCCESS);
}

void SerInitializeWaits(Port& port)
{
    KeInitializeDpc(&port.serial.waitCompleteDpc, SerCompleteWaitDpc, &port);
}
