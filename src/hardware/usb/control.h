// Requests to the USB modem's control endpoint. All of them wait, and so fail above passive level.
#pragma once

#include "hardware/register_bank.h"

constexpr uint16_t USB_NO_CHIP_ID = 0xFFFF;

/// Clears the block and makes it a request of the kind of `request`, which is one of its members.
template <typename Request>
Request& NewRequest(URB& urb, Request& request, USHORT function)
{
    Zero(urb);
    request.Hdr.Length = sizeof request;
    request.Hdr.Function = function;
    return request;
}

NTSTATUS UsbSubmitUrb(HwContext& hw, URB& urb);
void UsbPipeRequest(HwContext& hw, const UsbPipe& pipe, USHORT function);

enum class UsbRequest : uint8_t {
    READ_CHIP_ID = 1,
    READ_MEMORY = 2,
    WRITE_MEMORY = 3,
    LOAD_PATCH = 9,
    READ_CODEC = 10,
    WRITE_CODEC = 11,
    START_ISOCHRONOUS = 12,
    STOP_ISOCHRONOUS = 13,
    COMMAND = 16,
    PATCHED_SEQUENCE = 17,
    SEQUENCE = 18,
};

/// After two failures in a row nothing more is sent until UsbForgetFailures.
bool UsbVendorRequest(HwContext& hw, UsbRequest request, uint16_t index, uint16_t value, void* data = nullptr,
                      uint32_t length = 0);

enum class UsbCommand : uint16_t { START_BULK = 1, STOP_BULK, REPORT_STATUS_BYTE, FLUSH_BULK, FIRST_DEVICE_STATE };

/// False when the command did not reach the device.
inline bool UsbSendCommand(HwContext& hw, UsbCommand command, uint16_t value = 0)
{
    return UsbVendorRequest(hw, UsbRequest::COMMAND, Raw(command), value);
}

/// A register or a word of the device's memory.
struct UsbAddress {
    uint16_t page, offset;
};

namespace UsbRegister {
constexpr UsbAddress SEQUENCER{0xCD00, 0x08}, SEQUENCER_STEP{0xCD00, 0x0C}, WAKE_CONTROL{0xCD00, 0x14};
constexpr UsbAddress CLOCKS{0xCD00, 0x30}, CLOCK_SOURCE{0xCD00, 0x34}, BARRIER{0xCD00, 0x3C},
    STREAM_SETUP{0xCD00, 0x44};
constexpr UsbAddress GPIO_DIRECTION{0x3000, 0x00}, GPIO_STATUS{0x3000, 0x04}, CONTROL{0x3000, 0x08};

/// In CLOCKS.
constexpr uint16_t CODEC_CLOCK_OFF = Bit(2), SUSPEND_CLOCK = Bit(3);
/// In CONTROL.
constexpr uint16_t RUN_BITS = 0x0C, OFF_HOOK_BIT = Bit(4);
} // namespace UsbRegister

std::optional<uint16_t> UsbRead(HwContext& hw, UsbAddress address);
void UsbWrite(HwContext& hw, UsbAddress address, uint16_t value);
/// False, and nothing written, when the read fails.
bool UsbUpdate(HwContext& hw, UsbAddress address, uint16_t clear, uint16_t set);

/// The codec's registers, as far as more than one file knows them.
namespace UsbCodec {
enum : uint16_t {
    PAGE = 72,
    LEVEL = 140,
    CLOCK = 164,
    RATE = 176,
    ANALOGUE_SETUP = 180,
    HOOK = 192,
    RING_CONTROL = 224
};
}

/// 0 when the request fails.
uint16_t UsbReadCodec(HwContext& hw, uint32_t number);
void UsbWriteCodec(HwContext& hw, uint32_t number, uint16_t value);

/// Turns the named clock gates off and selects the clock; false when the device does not answer.
bool UsbStartClocks(HwContext& hw, uint16_t gates);
/// What the device forgets in a suspend; ends with the run bits.
void UsbRewriteRegisters(HwContext& hw);

enum class UsbStreamMode { IDLE = 1, ACTIVE, WATCHING };
void UsbProgramStreamMode(HwContext& hw, UsbStreamMode mode);

/// Loads the patches of the present transfer mode, unless the device has them. False when an image is missing.
bool UsbCheckPatches(HwContext& hw);
void UsbRunStartSequence(HwContext& hw);
void UsbRunStopSequence(HwContext& hw);
