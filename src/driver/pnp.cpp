// Plug and Play requests.
#include "driver/device.h"
#include "driver/dispatch.h"
#include "driver/open_close.h"
#include "hardware/selection.h"
#include "kernel/requests.h"

namespace {

bool DrvQueryHdaInterface(HwContext& hw)
{
    const NTSTATUS status = QueryBusInterface(hw.physicalDevice, HDA_BUS_INTERFACE_ID, HDA_BUS_INTERFACE_VERSION,
                                              &hw.hdaInterface.header, sizeof hw.hdaInterface);
    if (!NT_SUCCESS(status))
        hw.hdaInterface = {};
    return NT_SUCCESS(status);
}

NTSTATUS DrvStartWithBusInterface(Port& port, const CM_RESOURCE_LIST* resources)
{
    const Mutex::Guard guard(port.lifecycle);
    const bool onHdAudio = DrvQueryHdaInterface(port.hw);
    if (const NTSTATUS status = HwSelectCodecFamily(port.hw, resources); !NT_SUCCESS(status))
        return status;
    if (onHdAudio)
        port.hw.busAttachment = BusAttachment::HD_AUDIO;
    CfgLoadDeferCloseTime(port);
    DrvEnablePortInterface(port, true);
    port.started = true;
    return STATUS_SUCCESS;
}

NTSTATUS Start(Port& port, IRP* irp)
{
    const auto* resources = IoGetCurrentIrpStackLocation(irp)->Parameters.StartDevice.AllocatedResourcesTranslated;
    NTSTATUS status = ForwardAndWait(port.hw.lowerDevice, irp);
    if (NT_SUCCESS(status)) {
        // A device that is given new resources is started again without a stop.
        if (port.started)
            DrvStopDevice(port);
        if (!NT_SUCCESS(status = DrvStartWithBusInterface(port, resources)))
            DrvStopDevice(port);
    }
    return CompleteRequest(irp, status);
}

NTSTATUS QueryCapabilities(Port& port, IRP* irp)
{
    DEVICE_CAPABILITIES* capabilities = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    const NTSTATUS status = ForwardAndWait(port.hw.lowerDevice, irp);
    if (capabilities) {
        capabilities->SurpriseRemovalOK = TRUE;
        DrvAdoptCapabilities(port, *capabilities);
    }
    return CompleteRequest(irp, status, irp->IoStatus.Information);
}

NTSTATUS Agree(Port& port, IRP* irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    return PassDown(port.hw.lowerDevice, irp);
}

void TellUsb(Port& port, void (*handler)(HwContext&))
{
    if (port.usbFamily)
        handler(port.hw);
}

void CloseModem(Port& port)
{
    const Mutex::Guard guard(port.lifecycle);
    port.started = false;
    DrvCloseModem(port);
}

NTSTATUS Remove(Port& port, IRP* irp)
{
    CloseModem(port);
    TellUsb(port, UsbPnpRemoveDevice);
    SerTeardownPort(port);
    const NTSTATUS status = Agree(port, irp);
    DrvRemoveDevice(port);
    return status;
}

} // namespace

NTSTATUS NTAPI DrvDispatchPnp(DEVICE_OBJECT* device, IRP* irp)
{
    if (!PortOf(device))
        return CompleteRequest(irp, STATUS_NOT_SUPPORTED);
    Port& port = *PortOf(device);

    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: return Start(port, irp);
    case IRP_MN_QUERY_CAPABILITIES: return QueryCapabilities(port, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
        return port.portOpen ? CompleteRequest(irp, STATUS_UNSUCCESSFUL) : Agree(port, irp);
    case IRP_MN_REMOVE_DEVICE: return Remove(port, irp);
    case IRP_MN_QUERY_STOP_DEVICE: TellUsb(port, UsbPnpQueryStop); return Agree(port, irp);
    case IRP_MN_CANCEL_STOP_DEVICE: TellUsb(port, UsbPnpCancelStop); return Agree(port, irp);
    case IRP_MN_STOP_DEVICE:
        CloseModem(port);
        TellUsb(port, UsbPnpStopDevice);
        DrvStopDevice(port);
        return Agree(port, irp);
    case IRP_MN_SURPRISE_REMOVAL:
        TellUsb(port, UsbPnpSurpriseRemoval);
        DrvStopDevice(port);
        return Agree(port, irp);
    default: return PassDown(port.hw.lowerDevice, irp);
    }
}
