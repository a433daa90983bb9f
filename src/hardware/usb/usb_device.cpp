// The USB modem's configuration, and its life under Plug and Play.
#include "hardware/usb/stream.h"
#include "kernel/pool.h"
#include "kernel/registry.h"
#include "kernel/requests.h"

#include <algorithm>

namespace {

constexpr uint8_t ISOCHRONOUS_SETTING = 1, BULK_SETTING = 2;

void QuerySpeed(HwContext& hw)
{
    UsbClientInterface bus{};
    if (!Wdm110Available() || !NT_SUCCESS(QueryBusInterface(hw.lowerDevice, USB_CLIENT_INTERFACE_ID,
                                                            USB_CLIENT_INTERFACE_VERSION, &bus.header, sizeof bus)))
        return;
    hw.usb.highSpeed = bus.isDeviceHighSpeed(bus.header.Context);
    if (bus.header.InterfaceDereference)
        bus.header.InterfaceDereference(bus.header.Context);
    hw.controllerName = hw.usb.highSpeed ? "USB 2.0 High Speed" : "USB 2.0 Full Speed";
}

bool ReadDescriptor(HwContext& hw, UCHAR type, void* descriptor, ULONG length)
{
    URB urb;
    auto& request = NewRequest(urb, urb.UrbControlDescriptorRequest, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    request.DescriptorType = type;
    request.TransferBuffer = descriptor;
    request.TransferBufferLength = length;
    return NT_SUCCESS(UsbSubmitUrb(hw, urb)) && request.TransferBufferLength == length;
}

bool ReadDescriptors(HwContext& hw)
{
    USB_DEVICE_DESCRIPTOR device;
    USB_CONFIGURATION_DESCRIPTOR head;
    if (!ReadDescriptor(hw, USB_DEVICE_DESCRIPTOR_TYPE, &device, sizeof device) ||
        !ReadDescriptor(hw, USB_CONFIGURATION_DESCRIPTOR_TYPE, &head, sizeof head) || head.wTotalLength < sizeof head)
        return false;
    auto*& whole = hw.usb.configDescriptor;
    whole = reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(PoolAllocate(head.wTotalLength));
    return whole && ReadDescriptor(hw, USB_CONFIGURATION_DESCRIPTOR_TYPE, whole, head.wTotalLength) &&
           whole->wTotalLength == head.wTotalLength;
}

/// Visits the interfaces that have the alternate setting of the present mode.
void ForEachInterface(const UsbDeviceContext& usb, auto visit)
{
    ConstBytes rest(reinterpret_cast<const uint8_t*>(usb.configDescriptor), usb.configDescriptor->wTotalLength);
    while (rest.size() >= sizeof(USB_INTERFACE_DESCRIPTOR) && rest[0] != 0 && rest[0] <= rest.size()) {
        const auto& descriptor = *reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(rest.data());
        if (descriptor.bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE &&
            descriptor.bAlternateSetting == (usb.bulk ? BULK_SETTING : ISOCHRONOUS_SETTING))
            visit(descriptor);
        rest = rest.subspan(rest[0]);
    }
}

size_t InformationBytes(const USB_INTERFACE_DESCRIPTOR& descriptor)
{
    return offsetof(USBD_INTERFACE_INFORMATION, Pipes) + descriptor.bNumEndpoints * sizeof(USBD_PIPE_INFORMATION);
}

/// Sends a request that ends in a list of interfaces, and takes the pipes from the answer. `prepare` fills the head.
template <typename Request>
bool Select(HwContext& hw, USHORT function, auto wanted, auto prepare, auto collect)
{
    constexpr ULONG MAXIMUM_TRANSFER_BYTES = 512;
    UsbDeviceContext& usb = hw.usb;
    size_t length = offsetof(Request, Interface);
    ForEachInterface(usb,
                     [&](const auto& descriptor) { length += wanted(descriptor) ? InformationBytes(descriptor) : 0; });
    const ScratchBuffer block(length + sizeof(URB), NonPagedPool);
    if (!block || length > UINT16_MAX)
        return false;
    const auto forEachPipe = [&](auto visit) {
        uint8_t* next = block.As<uint8_t>() + offsetof(Request, Interface);
        ForEachInterface(usb, [&](const USB_INTERFACE_DESCRIPTOR& descriptor) {
            if (!wanted(descriptor))
                return;
            auto& information = *reinterpret_cast<USBD_INTERFACE_INFORMATION*>(next);
            information.Length = InformationBytes(descriptor);
            information.InterfaceNumber = descriptor.bInterfaceNumber;
            information.AlternateSetting = descriptor.bAlternateSetting;
            information.NumberOfPipes = descriptor.bNumEndpoints;
            std::for_each_n(&information.Pipes[0], descriptor.bNumEndpoints, visit);
            next += information.Length;
        });
    };
    Request& request = *block.As<Request>();
    request.Hdr.Length = length;
    request.Hdr.Function = function;
    prepare(request);
    forEachPipe([](USBD_PIPE_INFORMATION& pipe) { pipe.MaximumTransferSize = MAXIMUM_TRANSFER_BYTES; });
    usb.rx.handle = usb.tx.handle = nullptr;
    if (!NT_SUCCESS(UsbSubmitUrb(hw, *block.As<URB>())))
        return false;
    collect(request);
    forEachPipe([&](USBD_PIPE_INFORMATION& pipe) {
        if (pipe.PipeType == (usb.bulk ? UsbdPipeTypeBulk : UsbdPipeTypeIsochronous))
            (pipe.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK ? usb.rx : usb.tx).handle = pipe.PipeHandle;
    });
    return usb.rx.handle && usb.tx.handle;
}

bool SelectConfiguration(HwContext& hw)
{
    return Select<_URB_SELECT_CONFIGURATION>(
        hw, URB_FUNCTION_SELECT_CONFIGURATION, [](auto&) { return true; },
        [&](auto& request) { request.ConfigurationDescriptor = hw.usb.configDescriptor; },
        [&](auto& request) { hw.usb.configHandle = request.ConfigurationHandle; });
}

void Deconfigure(HwContext& hw)
{
    URB urb;
    NewRequest(urb, urb.UrbSelectConfiguration, URB_FUNCTION_SELECT_CONFIGURATION);
    UsbSubmitUrb(hw, urb);
}

bool Configure(HwContext& hw)
{
    constexpr char PARAMETERS_KEY[] = "System\\CurrentControlSet\\SERVICES\\ISOUSB\\Parameters";
    UsbDeviceContext& usb = hw.usb;
    usb.bulk = CfgReadNumber(PARAMETERS_KEY, "UseBulk").value_or(1) == 1;
    if (!ReadDescriptors(hw) || !UsbAllocatePackets(hw))
        return false;
    usb.chipId = 0;
    UsbVendorRequest(hw, UsbRequest::READ_CHIP_ID, 0, 0, &usb.chipId, sizeof usb.chipId);
    if (usb.chipId == 0)
        usb.chipId = USB_NO_CHIP_ID;
    if (!SelectConfiguration(hw))
        return false;
    UsbRewriteRegisters(hw);
    UsbRunStopSequence(hw);
    return true;
}

void Release(HwContext& hw)
{
    UsbFreePackets(hw);
    PoolFree(hw.usb.configDescriptor);
    hw.usb.rx.handle = hw.usb.tx.handle = nullptr;
}

void AbortPipes(HwContext& hw)
{
    UsbPipeRequest(hw, hw.usb.rx, URB_FUNCTION_ABORT_PIPE);
    UsbPipeRequest(hw, hw.usb.tx, URB_FUNCTION_ABORT_PIPE);
}

} // namespace

bool UsbSelectBulk(HwContext& hw)
{
    hw.usb.bulk = true;
    return UsbAllocatePackets(hw) &&
           Select<_URB_SELECT_INTERFACE>(
               hw, URB_FUNCTION_SELECT_INTERFACE, [](auto& descriptor) { return descriptor.bInterfaceNumber == 0; },
               [&](auto& request) { request.ConfigurationHandle = hw.usb.configHandle; }, [](auto&) {});
}

NTSTATUS UsbInitDeviceContext(HwContext& hw)
{
    HANDLE key;
    if (!NT_SUCCESS(IoOpenDeviceRegistryKey(hw.physicalDevice, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &key)))
        return STATUS_INSUFFICIENT_RESOURCES;
    const bool isUsb = CfgReadNumber(key, "CodecType") == Raw(CodecType::USB);
    ZwClose(key);
    KeInitializeSpinLock(&hw.usb.streamLock);
    hw.usb.recognised = isUsb;
    return isUsb ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS UsbStartDevice(HwContext& hw)
{
    // The shell would pass on no stop or removal.
    if (!hw.usb.recognised)
        return STATUS_INSUFFICIENT_RESOURCES;
    Release(hw);
    UsbForgetFailures(hw);
    QuerySpeed(hw);
    if (!Configure(hw)) {
        Release(hw);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    hw.usb.state = UsbDeviceState::STARTED;
    UsbProgramStreamMode(hw, UsbStreamMode::IDLE);
    return STATUS_SUCCESS;
}

void UsbPnpQueryStop(HwContext& hw)
{
    if (hw.usb.state == UsbDeviceState::STARTED)
        hw.usb.state = UsbDeviceState::STOP_PENDING;
    while (hw.usb.controlRequests != 0)
        DrvSleepMs(1);
}

void UsbPnpCancelStop(HwContext& hw)
{
    if (hw.usb.state == UsbDeviceState::STOP_PENDING)
        hw.usb.state = UsbDeviceState::STARTED;
}

void UsbPnpStopDevice(HwContext& hw)
{
    UsbProgramStreamMode(hw, UsbStreamMode::WATCHING);
    hw.usb.state = UsbDeviceState::STOPPED;
    Release(hw);
    Deconfigure(hw);
}

void UsbPnpSurpriseRemoval(HwContext& hw)
{
    hw.usb.state = UsbDeviceState::SURPRISE_REMOVED;
    AbortPipes(hw);
}

void UsbPnpRemoveDevice(HwContext& hw)
{
    const bool present = std::exchange(hw.usb.state, UsbDeviceState::REMOVED) != UsbDeviceState::SURPRISE_REMOVED;
    if (present) {
        UsbProgramStreamMode(hw, UsbStreamMode::WATCHING);
        AbortPipes(hw);
        UsbUpdate(hw, UsbRegister::CONTROL, UsbRegister::RUN_BITS, 0);
    }
    Release(hw);
}

void UsbAddOpenReference(HwContext& hw)
{
    ++hw.usb.openCount;
}

void UsbReleaseOpenReference(HwContext& hw)
{
    --hw.usb.openCount;
}

void UsbResumeIdleDevice(HwContext& hw)
{
    UsbProgramStreamMode(hw, UsbStreamMode::IDLE);
    UsbRewriteRegisters(hw);
}
