#include "sim/kernel/usb_device.h"

#include "sim/kernel/device_node.h"
#include "sim/kernel/machine.h"

namespace sim {
namespace {

constexpr Duration CONTROL_TIME = 250us;
constexpr uint8_t IN_ENDPOINT = 0x82, OUT_ENDPOINT = 0x01, ISOCHRONOUS = 1, BULK = 2;

struct [[gnu::packed]] Setting {
    USB_INTERFACE_DESCRIPTOR interface;
    USB_ENDPOINT_DESCRIPTOR out, in;
};

constexpr USB_INTERFACE_DESCRIPTOR Interface(uint8_t setting, uint8_t endpoints)
{
    return {sizeof(USB_INTERFACE_DESCRIPTOR), USB_INTERFACE_DESCRIPTOR_TYPE, 0, setting, endpoints};
}

constexpr Setting Streaming(uint8_t setting, uint8_t type)
{
    constexpr uint8_t LENGTH = sizeof(USB_ENDPOINT_DESCRIPTOR);
    return {Interface(setting, 2),
            {LENGTH, USB_ENDPOINT_DESCRIPTOR_TYPE, OUT_ENDPOINT, type, 64},
            {LENGTH, USB_ENDPOINT_DESCRIPTOR_TYPE, IN_ENDPOINT, type, 64}};
}

constexpr USB_DEVICE_DESCRIPTOR DEVICE{sizeof(USB_DEVICE_DESCRIPTOR), USB_DEVICE_DESCRIPTOR_TYPE, 0x0200};

constexpr struct [[gnu::packed]] Configuration {
    USB_CONFIGURATION_DESCRIPTOR head;
    USB_INTERFACE_DESCRIPTOR idle;
    Setting isochronous, bulk;
} CONFIGURATION{{sizeof(USB_CONFIGURATION_DESCRIPTOR), USB_CONFIGURATION_DESCRIPTOR_TYPE, sizeof(Configuration), 1, 1},
                Interface(0, 0),
                Streaming(1, ISOCHRONOUS),
                Streaming(2, BULK)};

void Describe(_URB_CONTROL_DESCRIPTOR_REQUEST& request)
{
    const auto give = [&](const auto& descriptor) {
        request.TransferBufferLength = std::min<ULONG>(request.TransferBufferLength, sizeof descriptor);
        std::memcpy(request.TransferBuffer, &descriptor, request.TransferBufferLength);
    };
    request.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE ? give(DEVICE) : give(CONFIGURATION);
}

NTSTATUS Complete(IRP* irp, NTSTATUS status)
{
    irp->IoStatus = {status, 0};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace

UsbDevice::UsbDevice(std::string id) : Device(std::move(id))
{
    TheMachine().scheduler.Every(1ms, [this] {
        if (!present) {
            Drain(in, STATUS_DEVICE_NOT_READY);
            Drain(out, STATUS_DEVICE_NOT_READY);
        }
        OnFrame();
    });
}

NTSTATUS UsbDevice::QueryInterface(const GUID& type, USHORT version, INTERFACE* result, USHORT size)
{
    if (std::memcmp(&type, &USB_CLIENT_INTERFACE_ID, sizeof type) != 0 || size != sizeof(UsbClientInterface))
        return STATUS_NOT_SUPPORTED;
    *reinterpret_cast<UsbClientInterface*>(result) = {
        .header = {size, version, this, [](void*) {}, [](void*) {}},
        .isDeviceHighSpeed = [](void* self) -> BOOLEAN { return static_cast<UsbDevice*>(self)->highSpeed; },
    };
    return STATUS_SUCCESS;
}

URB& UsbDevice::UrbOf(IRP* irp)
{
    const Packet& packet = static_cast<Packet&>(*irp);
    return *static_cast<URB*>(packet.stack[packet.location].Parameters.Others.Argument1);
}

NTSTATUS UsbDevice::InternalControl(IRP* irp)
{
    Verify(IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB,
           "an unknown request to the USB bus driver");
    URB& urb = UrbOf(irp);
    if (!present)
        return Complete(irp, STATUS_DEVICE_NOT_READY);
    if (urb.UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ||
        urb.UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER)
        return Queue(irp, urb);

    IoMarkIrpPending(irp);
    Scheduler& scheduler = TheMachine().scheduler;
    scheduler.At(scheduler.Now() + CONTROL_TIME, [this, irp, &urb] {
        if (present)
            Control(urb);
        NTSTATUS status = present ? STATUS_SUCCESS : STATUS_DEVICE_NOT_READY;
        if (spoil)
            spoil(urb, status);
        CompleteSoon(irp, status);
    });
    return STATUS_PENDING;
}

UsbDevice::Pipe& UsbDevice::PipeOf(USBD_PIPE_HANDLE handle)
{
    Verify(setting != 0 && (handle == &in || handle == &out), "no such USB pipe");
    return handle == &in ? in : out;
}

NTSTATUS UsbDevice::Queue(IRP* irp, URB& urb)
{
    // The two kinds of transfer begin alike.
    const auto& transfer = urb.UrbBulkOrInterruptTransfer;
    Pipe& pipe = PipeOf(transfer.PipeHandle);
    Verify(Bulk() == (transfer.Hdr.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER),
           "a transfer of the wrong kind for its pipe");
    Verify((&pipe == &in) == bool(transfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN),
           "a transfer against its pipe's direction");
    IoMarkIrpPending(irp);
    pipe.queue.push_back(irp);
    irp->CancelRoutine = Cancel;
    if (pipe.queue.size() == 1)
        OnFirstTransfer(pipe);
    return STATUS_PENDING;
}

void UsbDevice::Cancel(DEVICE_OBJECT* physical, IRP* irp)
{
    auto& self = static_cast<UsbDevice&>(DeviceNode::Of(physical).device);
    std::erase(self.in.queue, irp);
    std::erase(self.out.queue, irp);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Complete(irp, STATUS_CANCELLED);
}

void UsbDevice::CompleteSoon(IRP* irp, NTSTATUS status)
{
    TheMachine().scheduler.QueueDpc([=] { Complete(irp, status); });
}

void UsbDevice::Finish(Pipe& pipe, NTSTATUS status)
{
    IRP* irp = pipe.queue.front();
    pipe.queue.pop_front();
    // Otherwise a cancellation is under way, and will complete it.
    if (!std::exchange(irp->CancelRoutine, nullptr))
        return;
    if (spoil)
        spoil(UrbOf(irp), status);
    CompleteSoon(irp, status);
}

void UsbDevice::Drain(Pipe& pipe, NTSTATUS status)
{
    while (!pipe.queue.empty())
        Finish(pipe, status);
}

void UsbDevice::Select(USBD_INTERFACE_INFORMATION& interface)
{
    Verify(in.queue.empty() && out.queue.empty(), "an interface was selected with transfers under way");
    Verify(interface.InterfaceNumber == 0 && interface.NumberOfPipes == 2, "no such USB interface");
    setting = interface.AlternateSetting;
    for (USBD_PIPE_INFORMATION* information = interface.Pipes; Pipe * pipe : {&out, &in}) {
        information->EndpointAddress = pipe == &in ? IN_ENDPOINT : OUT_ENDPOINT;
        information->PipeType = Bulk() ? UsbdPipeTypeBulk : UsbdPipeTypeIsochronous;
        information++->PipeHandle = pipe;
    }
}

void UsbDevice::Control(URB& urb)
{
    switch (urb.UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: return Describe(urb.UrbControlDescriptorRequest);
    case URB_FUNCTION_SELECT_CONFIGURATION:
        setting = 0;
        urb.UrbSelectConfiguration.ConfigurationHandle = this;
        if (urb.UrbSelectConfiguration.ConfigurationDescriptor)
            Select(urb.UrbSelectConfiguration.Interface);
        return;
    case URB_FUNCTION_SELECT_INTERFACE:
        Verify(urb.UrbSelectInterface.ConfigurationHandle == this, "no such USB configuration");
        return Select(urb.UrbSelectInterface.Interface);
    case URB_FUNCTION_ABORT_PIPE: return Drain(PipeOf(urb.UrbPipeRequest.PipeHandle), STATUS_CANCELLED);
    case URB_FUNCTION_RESET_PIPE:
        return Verify(PipeOf(urb.UrbPipeRequest.PipeHandle).queue.empty(), "a busy pipe was reset");
    case URB_FUNCTION_VENDOR_DEVICE: {
        const auto& request = urb.UrbControlVendorClassRequest;
        return Serve({request.Request,
                      request.Value,
                      request.Index,
                      bool(request.TransferFlags & USBD_TRANSFER_DIRECTION_IN),
                      {static_cast<uint8_t*>(request.TransferBuffer), request.TransferBufferLength}});
    }
    default: BugCheck("an unknown USB request block", urb.UrbHeader.Function);
    }
}

} // namespace sim
