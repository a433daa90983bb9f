// The samples' way over USB: 32 transfers in flight each way, filling and draining the same rings as DMA would.
#pragma once

#include "hardware/usb/control.h"

/// Settles the transfers' geometry by the mode and the speed, and allocates their buffers.
bool UsbAllocatePackets(HwContext& hw);
/// Waits for the transfers first.
void UsbFreePackets(HwContext& hw);

/// Leaves isochronous transfers for good.
bool UsbSelectBulk(HwContext& hw);

bool UsbStartStreaming(HwContext& hw);
void UsbStopStreaming(HwContext& hw);

/// Every packet, in both directions, begins so; the samples follow.
struct UsbPacketHeader {
    uint16_t count, status;
};

/// Puts a block of the transmit ring into the transfers, stretched or shrunk to follow the device's clock.
void UsbPackTransmitBlock(HwContext& hw, uint32_t txOffset);
/// Adds a received packet of `packet.size()` bytes to the receive ring and returns the bytes of its samples.
uint32_t UsbUnpackPacket(HwContext& hw, ConstBytes packet);
