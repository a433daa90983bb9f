// The dispatch routines of the COM port.
#include "driver/dispatch.h"

#include "driver/control/control_device.h"
#include "driver/port_list.h"
#include "driver/serial/control_codes.h"
#include "driver/serial/lines.h"
#include "driver/serial/queue.h"
#include "driver/serial/serial.h"
#include "kernel/pool.h"
#include "kernel/requests.h"

#include <algorithm>

namespace {

/// After an error, with abort on error selected, only the request that collects the error is taken.
bool SerRefuseOnError(const ComPortState& serial, const IO_STACK_LOCATION& request)
{
    const bool collects = request.MajorFunction == IRP_MJ_DEVICE_CONTROL &&
                          request.Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_GET_COMMSTATUS;
    return serial.handFlow.ControlHandShake & SERIAL_ERROR_ABORT && serial.errorWord != 0 && !collects;
}

/// Lets `serve` have the request if the port is open and willing, and keeps it open meanwhile.
NTSTATUS Admit(DEVICE_OBJECT* device, IRP* irp, NTSTATUS (*serve)(Port&, IRP*))
{
    if (!PortOf(device))
        return CompleteRequest(irp, STATUS_NOT_SUPPORTED);
    const PortReference port(*PortOf(device));
    if (!port)
        return CompleteRequest(irp, STATUS_DEVICE_NOT_CONNECTED);
    if (SerRefuseOnError(port->serial, *IoGetCurrentIrpStackLocation(irp)))
        return CompleteRequest(irp, STATUS_CANCELLED);
    irp->IoStatus.Information = 0;
    OwnBuffer(irp) = nullptr;
    const NTSTATUS status = serve(*port, irp);
    SerFlushSignals(*port);
    return status;
}

NTSTATUS Read(Port& port, IRP* irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length == 0)
        return CompleteRequest(irp, STATUS_SUCCESS);
    return SerStartOrQueue(port, port.serial.reads, irp, SerStartRead);
}

// For callers in the kernel that change their buffer too early. Without memory the caller's buffer has to do.
void CopyWrite(Port& port, IRP* irp, uint32_t length)
{
    constexpr uint32_t MOST_COPIED = 0x10000;
    if (port.hw.hwOptions & Option::COPY_WRITES && port.serial.queuedOutChars < MOST_COPIED &&
        (OwnBuffer(irp) = PoolAllocate(length)))
        std::copy_n(&SystemBuffer<uint8_t>(irp), length, OwnBuffer(irp));
}

NTSTATUS Write(Port& port, IRP* irp)
{
    constexpr uint32_t PAUSE_AFTER_NO_DIALTONE_MS = 100;
    const uint32_t length = CharactersToSend(irp);
    if (length == 0)
        return CompleteRequest(irp, STATUS_SUCCESS);
    CopyWrite(port, irp, length);
    const NTSTATUS status = SerStartOrQueue(port, port.serial.writes, irp, SerStartWrite);
    if (port.hw.resultSeen.exchange(false) && KeGetCurrentIrql() < DISPATCH_LEVEL)
        DrvSleepMs(PAUSE_AFTER_NO_DIALTONE_MS);
    // Otherwise the bytes wait for the next sample block.
    if (!port.hw.txRxDpcDisabled)
        KeInsertQueueDpc(&port.hw.txRxDpc, nullptr, nullptr);
    return status;
}

NTSTATUS QueryInformation(Port&, IRP* irp)
{
    const auto& query = IoGetCurrentIrpStackLocation(irp)->Parameters.QueryFile;
    const size_t size = query.FileInformationClass == FileStandardInformation   ? sizeof(FILE_STANDARD_INFORMATION)
                        : query.FileInformationClass == FilePositionInformation ? sizeof(FILE_POSITION_INFORMATION)
                                                                                : 0;
    if (size == 0)
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    if (query.Length < size)
        return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    std::fill_n(&SystemBuffer<uint8_t>(irp), size, 0);
    return CompleteRequest(irp, STATUS_SUCCESS, size);
}

// The sizes of the FIFOs, of which there are none, are left as the caller gave them.
NTSTATUS GetBasicSettings(Port& port, IRP* irp)
{
    auto& settings = SystemBuffer<SERIAL_BASIC_SETTINGS>(irp);
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength < sizeof settings)
        Zero(settings);
    {
        const QueueLock lock;
        settings.Timeouts = port.serial.timeouts;
        settings.HandFlow = port.serial.handFlow;
    }
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof settings);
}

} // namespace

void SerInitializePort(Port& port)
{
    constexpr UCHAR XON = 0x11, XOFF = 0x13;
    ComPortState& serial = port.serial;
    serial.baudRate = 1200;
    serial.lineControl = {.StopBits = STOP_BIT_1, .Parity = EVEN_PARITY, .WordLength = 7};
    serial.specialChars = {.XonChar = XON, .XoffChar = XOFF};
    serial.handFlow = {.ControlHandShake = SERIAL_DTR_CONTROL, .FlowReplace = SERIAL_RTS_CONTROL};
    SerInitializeQueues(port);
    SerInitializeReads(port);
    SerInitializeWrites(port);
    SerInitializeWaits(port);
    SerInitializeLines(port);
}

NTSTATUS NTAPI SerDispatchRead(DEVICE_OBJECT* device, IRP* irp)
{
    return Admit(device, irp, Read);
}

NTSTATUS NTAPI SerDispatchWrite(DEVICE_OBJECT* device, IRP* irp)
{
    return Admit(device, irp, Write);
}

NTSTATUS NTAPI SerDispatchFlush(DEVICE_OBJECT* device, IRP* irp)
{
    return Admit(device, irp, [](Port& port, IRP* flush) {
        return SerStartOrQueue(port, port.serial.writes, flush, SerStartFlush);
    });
}

NTSTATUS NTAPI SerDispatchQueryInformation(DEVICE_OBJECT* device, IRP* irp)
{
    return Admit(device, irp, QueryInformation);
}

NTSTATUS NTAPI SerDispatchSetInformation(DEVICE_OBJECT* device, IRP* irp)
{
    return Admit(device, irp, [](Port&, IRP* request) { return CompleteRequest(request, STATUS_SUCCESS); });
}

NTSTATUS NTAPI SerDispatchDeviceControl(DEVICE_OBJECT* device, IRP* irp)
{
    return PortOf(device) ? Admit(device, irp, SerServeControlCode) : XfaceDispatchIoctl(irp);
}

NTSTATUS NTAPI SerDispatchCleanup(DEVICE_OBJECT* device, IRP* irp)
{
    Port* port = PortOf(device);
    if (!port)
        return CompleteRequest(irp, STATUS_NOT_SUPPORTED);
    SerEndAllRequests(*port);
    DrvCancelWaitWake(*port);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS NTAPI SerDispatchSystemControl(DEVICE_OBJECT* device, IRP* irp)
{
    return PortOf(device) ? PassDown(PortOf(device)->hw.lowerDevice, irp) : CompleteRequest(irp, STATUS_NOT_SUPPORTED);
}

NTSTATUS NTAPI DrvDispatchInternalIoctl(DEVICE_OBJECT* device, IRP* irp)
{
    Port* port = PortOf(device);
    if (!port)
        return CompleteRequest(irp, STATUS_NOT_SUPPORTED);
    const auto& request = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    switch (request.IoControlCode) {
    case IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE:
        port->hw.disableWakeOnRing = false;
        return CompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_INTERNAL_CANCEL_WAIT_WAKE:
        port->hw.disableWakeOnRing = true;
        DrvCancelWaitWake(*port);
        return CompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS:
        if (request.OutputBufferLength < sizeof(SERIAL_BASIC_SETTINGS))
            return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
        return GetBasicSettings(*port, irp);
    case IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS:
        return CompleteRequest(irp, request.InputBufferLength < sizeof(SERIAL_BASIC_SETTINGS) ? STATUS_BUFFER_TOO_SMALL
                                                                                              : STATUS_SUCCESS);
    default: return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
}
