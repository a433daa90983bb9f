// Operations on sample rings that back-ends of different buses share.
#include "hardware/rings.h"

#include "hardware/status_handler.h"

#include <algorithm>

uint32_t HwRingGap(const HwContext& hw, uint32_t first, uint32_t second)
{
    const uint32_t forward = HwRingDistance(hw, first % hw.ringBytes, second % hw.ringBytes);
    return std::min(forward, hw.ringBytes - forward);
}

RingPositions HwSamplePositions(HwContext& hw)
{
    const InterruptsDisabled disabled;
    const uint32_t rx = hw.ops.getRxDmaPosition(hw);
    const uint32_t tx = hw.ops.getTxDmaPosition(hw);
    return {rx, tx, HwRingGap(hw, rx, tx)};
}

void HwRestartDma(HwContext& hw)
{
    hw.ops.stopDma(hw);
    hw.ops.startDma(hw);
}

// A device that has gone reads as all ones, which is no position: the ring starts again at its beginning.
void HwRejoinRing(HwContext& hw)
{
    const uint32_t position = hw.ops.getRxDmaPosition(hw);
    hw.rxIndex = position < hw.ringBytes ? position / hw.blockBytes * hw.blockBytes : 0;
}

bool HwRestartIfApart(HwContext& hw, uint32_t toleranceBytes)
{
    if (hw.pulseRelay)
        return false;
    const RingPositions at = HwSamplePositions(hw);
    if (at.gap <= toleranceBytes)
        return false;
    HwReportCodecStatus(hw, CodecEvent::DMA_DESYNCHRONISED, at.rx, at.tx);
    HwRestartDma(hw);
    return true;
}

uint32_t HwElapsedOnRing(HwContext& hw, uint32_t mark)
{
    constexpr uint32_t SAMPLE_US = 1'000'000 / CODEC_RATE_HZ;
    return HwRingDistance(hw, mark, hw.ops.markPosition(hw)) / hw.bytesPerSample * SAMPLE_US;
}

void VandryClearTxBlocks(HwContext& hw, uint32_t firstBlock, uint32_t count)
{
    for (uint32_t block = firstBlock; block != firstBlock + count; ++block)
        std::fill_n(hw.txRing + block % hw.ringBlocks * SLOT_BLOCK_BYTES, SLOT_BLOCK_BYTES, 0);
}

bool HwAllocateRings(HwContext& hw, const RingLayout& layout, uint32_t extraLeadBlocks)
{
    HwSetRingGeometry(hw, layout.blocks, extraLeadBlocks);
    hw.dmaBuffer = HwAllocateCommonBuffer(hw, layout.bufferBytes);
    if (!hw.dmaBuffer)
        return false;
    hw.rxRing = hw.dmaBuffer.memory + layout.rxRing;
    hw.txRing = hw.dmaBuffer.memory + layout.txRing;
    hw.rxRingPhysical = hw.dmaBuffer.physical + layout.rxRing;
    hw.txRingPhysical = hw.dmaBuffer.physical + layout.txRing;
    return true;
}

void HwFreeRings(HwContext& hw)
{
    HwCancelSampleDpcs(hw);
    HwFreeCommonBuffer(hw, hw.dmaBuffer);
    hw.rxRing = hw.txRing = nullptr;
}

void Ac97GoOffHook(HwContext& hw)
{
    if (hw.offHook)
        return;
    hw.ops.chipHookSwitch(hw, OFF_HOOK);
    hw.offHook = true;
    hw.offHookTick = DrvTickMs();
}
