// Creating and deleting a modem device.
#include "driver/device.h"

#include "driver/control/control_device.h"
#include "driver/dispatch.h"
#include "driver/globals.h"
#include "driver/open_close.h"
#include "driver/port_list.h"
#include "driver/samples.h"
#include "driver/serial/serial.h"
#include "hardware/selection.h"
#include "kernel/wide_text.h"

#include <bit>

namespace {

/// Time for the audio service to close its handle.
constexpr uint32_t CLIENT_GRACE_MS = 500;

// Every kernel object is initialised here, once, before anything can use it.
Port* DrvCreateModemDevice(DRIVER_OBJECT* driver, uint32_t number)
{
    DEVICE_OBJECT* device;
    if (!NT_SUCCESS(IoCreateDevice(driver, sizeof(Port), DeviceName(number).String(), FILE_DEVICE_SERIAL_PORT, 0, TRUE,
                                   &device)))
        return nullptr;
    Port& port = *PortOf(device);
    port.hw.deviceRecord = &port;
    port.hw.deviceObject = device;
    port.hw.deviceNumber = number;
    port.hw.txRxDpcDisabled = std::popcount(KeQueryActiveProcessors()) > 1;
    port.lifecycle.Initialize();
    DrvInitializeSampleService(port);
    DrvInitializeDeferredClose(port);
    DrvInitializePowerRetry(port);
    SerInitializePort(port);
    RecInitializeSession(port);
    DrvListPort(port);
    return &port;
}

void DeleteDevice(Port& port)
{
    if (port.hw.lowerDevice)
        IoDetachDevice(port.hw.lowerDevice);
    IoDeleteDevice(port.hw.deviceObject);
}

NTSTATUS Attach(Port& port, DEVICE_OBJECT* physicalDevice)
{
    if (!DrvInitializePassiveWork(port) || !DrvInitializePower(port))
        return STATUS_INSUFFICIENT_RESOURCES;
    port.hw.physicalDevice = physicalDevice;
    port.hw.lowerDevice = IoAttachDeviceToDeviceStack(port.hw.deviceObject, physicalDevice);
    return port.hw.lowerDevice ? DrvCreatePortName(port) : STATUS_NO_SUCH_DEVICE;
}

} // namespace

NTSTATUS NTAPI DrvAddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* physicalDevice)
{
    if (!physicalDevice)
        return STATUS_NO_MORE_ENTRIES;
    Port* port = DrvCreateModemDevice(driver, ++globals.deviceCount);
    if (!port)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (const NTSTATUS status = Attach(*port, physicalDevice); !NT_SUCCESS(status)) {
        SerTeardownPort(*port);
        DrvUnlistPort(*port);
        DeleteDevice(*port);
        return status;
    }

    // Without the thread the modem still works, but has no watchdog.
    port->pollThread.Start();
    if (globals.wdm110Available)
        DrvDetectCpuFeature(port->cpuNotice);
    port->usbFamily = NT_SUCCESS(UsbInitDeviceContext(port->hw));
    XfaceCreateDevice();

    DEVICE_OBJECT* device = port->hw.deviceObject;
    PoSetPowerState(device, DevicePowerState, {.DeviceState = PowerDeviceD0});
    device->Flags = (device->Flags | DO_BUFFERED_IO | DO_POWER_PAGABLE) & ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

void DrvStopDevice(Port& port)
{
    const Mutex::Guard guard(port.lifecycle);
    port.started = false;
    DrvCloseModem(port);
    HwReleaseResources(port.hw);
    if (const INTERFACE bus = std::exchange(port.hw.hdaInterface, {}).header; bus.InterfaceDereference)
        bus.InterfaceDereference(bus.Context);
    DrvEnablePortInterface(port, false);
}

void SerTeardownPort(Port& port)
{
    DrvStopDevice(port);
    port.pollThread.Stop();
    port.deferredCloseThread.Stop();
    DrvForgetRefusedPort(port);
    SerCancelTimers(port);
    FlushQueuedDpcs();
    DrvReleasePassiveWork(port);
    DrvReleasePower(port);
    SerRemovePortNames(port);
}

void DrvRemoveDevice(Port& port)
{
    const bool othersRemain = DrvUnlistPort(port);
    DeleteDevice(port);
    if (othersRemain)
        return;
    if (globals.clientEvents.Signal(ClientEvent::DRIVER_LEAVING))
        DrvSleepMs(CLIENT_GRACE_MS);
    XfaceDeleteDevice();
}
