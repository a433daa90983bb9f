// The rings of transfers that carry the USB modem's samples.
#include "hardware/usb/stream.h"

#include "kernel/pool.h"

#include <algorithm>

namespace {

struct Geometry {
    uint32_t packetsPerTransfer, rxPacketBytes, txPacketBytes;
};
constexpr Geometry BULK = {1, 100, 100}, FULL_SPEED = {6, 24, 24}, HIGH_SPEED = {24, 24, 12};

uint32_t TransferBytes(const UsbPipe& pipe)
{
    return pipe.hw->usb.packetsPerTransfer * pipe.packetBytes;
}

size_t UrbBytes(const UsbDeviceContext& usb)
{
    return usb.bulk ? sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER)
                    : sizeof(_URB_ISOCH_TRANSFER) + usb.packetsPerTransfer * sizeof(USBD_ISO_PACKET_DESCRIPTOR);
}

std::span<USBD_ISO_PACKET_DESCRIPTOR> IsoPackets(const UsbTransfer& transfer)
{
    return {&transfer.urb->UrbIsochronousTransfer.IsoPacket[0], transfer.pipe->hw->usb.packetsPerTransfer};
}

void BuildUrb(const UsbTransfer& transfer)
{
    const UsbPipe& pipe = *transfer.pipe;
    const UsbDeviceContext& usb = pipe.hw->usb;
    const auto describe = [&](auto& request, USHORT function, ULONG flags) {
        __builtin_memset(transfer.urb, 0, UrbBytes(usb));
        request.Hdr.Length = UrbBytes(usb);
        request.Hdr.Function = function;
        request.PipeHandle = pipe.handle;
        request.TransferFlags = flags | (pipe.receives ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT);
        request.TransferBuffer = transfer.packets;
        request.TransferBufferLength = TransferBytes(pipe);
    };
    if (usb.bulk)
        return describe(transfer.urb->UrbBulkOrInterruptTransfer, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER,
                        pipe.receives ? USBD_SHORT_TRANSFER_OK : 0);
    describe(transfer.urb->UrbIsochronousTransfer, URB_FUNCTION_ISOCH_TRANSFER, USBD_START_ISO_TRANSFER_ASAP);
    transfer.urb->UrbIsochronousTransfer.NumberOfPackets = usb.packetsPerTransfer;
    ULONG offset = 0;
    for (USBD_ISO_PACKET_DESCRIPTOR& packet : IsoPackets(transfer)) {
        packet.Offset = std::exchange(offset, offset + pipe.packetBytes);
        packet.Length = pipe.receives ? 0 : pipe.packetBytes;
    }
}

void TakeReceived(HwContext& hw, const UsbTransfer& transfer)
{
    const uint32_t slot = transfer.pipe->packetBytes;
    const auto unpack = [&](uint32_t packet, uint32_t length) {
        return UsbUnpackPacket(hw, {transfer.packets + packet * slot, std::min(length, slot)});
    };
    uint32_t bytes = 0;
    if (hw.usb.bulk)
        bytes = unpack(0, transfer.urb->UrbBulkOrInterruptTransfer.TransferBufferLength);
    else
        for (uint32_t i = 0; const USBD_ISO_PACKET_DESCRIPTOR& packet : IsoPackets(transfer))
            bytes += unpack(i++, packet.Status == USBD_STATUS_SUCCESS ? packet.Length : 0);

    UsbFlow& flow = hw.usb.flow;
    flow.drift += static_cast<int32_t>(BLOCK_BYTES - bytes);
    flow.bytesSinceDpc += bytes;
    if (flow.bytesSinceDpc >= BLOCK_BYTES)
        DrvQueueSampleDpc(hw);
    flow.bytesSinceDpc %= BLOCK_BYTES;
}

/// Answers whether the transfer is to go round again.
bool Account(const UsbTransfer& transfer)
{
    HwContext& hw = *transfer.pipe->hw;
    UsbDeviceContext& usb = hw.usb;
    const SpinLockGuard guard(usb.streamLock);
    if (!usb.streaming)
        ++usb.earlyCompletions;
    else if (transfer.pipe->receives)
        TakeReceived(hw, transfer);
    else
        usb.flow.txPosition =
            (usb.flow.txPosition + (transfer.samples ? transfer.samples * sizeof(Sample) : BLOCK_BYTES)) % hw.ringBytes;
    return usb.streaming;
}

void Submit(UsbTransfer& transfer);

NTSTATUS NTAPI OnTransferDone(DEVICE_OBJECT*, IRP* irp, void* context)
{
    UsbTransfer& transfer = *static_cast<UsbTransfer*>(context);
    if (NT_SUCCESS(irp->IoStatus.Status) && !irp->Cancel && Account(transfer))
        Submit(transfer);
    else
        --transfer.pipe->pending;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void Submit(UsbTransfer& transfer)
{
    BuildUrb(transfer);
    IoReuseIrp(transfer.irp, STATUS_SUCCESS);
    IO_STACK_LOCATION& request = *IoGetNextIrpStackLocation(transfer.irp);
    request.MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    request.Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    request.Parameters.Others.Argument1 = transfer.urb;
    IoSetCompletionRoutine(transfer.irp, OnTransferDone, &transfer, TRUE, TRUE, TRUE);
    IoCallDriver(transfer.pipe->hw->lowerDevice, transfer.irp);
}

bool CreateRing(HwContext& hw, UsbPipe& pipe)
{
    UsbPipeRequest(hw, pipe, URB_FUNCTION_RESET_PIPE);
    std::fill_n(pipe.buffer, USB_TRANSFERS * TransferBytes(pipe), 0);
    for (uint8_t* packets = pipe.buffer; UsbTransfer & transfer : pipe.transfers) {
        transfer = {&pipe, IoAllocateIrp(hw.lowerDevice->StackSize, FALSE),
                    reinterpret_cast<URB*>(PoolAllocate(std::max(UrbBytes(hw.usb), sizeof(URB)))), packets};
        if (!transfer.irp || !transfer.urb)
            return false;
        packets += TransferBytes(pipe);
    }
    return true;
}

// A transfer that was being sent again just as it was cancelled needs a second cancellation.
void DestroyRings(UsbDeviceContext& usb)
{
    {
        const SpinLockGuard guard(usb.streamLock);
        usb.streaming = false;
    }
    for (UsbPipe* pipe : {&usb.rx, &usb.tx}) {
        while (pipe->pending != 0) {
            for (const UsbTransfer& transfer : pipe->transfers)
                IoCancelIrp(transfer.irp);
            if (pipe->pending != 0)
                DrvSleepMs(1);
        }
        for (UsbTransfer& transfer : pipe->transfers) {
            if (transfer.irp)
                IoFreeIrp(std::exchange(transfer.irp, nullptr));
            PoolFree(transfer.urb);
        }
    }
}

/// The two rings keep step only if all their transfers are under way before the first one ends.
bool Launch(UsbDeviceContext& usb)
{
    usb.earlyCompletions = 0;
    for (int i = 0; i < USB_TRANSFERS; ++i) {
        for (UsbPipe* pipe : {&usb.rx, &usb.tx}) {
            ++pipe->pending;
            Submit(pipe->transfers[i]);
        }
    }
    const SpinLockGuard guard(usb.streamLock);
    return usb.streaming = usb.earlyCompletions == 0;
}

enum class Start { RUNNING, OUT_OF_STEP, FAILED };

Start StartRings(HwContext& hw, int attempts)
{
    UsbDeviceContext& usb = hw.usb;
    while (attempts-- > 0) {
        const bool created = CreateRing(hw, usb.rx) && CreateRing(hw, usb.tx);
        if (created && Launch(usb))
            return Start::RUNNING;
        DestroyRings(usb);
        if (!created)
            return Start::FAILED;
    }
    return Start::OUT_OF_STEP;
}

void StartIsochronous(HwContext& hw)
{
    constexpr uint16_t THIRD_OF_A_FRAME = 10922;
    struct {
        uint16_t samplesPerPacket, fraction, packetBytes, phase;
    } setup{static_cast<uint16_t>(BLOCK_SAMPLES / hw.usb.packetsPerTransfer), 0,
            static_cast<uint16_t>(hw.usb.rx.packetBytes), hw.usb.highSpeed ? THIRD_OF_A_FRAME : uint16_t{0}};
    UsbVendorRequest(hw, UsbRequest::START_ISOCHRONOUS, 1, sizeof setup, &setup, sizeof setup);
}

} // namespace

bool UsbAllocatePackets(HwContext& hw)
{
    UsbDeviceContext& usb = hw.usb;
    UsbFreePackets(hw);
    const Geometry& geometry = usb.bulk ? BULK : usb.highSpeed ? HIGH_SPEED : FULL_SPEED;
    usb.packetsPerTransfer = geometry.packetsPerTransfer;
    for (UsbPipe* pipe : {&usb.rx, &usb.tx}) {
        pipe->hw = &hw;
        pipe->receives = pipe == &usb.rx;
        pipe->packetBytes = pipe->receives ? geometry.rxPacketBytes : geometry.txPacketBytes;
        pipe->buffer = PoolAllocate(USB_TRANSFERS * TransferBytes(*pipe));
    }
    return usb.rx.buffer && usb.tx.buffer;
}

void UsbFreePackets(HwContext& hw)
{
    DestroyRings(hw.usb);
    PoolFree(hw.usb.rx.buffer);
    PoolFree(hw.usb.tx.buffer);
}

bool UsbStartStreaming(HwContext& hw)
{
    constexpr int ATTEMPTS = 25, BULK_FALLBACK_ATTEMPTS = 10;
    UsbDeviceContext& usb = hw.usb;
    DestroyRings(usb);
    Zero(usb.flow);
    hw.rxIndex = 0;
    UsbForgetFailures(hw);
    if (!usb.rx.buffer || !usb.tx.buffer || !UsbRead(hw, UsbRegister::SEQUENCER) || !UsbCheckPatches(hw))
        return false;
    UsbRunStartSequence(hw);
    if (!usb.bulk)
        StartIsochronous(hw);
    Start result = StartRings(hw, ATTEMPTS);
    if (result == Start::OUT_OF_STEP && !usb.bulk && UsbSelectBulk(hw) && UsbCheckPatches(hw))
        result = StartRings(hw, BULK_FALLBACK_ATTEMPTS);
    if (result == Start::RUNNING && usb.bulk)
        return UsbSendCommand(hw, UsbCommand::FLUSH_BULK) && UsbSendCommand(hw, UsbCommand::START_BULK);
    return result == Start::RUNNING;
}

void UsbStopStreaming(HwContext& hw)
{
    DestroyRings(hw.usb);
    if (hw.usb.bulk)
        UsbSendCommand(hw, UsbCommand::STOP_BULK);
    else
        UsbVendorRequest(hw, UsbRequest::STOP_ISOCHRONOUS, 0, 0);
    if (UsbRead(hw, UsbRegister::SEQUENCER))
        UsbRunStopSequence(hw);
}
