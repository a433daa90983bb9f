// What the hardware gives back: the USB modem's transfers ended with any status, length, packet count and contents
// that a faulty device could give, and firmware images of any contents, some of them missing, on the boards that load
// them. The driver must neither stop the machine nor leave anything behind.
#include "hardware/firmware.h"
#include "sim/kernel/usb_device.h"
#include "sim/line/exchange.h"
#include "sim/pc/com_port.h"
#include "sim/pc/pc.h"
#include "tests/fuzz/harness/input.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* BOARDS[] = {"usb-brisell", "usb-plain", "tolmere", "grenmoor", "si3034", "tolwick", "grenlet"};
constexpr const char* COMMANDS[] = {"AT", "ATX0DT1;", "ATH", "AT+FCLASS=8;+VLS=1", "ATI3"};
constexpr NTSTATUS FAILURES[] = {STATUS_UNSUCCESSFUL, STATUS_DEVICE_NOT_READY, STATUS_CANCELLED,
                                 STATUS_INVALID_PARAMETER, STATUS_DEVICE_NOT_CONNECTED};
constexpr USBD_STATUS USB_FAILURES[] = {USBD_STATUS(0xC000'0004), USBD_STATUS(0xC000'0011), USBD_STATUS_DEVICE_GONE,
                                        USBD_STATUS_CANCELED};

std::vector<std::vector<uint16_t>> contents;
std::vector<FirmwareImage> images;

void MakeFirmware(Input& input)
{
    contents.clear();
    contents.reserve(Count(FIRMWARE_SLOTS));
    images.clear();
    for (const FirmwareSlot& slot : FIRMWARE_SLOTS) {
        if (input.Below(16) == 0)
            continue;
        std::vector<uint16_t>& words = contents.emplace_back(slot.words);
        const uint16_t start = input.Next<uint16_t>(), step = input.Below(4) ? 1 : input.Next<uint16_t>();
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint16_t>(start + step * i);
        images.push_back({slot, words.data()});
    }
}

void Fill(Input& input, uint8_t* bytes, size_t length)
{
    const ConstBytes given = input.Take(length);
    std::ranges::copy(given, bytes);
}

/// Changes how a transfer has ended, within what a bus driver lets a device do: never longer than it was asked for, and
/// only what comes from the device.
void Spoil(Input& input, URB& urb, NTSTATUS& status)
{
    if (input.Empty() || input.Below(4))
        return;
    switch (urb.UrbHeader.Function) {
    case URB_FUNCTION_ISOCH_TRANSFER: {
        auto& transfer = urb.UrbIsochronousTransfer;
        const bool in = transfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
        const ULONG packetBytes =
            transfer.NumberOfPackets ? transfer.TransferBufferLength / transfer.NumberOfPackets : 0;
        for (ULONG i = 0; i < transfer.NumberOfPackets; ++i) {
            USBD_ISO_PACKET_DESCRIPTOR& packet = (&transfer.IsoPacket[0])[i];
            switch (input.Below(4)) {
            case 0: packet.Length = input.Below(int(packetBytes) + 1); break;
            case 1: packet.Status = input.OneOf(USB_FAILURES); break;
            case 2:
                if (in)
                    Fill(input, static_cast<uint8_t*>(transfer.TransferBuffer) + packet.Offset, packet.Length);
                break;
            default: break;
            }
        }
        if (input.Below(4) == 0)
            transfer.ErrorCount = input.Below(int(transfer.NumberOfPackets) + 1);
        break;
    }
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
    case URB_FUNCTION_VENDOR_DEVICE: {
        auto& transfer = urb.UrbBulkOrInterruptTransfer;
        ULONG& length = urb.UrbHeader.Function == URB_FUNCTION_VENDOR_DEVICE
                            ? urb.UrbControlVendorClassRequest.TransferBufferLength
                            : transfer.TransferBufferLength;
        const bool vendor = urb.UrbHeader.Function == URB_FUNCTION_VENDOR_DEVICE;
        const ULONG flags = vendor ? urb.UrbControlVendorClassRequest.TransferFlags : transfer.TransferFlags;
        void* buffer = !(flags & USBD_TRANSFER_DIRECTION_IN) ? nullptr
                       : vendor                              ? urb.UrbControlVendorClassRequest.TransferBuffer
                                                             : transfer.TransferBuffer;
        if (input.Below(2))
            length = input.Below(int(std::min<ULONG>(length, 4096)) + 1);
        if (buffer && input.Below(2))
            Fill(input, static_cast<uint8_t*>(buffer), length);
        break;
    }
    default: break;
    }
    if (input.Below(8) == 0) {
        status = input.OneOf(FAILURES);
        urb.UrbHeader.Status = input.OneOf(USB_FAILURES);
    }
}

} // namespace

std::span<const FirmwareImage> LinkedFirmware()
{
    return images;
}

void Fuzz(Input& input)
{
    MakeFirmware(input);
    sim::Exchange exchange;
    sim::Pc pc;
    sim::Modem& modem = pc.Install(exchange.AddSubscriber("101"), input.OneOf(BOARDS));
    if (auto* usb = dynamic_cast<sim::UsbDevice*>(modem.device.get()))
        usb->spoil = [&](URB& urb, NTSTATUS& status) { Spoil(input, urb, status); };
    if (NT_SUCCESS(pc.Start(modem))) {
        sim::ComPort port;
        for (int step = 0; step < 8 && !input.Empty(); ++step) {
            if (port.file.IsOpen() || NT_SUCCESS(port.Open(modem.portName)))
                port.Command(input.OneOf(COMMANDS));
            if (input.Below(4) == 0)
                port.Close();
            pc.Run(input.Next() * 10ms);
        }
    }
    const std::vector<std::string> leaks = pc.ShutDown();
    Require(leaks.empty());
}
