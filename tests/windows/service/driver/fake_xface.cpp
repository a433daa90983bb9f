#include "tests/windows/service/driver/fake_xface.h"

#include <ntddk.h>

namespace {

FakeXfaceSettings settings;
int blocksRead[3];

size_t ReadAudio(void* buffer)
{
    const uint32_t port = *static_cast<uint32_t*>(buffer);
    if (port > 2 || blocksRead[port] == FAKE_BLOCKS)
        return 0;
    auto* reply = static_cast<Sample*>(buffer);
    reply[0] = FAKE_LEVELS[port];
    for (int i = 0; i < FAKE_BLOCK_SAMPLES; ++i)
        reply[1 + i] = FakeSample(static_cast<int>(port), blocksRead[port] * FAKE_BLOCK_SAMPLES + i);
    ++blocksRead[port];
    return (1 + FAKE_BLOCK_SAMPLES) * sizeof(Sample);
}

NTSTATUS Control(ULONG code, void* buffer, ULONG_PTR& length)
{
    switch (code) {
    case FAKE_XFACE_OPEN_PORTS:
        settings = *static_cast<FakeXfaceSettings*>(buffer);
        blocksRead[1] = blocksRead[2] = 0;
        break;
    case FAKE_XFACE_QUERY:
        *static_cast<FakeXfaceSettings*>(buffer) = settings;
        length = sizeof settings;
        break;
    case XFACE_REGISTER_EVENTS:
        ++settings.registrations;
        return settings.refuseEvents ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
    case XFACE_RELEASE_EVENTS: ++settings.releases; break;
    case XFACE_COUNT_ACTIVE_PORTS:
        *static_cast<uint32_t*>(buffer) = settings.openPorts;
        length = sizeof settings.openPorts;
        break;
    case XFACE_READ_CALL_AUDIO: length = ReadAudio(buffer); break;
    }
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI Dispatch(DEVICE_OBJECT*, IRP* request)
{
    const IO_STACK_LOCATION& stack = *IoGetCurrentIrpStackLocation(request);
    request->IoStatus.Information = 0;
    NTSTATUS status = STATUS_SUCCESS;
    if (stack.MajorFunction == IRP_MJ_DEVICE_CONTROL)
        status = Control(stack.Parameters.DeviceIoControl.IoControlCode, request->AssociatedIrp.SystemBuffer,
                         request->IoStatus.Information);
    request->IoStatus.Status = status;
    IoCompleteRequest(request, IO_NO_INCREMENT);
    return status;
}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*)
{
    UNICODE_STRING name, link;
    RtlInitUnicodeString(&name, L"\\Device\\QUARN_xface");
    RtlInitUnicodeString(&link, L"\\DosDevices\\QUARN_xface");
    for (const int function : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_DEVICE_CONTROL})
        driver->MajorFunction[function] = Dispatch;
    DEVICE_OBJECT* device;
    const NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, false, &device);
    return NT_SUCCESS(status) ? IoCreateSymbolicLink(&link, &name) : status;
}
