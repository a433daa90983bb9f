// Operations on sample rings that back-ends of different buses share.
#pragma once

#include "hardware/back_end.h"

/// The bytes between two ring positions, the shorter way round.
uint32_t HwRingGap(const HwContext& hw, uint32_t first, uint32_t second);

struct RingPositions {
    uint32_t rx, tx, gap;
};

/// Both engines' positions at one instant.
RingPositions HwSamplePositions(HwContext& hw);

void HwRestartDma(HwContext& hw);
/// Drops the blocks that have not been serviced, where the rings run on through pulse dialling.
void HwRejoinRing(HwContext& hw);

/// Reports engines that are more than `toleranceBytes` apart and restarts them; answers whether it did.
bool HwRestartIfApart(HwContext& hw, uint32_t toleranceBytes);

/// HwOps::elapsedSinceMark where the mark is a ring position.
uint32_t HwElapsedOnRing(HwContext& hw, uint32_t mark);

/// For rings that hold each sample in a 32-bit slot, `SHIFT` bits up.
template <int SHIFT>
void HwExchangeSlotBlock(HwContext& hw, uint32_t rxOffset, TxOffset txOffset)
{
    Sample rx[BLOCK_SAMPLES], tx[BLOCK_SAMPLES]{};
    const uint32_t* received = reinterpret_cast<uint32_t*>(hw.rxRing) + rxOffset / sizeof(Sample);
    for (Sample& sample : rx)
        sample = static_cast<Sample>(*received++ >> SHIFT);
    DrvExchangeSampleBlock(hw, rx, tx);
    if (!txOffset)
        return;
    uint32_t* slot = reinterpret_cast<uint32_t*>(hw.txRing) + *txOffset / sizeof(Sample);
    for (const Sample sample : tx)
        *slot++ = uint32_t{static_cast<uint16_t>(sample)} << SHIFT;
}

constexpr uint32_t SLOT_BLOCK_BYTES = BLOCK_SAMPLES * sizeof(uint32_t);

/// HwOps::clearTxBlocks for such rings.
void VandryClearTxBlocks(HwContext& hw, uint32_t firstBlock, uint32_t count);

/// Where the rings lie in a back-end's common buffer.
struct RingLayout {
    uint32_t bufferBytes, rxRing, txRing, blocks;
};

/// Sets the geometry and allocates the buffer; false when there is no memory.
bool HwAllocateRings(HwContext& hw, const RingLayout& layout, uint32_t extraLeadBlocks);
/// Cancels the sample DPCs first.
void HwFreeRings(HwContext& hw);

/// Unlike ChipGoOffHook this closes the loop during pulse dialling too: the host makes the edges.
void Ac97GoOffHook(HwContext& hw);
