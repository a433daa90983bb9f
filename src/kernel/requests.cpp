// Requests to and from other drivers.
#include "kernel/requests.h"

#include "kernel/sync.h"
#include "kernel/wide_text.h"

// The kernel exports these, but its headers do not declare them.
extern "C" {
NTKERNELAPI extern POBJECT_TYPE* IoDriverObjectType;
NTKERNELAPI NTSTATUS NTAPI ObReferenceObjectByName(UNICODE_STRING* name, ULONG attributes, void* accessState,
                                                   ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE mode,
                                                   void* parseContext, void** object);
}

namespace {

NTSTATUS NTAPI DrvSignalOnCompletion(DEVICE_OBJECT*, IRP*, void* event)
{
    static_cast<Event*>(event)->Set();
    return STATUS_MORE_PROCESSING_REQUIRED;
}

/// Sends the request that `build(event, result)` makes, and waits for it.
template <typename Build>
NTSTATUS SendAndWait(DEVICE_OBJECT* device, Build build)
{
    Event done;
    done.Initialize(NotificationEvent, false);
    IO_STATUS_BLOCK result;
    IRP* irp = build(done.Object(), &result);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = IoCallDriver(device, irp);
    if (status != STATUS_PENDING)
        return status;
    done.Wait();
    return result.Status;
}

NTSTATUS SendPnpRequest(DEVICE_OBJECT* device, const IO_STACK_LOCATION& request)
{
    DEVICE_OBJECT* top = IoGetAttachedDeviceReference(device);
    const NTSTATUS status = SendAndWait(top, [&](KEVENT* done, IO_STATUS_BLOCK* result) {
        IRP* irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, done, result);
        if (irp) {
            irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
            IoGetNextIrpStackLocation(irp)->MinorFunction = request.MinorFunction;
            IoGetNextIrpStackLocation(irp)->Parameters = request.Parameters;
        }
        return irp;
    });
    ObDereferenceObject(top);
    return status;
}

} // namespace

NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS PassDown(DEVICE_OBJECT* lowerDevice, IRP* irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(lowerDevice, irp);
}

NTSTATUS ForwardAndWait(DEVICE_OBJECT* lowerDevice, IRP* irp)
{
    Event done;
    done.Initialize(NotificationEvent, false);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, DrvSignalOnCompletion, &done, TRUE, TRUE, TRUE);
    IoCallDriver(lowerDevice, irp);
    done.Wait();
    return irp->IoStatus.Status;
}

NTSTATUS SendDeviceControl(DEVICE_OBJECT* device, ULONG code, void* buffer, ULONG size)
{
    return SendAndWait(device, [&](KEVENT* done, IO_STATUS_BLOCK* result) {
        return IoBuildDeviceIoControlRequest(code, device, buffer, size, buffer, size, FALSE, done, result);
    });
}

NTSTATUS SendInternalControl(DEVICE_OBJECT* device, ULONG code, void* argument)
{
    return SendAndWait(device, [&](KEVENT* done, IO_STATUS_BLOCK* result) {
        IRP* irp = IoBuildDeviceIoControlRequest(code, device, nullptr, 0, nullptr, 0, TRUE, done, result);
        if (irp)
            IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument;
        return irp;
    });
}

NTSTATUS QueryBusInterface(DEVICE_OBJECT* device, const GUID& type, USHORT version, INTERFACE* result, USHORT size)
{
    IO_STACK_LOCATION request{};
    request.MinorFunction = IRP_MN_QUERY_INTERFACE;
    request.Parameters.QueryInterface = {&type, size, version, result, nullptr};
    return SendPnpRequest(device, request);
}

DEVICE_OBJECT* ReferenceDeviceOf(const char* driverName, uint32_t address)
{
    void* driver;
    if (!NT_SUCCESS(ObReferenceObjectByName(WideText<64>(driverName).String(), OBJ_CASE_INSENSITIVE, nullptr, 0,
                                            *IoDriverObjectType, KernelMode, nullptr, &driver)))
        return nullptr;
    DEVICE_OBJECT* device = static_cast<DRIVER_OBJECT*>(driver)->DeviceObject;
    while (device && static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device)) != address)
        device = device->NextDevice;
    if (device)
        ObReferenceObject(device);
    ObDereferenceObject(driver);
    return device;
}

NTSTATUS DrvPciConfigAccess(DEVICE_OBJECT* device, ConfigAccess access, uint32_t offset, uint32_t& value)
{
    IO_STACK_LOCATION request{};
    request.MinorFunction = access == ConfigAccess::WRITE ? IRP_MN_WRITE_CONFIG : IRP_MN_READ_CONFIG;
    request.Parameters.ReadWriteConfig = {PCI_WHICHSPACE_CONFIG, &value, offset, sizeof value};
    return SendPnpRequest(device, request);
}
