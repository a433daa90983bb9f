// Requests to the USB modem's control endpoint: its registers, its patches and its sequencer.
#include "hardware/usb/control.h"

#include "hardware/chips/line_side.h"
#include "hardware/firmware.h"
#include "kernel/requests.h"

using namespace UsbRegister;

namespace {

/// The device runs a patch through the vector of the same slot.
using PatchVectors = std::array<uint32_t, 8>;
constexpr uint16_t STREAM_SLOT = 4, START_SLOT = 6, ENTRY_SLOT = 7;

struct StreamPatch {
    Firmware image;
    uint32_t vector, entry;
};

std::optional<PatchVectors> ReadVectors(HwContext& hw)
{
    constexpr UsbAddress VECTORS{0x7000, 0x0A64};
    PatchVectors vectors{};
    if (!UsbVendorRequest(hw, UsbRequest::READ_MEMORY, VECTORS.offset, VECTORS.page, &vectors, sizeof vectors))
        return std::nullopt;
    return vectors;
}

bool LoadImage(HwContext& hw, Firmware image)
{
    return LoadFirmware(image, [&](uint16_t slot, std::span<const uint16_t> words) {
        return UsbVendorRequest(hw, UsbRequest::LOAD_PATCH, slot, 0, const_cast<uint16_t*>(words.data()),
                                words.size_bytes());
    });
}

StreamPatch PatchFor(const UsbDeviceContext& usb, const PatchVectors& vectors)
{
    constexpr uint16_t MODEL = 0x0FFF, MODEL_106 = 0x0106;
    constexpr uint32_t LATE_ROM = Bit(29);
    if (!usb.bulk)
        return {Firmware::USB_ISOCHRONOUS, 0x7000'1280, 0x7000'1290};
    if ((usb.chipId & MODEL) == MODEL_106)
        return {Firmware::USB_BULK_CHIP_106, 0x7000'13F0, 0x7000'1400};
    if (vectors[0] & LATE_ROM)
        return {Firmware::USB_BULK_SHORT, 0x7000'13F0, 0x7000'1400};
    return {Firmware::USB_BULK_LONG, 0x7000'1588, 0x7000'1598};
}

bool NeedsStartPatch(const UsbDeviceContext& usb)
{
    constexpr BitField FAMILY{0, 4};
    return FAMILY.Of(usb.chipId) == 6;
}

bool CheckStartPatch(HwContext& hw, const std::optional<PatchVectors>& vectors)
{
    constexpr uint32_t START_VECTOR = 0x7000'1140;
    return vectors && ((*vectors)[START_SLOT] == START_VECTOR || LoadImage(hw, Firmware::USB_START));
}

/// Answers with the sequencer's state afterwards.
std::optional<uint16_t> RunSequence(HwContext& hw, uint16_t sequence)
{
    if (hw.usb.chipId == USB_NO_CHIP_ID)
        return std::nullopt;
    if (!NeedsStartPatch(hw.usb))
        UsbVendorRequest(hw, UsbRequest::SEQUENCE, 1, sequence);
    else if (CheckStartPatch(hw, ReadVectors(hw)))
        UsbVendorRequest(hw, UsbRequest::PATCHED_SEQUENCE, 1, sequence);
    return UsbRead(hw, SEQUENCER);
}

} // namespace

// A request for which there was no memory has done nothing on the device, so it is made again; a register write that
// was dropped would leave the device set up otherwise than the driver believes.
NTSTATUS UsbSubmitUrb(HwContext& hw, URB& urb)
{
    constexpr int ATTEMPTS = 5;
    constexpr uint32_t RETRY_MS = 1;
    if (!AtPassiveLevel())
        return STATUS_INSUFFICIENT_RESOURCES;
    ++hw.usb.controlRequests;
    NTSTATUS status = SendInternalControl(hw.lowerDevice, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
    for (int attempt = 1; status == STATUS_INSUFFICIENT_RESOURCES && attempt < ATTEMPTS; ++attempt) {
        DrvSleepMs(RETRY_MS);
        status = SendInternalControl(hw.lowerDevice, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
    }
    hw.usb.failures = NT_SUCCESS(status) ? 0 : hw.usb.failures + 1;
    --hw.usb.controlRequests;
    return status;
}

void UsbPipeRequest(HwContext& hw, const UsbPipe& pipe, USHORT function)
{
    URB urb;
    NewRequest(urb, urb.UrbPipeRequest, function).PipeHandle = pipe.handle;
    if (pipe.handle)
        UsbSubmitUrb(hw, urb);
}

bool UsbVendorRequest(HwContext& hw, UsbRequest request, uint16_t index, uint16_t value, void* data, uint32_t length)
{
    constexpr int TOLERATED_FAILURES = 1;
    if (hw.usb.failures > TOLERATED_FAILURES)
        return false;
    const bool reads =
        request == UsbRequest::READ_CHIP_ID || request == UsbRequest::READ_MEMORY || request == UsbRequest::READ_CODEC;
    URB urb;
    auto& vendor = NewRequest(urb, urb.UrbControlVendorClassRequest, URB_FUNCTION_VENDOR_DEVICE);
    vendor.TransferFlags = reads ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_TRANSFER_DIRECTION_OUT;
    vendor.TransferBuffer = data;
    vendor.TransferBufferLength = length;
    vendor.Request = Raw(request);
    vendor.Index = index;
    vendor.Value = value;
    return NT_SUCCESS(UsbSubmitUrb(hw, urb));
}

void UsbForgetFailures(HwContext& hw)
{
    hw.usb.failures = 0;
}

std::optional<uint16_t> UsbRead(HwContext& hw, UsbAddress address)
{
    uint16_t value = 0;
    if (!UsbVendorRequest(hw, UsbRequest::READ_MEMORY, address.offset, address.page, &value, sizeof value))
        return std::nullopt;
    return value;
}

void UsbWrite(HwContext& hw, UsbAddress address, uint16_t value)
{
    UsbVendorRequest(hw, UsbRequest::WRITE_MEMORY, address.offset, address.page, &value, sizeof value);
}

bool UsbUpdate(HwContext& hw, UsbAddress address, uint16_t clear, uint16_t set)
{
    const auto value = UsbRead(hw, address);
    if (value)
        UsbWrite(hw, address, (*value & ~clear) | set);
    return value.has_value();
}

uint16_t UsbReadCodec(HwContext& hw, uint32_t number)
{
    uint16_t value = 0;
    return UsbVendorRequest(hw, UsbRequest::READ_CODEC, number, 0, &value, sizeof value) ? value : 0;
}

void UsbWriteCodec(HwContext& hw, uint32_t number, uint16_t value)
{
    UsbVendorRequest(hw, UsbRequest::WRITE_CODEC, number, value);
}

bool UsbStartClocks(HwContext& hw, uint16_t gates)
{
    constexpr uint16_t CRYSTAL = 2;
    if (!UsbUpdate(hw, CLOCKS, gates, 0))
        return false;
    UsbWrite(hw, CLOCK_SOURCE, CRYSTAL);
    return true;
}

void UsbRewriteRegisters(HwContext& hw)
{
    UsbStartClocks(hw, SUSPEND_CLOCK);
    UsbWrite(hw, GPIO_DIRECTION, UINT16_MAX);
    UsbUpdate(hw, CONTROL, 0, RUN_BITS);
}

void UsbProgramStreamMode(HwContext& hw, UsbStreamMode mode)
{
    UsbUpdate(hw, CLOCKS, CODEC_CLOCK_OFF, 0);
    UsbWrite(hw, STREAM_SETUP, 3);
    UsbWriteCodec(hw, UsbCodec::RING_CONTROL, RING_DETECTOR_ON);
    UsbWriteCodec(hw, UsbCodec::CLOCK, mode == UsbStreamMode::ACTIVE ? 0 : 4);
    UsbWriteCodec(hw, UsbCodec::RATE, mode == UsbStreamMode::IDLE ? 10 : 48000);
}

bool UsbCheckPatches(HwContext& hw)
{
    const auto vectors = ReadVectors(hw);
    if (!vectors || (NeedsStartPatch(hw.usb) && !CheckStartPatch(hw, vectors)))
        return false;
    const StreamPatch patch = PatchFor(hw.usb, *vectors);
    if ((*vectors)[STREAM_SLOT] == patch.vector && (*vectors)[ENTRY_SLOT] == patch.entry)
        return true;
    struct {
        uint32_t codeBytes;
        uint16_t kind, chipId;
        uint32_t entry;
    } vector{0, 2, hw.usb.chipId, patch.entry};
    return LoadImage(hw, patch.image) &&
           UsbVendorRequest(hw, UsbRequest::LOAD_PATCH, ENTRY_SLOT, 0, &vector, sizeof vector);
}

void UsbRunStartSequence(HwContext& hw)
{
    constexpr uint16_t START = 3, RUNNING = Bit(1);
    const auto state = RunSequence(hw, START);
    if (state == 0) {
        UsbWrite(hw, SEQUENCER_STEP, RUNNING);
        UsbUpdate(hw, SEQUENCER, 0, RUNNING);
    }
    if (state)
        UsbRead(hw, SEQUENCER_STEP);
}

void UsbRunStopSequence(HwContext& hw)
{
    constexpr uint16_t STOP = 15;
    if (RunSequence(hw, STOP).value_or(0) != 0)
        UsbRead(hw, SEQUENCER_STEP);
}
