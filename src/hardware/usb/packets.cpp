// The packets of the USB sample stream, and the drift between the device's clock and the bus's.
#include "hardware/usb/stream.h"

#include <algorithm>

namespace {

/// By so many samples a transfer is shortened or lengthened.
constexpr int DRIFT_STEP = 2;
constexpr int LONGEST_GAP_SAMPLES = 599;

UsbPacketHeader& PacketOf(const UsbDeviceContext& usb, const UsbTransfer& transfer, uint32_t packet)
{
    return *reinterpret_cast<UsbPacketHeader*>(transfer.packets + packet * usb.tx.packetBytes);
}

Sample* SamplesOf(UsbPacketHeader& packet)
{
    return reinterpret_cast<Sample*>(&packet + 1);
}

int32_t ExcessBytes(int samples)
{
    return (samples - BLOCK_SAMPLES) * static_cast<int>(sizeof(Sample));
}

// A bulk packet has no room for more than a block.
int NextTransferSamples(const UsbDeviceContext& usb)
{
    if (usb.flow.drift > 0)
        return BLOCK_SAMPLES - DRIFT_STEP;
    return usb.flow.drift < 0 && !usb.bulk ? BLOCK_SAMPLES + DRIFT_STEP : BLOCK_SAMPLES;
}

/// The last packet takes the difference; where that would empty it, the last two share it.
int PacketSamples(int transferSamples, int packets, int packet)
{
    const int usual = BLOCK_SAMPLES / packets, excess = transferSamples - BLOCK_SAMPLES;
    const int sharing = usual + excess > 0 ? 1 : 2;
    return packet < packets - sharing ? usual : usual + excess / sharing;
}

void PackTransfer(UsbDeviceContext& usb, int samples)
{
    UsbPacker& packer = usb.flow.packer;
    UsbTransfer& transfer = usb.tx.transfers[packer.nextTransfer++ % USB_TRANSFERS];
    const Sample* next = packer.staging.data();
    for (uint32_t i = 0; i < usb.packetsPerTransfer; ++i) {
        UsbPacketHeader& packet = PacketOf(usb, transfer, i);
        packet = {static_cast<uint16_t>(PacketSamples(samples, usb.packetsPerTransfer, i)), 0};
        std::copy_n(next, packet.count, SamplesOf(packet));
        next += packet.count;
    }
    transfer.samples = samples;
    usb.flow.drift += ExcessBytes(samples);
    packer.staged -= samples;
    std::copy(next, next + packer.staged, packer.staging.data());
}

/// Takes the latest samples back, out of the transfers if need be. False when there are not so many.
bool Retract(UsbDeviceContext& usb, int samples)
{
    UsbPacker& packer = usb.flow.packer;
    while (packer.staged < samples) {
        const UsbTransfer& transfer = usb.tx.transfers[--packer.nextTransfer % USB_TRANSFERS];
        if (transfer.samples == 0)
            return false;
        samples -= std::exchange(packer.staged, transfer.samples);
        Sample* next = packer.staging.data();
        for (uint32_t i = 0; i < usb.packetsPerTransfer; ++i)
            next = std::copy_n(SamplesOf(PacketOf(usb, transfer, i)), PacketOf(usb, transfer, i).count, next);
        usb.flow.drift -= ExcessBytes(transfer.samples);
    }
    packer.staged -= samples;
    return true;
}

/// Makes the staged samples end where the block begins, after the transmit lead has changed. False if it cannot.
bool Bridge(UsbDeviceContext& usb, uint32_t block)
{
    UsbPacker& packer = usb.flow.packer;
    const int forward = (block - packer.nextBlock) % USB_TRANSFERS * BLOCK_SAMPLES;
    if (packer.staged + forward + BLOCK_SAMPLES <= Count(packer.staging)) {
        std::fill_n(packer.staging.data() + packer.staged, forward, 0);
        packer.staged += forward;
        return true;
    }
    const int backward = USB_TRANSFERS * BLOCK_SAMPLES - forward;
    return backward <= LONGEST_GAP_SAMPLES && Retract(usb, backward);
}

void NoteStatus(UsbDeviceContext& usb, uint16_t status)
{
    const uint32_t last = usb.statusBytes.size() - 1, index = status >> 8;
    usb.lastStatusWord = status;
    if (index < last)
        usb.statusBytes[index == 0 ? last : index] = static_cast<uint8_t>(status);
}

} // namespace

void UsbPackTransmitBlock(HwContext& hw, uint32_t txOffset)
{
    UsbDeviceContext& usb = hw.usb;
    UsbPacker& packer = usb.flow.packer;
    const SpinLockGuard guard(usb.streamLock);
    if (!usb.streaming)
        return;
    const uint32_t block = txOffset / BLOCK_BYTES;
    if (!std::exchange(packer.active, true) || !Bridge(usb, block)) {
        packer.nextTransfer = block;
        packer.staged = 0;
    }
    packer.nextBlock = block + 1;
    __builtin_memcpy(packer.staging.data() + packer.staged, hw.txRing + txOffset, BLOCK_BYTES);
    packer.staged += BLOCK_SAMPLES;
    while (packer.staged >= NextTransferSamples(usb))
        PackTransfer(usb, NextTransferSamples(usb));
}

// The mark of an empty packet, 0xAA55, is more than any packet holds.
uint32_t UsbUnpackPacket(HwContext& hw, ConstBytes packet)
{
    if (packet.size() < sizeof(UsbPacketHeader))
        return 0;
    const auto& header = *reinterpret_cast<const UsbPacketHeader*>(packet.data());
    NoteStatus(hw.usb, header.status);
    const ConstBytes samples = packet.subspan(sizeof header);
    const uint32_t bytes = header.count * sizeof(Sample);
    if (bytes > samples.size())
        return 0;
    uint32_t& position = hw.usb.flow.rxPosition;
    const uint32_t beforeEnd = std::min(bytes, hw.ringBytes - position);
    std::ranges::copy(samples.first(beforeEnd), hw.rxRing + position);
    std::ranges::copy(samples.subspan(beforeEnd, bytes - beforeEnd), hw.rxRing);
    position = (position + bytes) % hw.ringBytes;
    return bytes;
}
