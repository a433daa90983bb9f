// The common buffer of the PCI chips: a page for the receive ring, and one for the transmit ring.
#pragma once

#include "hardware/back_end.h"

constexpr uint32_t DMA_PAGE_BYTES = 4096;

/// A page does not hold a whole number of blocks. Where a chip's ring is the whole page, the sample service works in
/// a ring of three pages, which does, and these routines fold its offsets into the page. The same
/// goes for a ring of half a page, with half as many blocks.
constexpr uint32_t FOLDS = 3;
constexpr uint32_t FOLDED_RING_BLOCKS = FOLDS * DMA_PAGE_BYTES / BLOCK_BYTES;

/// Sets the geometry, allocates the buffer unless there is one, and lets the interrupt in. False if one of them fails.
bool ChipPrepareRings(HwContext& hw, uint32_t ringBlocks);

/// The service position that follows `previous`, for a chip that has reached `busAddress`.
uint32_t ChipUnfoldPosition(const HwContext& hw, uint32_t previous, uint32_t busAddress);
void ChipExchangeFoldedBlock(HwContext& hw, uint32_t rxOffset, TxOffset txOffset);
void ChipClearFoldedBlocks(HwContext& hw, uint32_t firstBlock, uint32_t count);
