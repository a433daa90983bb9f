// The rings of the PCI chips.
#include "hardware/chips/ring_dma.h"

#include <algorithm>

namespace {

uint32_t ChipRingBytes(const HwContext& hw)
{
    return hw.ringBytes / FOLDS;
}

/// Calls `piece(offsetInPage, offsetInRun, length)` for the one or two pieces of a run of at most a page.
template <typename Piece>
void ForEachPiece(const HwContext& hw, uint32_t serviceOffset, uint32_t length, Piece piece)
{
    const uint32_t start = serviceOffset % ChipRingBytes(hw);
    const uint32_t beforeEnd = std::min(length, ChipRingBytes(hw) - start);
    piece(start, 0, beforeEnd);
    piece(0, beforeEnd, length - beforeEnd);
}

} // namespace

bool ChipPrepareRings(HwContext& hw, uint32_t ringBlocks)
{
    hw.offHook = false;
    HwSetRingGeometry(hw, ringBlocks, BUS_EXTRA_LEAD_BLOCKS);
    if (!hw.dmaBuffer && !(hw.dmaBuffer = HwAllocateCommonBuffer(hw, 2 * DMA_PAGE_BYTES)))
        return false;
    hw.rxRing = hw.dmaBuffer.memory;
    hw.txRing = hw.rxRing + DMA_PAGE_BYTES;
    hw.rxRingPhysical = hw.dmaBuffer.physical;
    hw.txRingPhysical = hw.rxRingPhysical + DMA_PAGE_BYTES;
    return HwInitSampleDpcs(hw);
}

uint32_t ChipUnfoldPosition(const HwContext& hw, uint32_t previous, uint32_t busAddress)
{
    return (previous + (busAddress - previous) % ChipRingBytes(hw)) % hw.ringBytes;
}

void ChipExchangeFoldedBlock(HwContext& hw, uint32_t rxOffset, TxOffset txOffset)
{
    Sample rx[BLOCK_SAMPLES], tx[BLOCK_SAMPLES]{};
    ForEachPiece(hw, rxOffset, BLOCK_BYTES, [&](uint32_t inPage, uint32_t inBlock, uint32_t length) {
        std::copy_n(hw.rxRing + inPage, length, reinterpret_cast<uint8_t*>(rx) + inBlock);
    });
    DrvExchangeSampleBlock(hw, rx, tx);
    if (txOffset)
        ForEachPiece(hw, *txOffset, BLOCK_BYTES, [&](uint32_t inPage, uint32_t inBlock, uint32_t length) {
            std::copy_n(reinterpret_cast<uint8_t*>(tx) + inBlock, length, hw.txRing + inPage);
        });
}

void ChipClearFoldedBlocks(HwContext& hw, uint32_t firstBlock, uint32_t count)
{
    ForEachPiece(hw, firstBlock * BLOCK_BYTES, std::min(count * BLOCK_BYTES, ChipRingBytes(hw)),
                 [&](uint32_t inPage, uint32_t, uint32_t length) { std::fill_n(hw.txRing + inPage, length, 0); });
}
