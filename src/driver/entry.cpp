// Loading and unloading the driver.
#include "driver/control/control_device.h"
#include "driver/device.h"
#include "driver/dispatch.h"
#include "driver/globals.h"
#include "driver/services/shell_state.h"

constinit DriverGlobals globals{};

namespace {

struct DispatchEntry {
    UCHAR major;
    PDRIVER_DISPATCH routine;
};

constexpr DispatchEntry DISPATCH_TABLE[] = {
    {IRP_MJ_CREATE, SerDispatchCreate},
    {IRP_MJ_CLEANUP, SerDispatchCleanup},
    {IRP_MJ_CLOSE, SerDispatchClose},
    {IRP_MJ_READ, SerDispatchRead},
    {IRP_MJ_WRITE, SerDispatchWrite},
    {IRP_MJ_FLUSH_BUFFERS, SerDispatchFlush},
    {IRP_MJ_DEVICE_CONTROL, SerDispatchDeviceControl},
    {IRP_MJ_INTERNAL_DEVICE_CONTROL, DrvDispatchInternalIoctl},
    {IRP_MJ_QUERY_INFORMATION, SerDispatchQueryInformation},
    {IRP_MJ_SET_INFORMATION, SerDispatchSetInformation},
    {IRP_MJ_SYSTEM_CONTROL, SerDispatchSystemControl},
    {IRP_MJ_PNP, DrvDispatchPnp},
    {IRP_MJ_POWER, DrvDispatchPower},
};

// Plug and Play has normally removed every modem by now.
void NTAPI DrvUnload(DRIVER_OBJECT*)
{
    while (!IsListEmpty(&globals.ports)) {
        Port& port = *CONTAINING_RECORD(globals.ports.Flink, Port, portsLink);
        SerTeardownPort(port);
        DrvRemoveDevice(port);
    }
    if (globals.controlDevice)
        globals.clientEvents.Signal(ClientEvent::DRIVER_LEAVING);
    XfaceDeleteDevice();
    globals.clientEvents.Release();
}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*)
{
    Zero(globals);
    globals.driver = driver;
    globals.wdm110Available = Wdm110Available();
    globals.highestInterruptIrql = DISPATCH_LEVEL;
    InitializeListHead(&globals.ports);
    InitializeListHead(&globals.core.refusedPorts);
    globals.mutex.Initialize();
    DrvSetCurrentInstance(nullptr);
    CfgInitDriverStatus();

    for (const auto& [major, routine] : DISPATCH_TABLE)
        driver->MajorFunction[major] = routine;
    driver->DriverExtension->AddDevice = DrvAddDevice;
    driver->DriverUnload = DrvUnload;

    // The modems work without it.
    XfaceCreateDevice();
    return STATUS_SUCCESS;
}
