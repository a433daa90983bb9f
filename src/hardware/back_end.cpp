// What the bus back-ends have in common.
#include "hardware/back_end.h"

#include "kernel/pool.h"
#include "kernel/registry.h"

#include <algorithm>

CommonBuffer HwAllocateCommonBuffer(HwContext& hw, uint32_t length)
{
    if (!hw.dmaAdapter)
        return {PoolAllocate(length), 0, length};
    PHYSICAL_ADDRESS address{};
    auto* memory = static_cast<uint8_t*>(
        hw.dmaAdapter->DmaOperations->AllocateCommonBuffer(hw.dmaAdapter, length, &address, FALSE));
    if (memory)
        std::fill_n(memory, length, 0);
    return {memory, address.LowPart, length};
}

void HwFreeCommonBuffer(HwContext& hw, CommonBuffer& buffer)
{
    if (!hw.dmaAdapter)
        PoolFree(buffer.memory);
    else if (buffer)
        hw.dmaAdapter->DmaOperations->FreeCommonBuffer(hw.dmaAdapter, buffer.length, {.QuadPart = buffer.physical},
                                                       buffer.memory, FALSE);
    buffer = {};
}

bool HwInitSampleDpcs(HwContext& hw)
{
    if (CfgReadNumber(hw.driverKey, "DisableTxRxDpc").value_or(0) != 0)
        hw.txRxDpcDisabled = true;
    hw.sampleDpcsArmed = true;
    return hw.interruptPresent = hw.interruptObject != nullptr;
}

void HwCancelSampleDpcs(HwContext& hw)
{
    hw.interruptPresent = false;
    while (hw.isrActive != 0)
        CpuPause();
    // A start that was refused before any back-end ran has nothing queued.
    if (!hw.sampleDpcsArmed)
        return;
    KeRemoveQueueDpc(&hw.sampleDpc);
    KeRemoveQueueDpc(&hw.txRxDpc);
}

void HwSetRingGeometry(HwContext& hw, uint32_t ringBlocks, uint32_t extraLeadBlocks)
{
    hw.samplesPerBlock = BLOCK_SAMPLES;
    hw.bytesPerSample = sizeof(Sample);
    hw.blockBytes = BLOCK_BYTES;
    hw.ringBlocks = ringBlocks;
    hw.ringBytes = ringBlocks * BLOCK_BYTES;
    hw.hwOptions = Option::EXTRA_LEAD.With(hw.hwOptions & ~Option::BACK_END.Mask(), extraLeadBlocks);
    hw.shortLeadBlocks = DEFAULT_SHORT_LEAD_BLOCKS;
    hw.txLead = HwNormalLead(hw);
    hw.removedLeadBlocks = 0;
}

void HwDelayMs(HwContext& hw, uint32_t ms)
{
    const HwBusyScope busy(hw);
    const InterruptsEnabled enabled;
    PollUntil(ms, [] { return false; });
}

bool HwWakeOnRingWanted(const HwContext& hw)
{
    if (hw.disableWakeOnRing)
        return false;
    if (hw.systemPowerState == PowerSystemSleeping1 || hw.systemPowerState == PowerSystemSleeping3)
        return !(hw.codecFlags & CodecFlag::NO_WAKE_FROM_STANDBY);
    return hw.systemPowerState == PowerSystemHibernate && hw.codecFlags & CodecFlag::WAKE_FROM_HIBERNATION;
}

// The rings are uncached, so the core works on copies.
void Ac97ExchangeBlock(HwContext& hw, uint32_t rxOffset, TxOffset txOffset)
{
    Sample rx[BLOCK_SAMPLES], tx[BLOCK_SAMPLES]{};
    __builtin_memcpy(rx, hw.rxRing + rxOffset, sizeof rx);
    DrvExchangeSampleBlock(hw, rx, tx);
    if (txOffset)
        __builtin_memcpy(hw.txRing + *txOffset, tx, sizeof tx);
}

void Ac97ClearTxBlocks(HwContext& hw, uint32_t firstBlock, uint32_t count)
{
    for (uint32_t block = firstBlock; block != firstBlock + count; ++block)
        std::fill_n(hw.txRing + block % hw.ringBlocks * hw.blockBytes, hw.blockBytes, 0);
}

void Ac97NotifyChip(HwContext& hw, StatusRecord& record)
{
    if (hw.ops.chipHandleMessage)
        hw.ops.chipHandleMessage(hw, record);
}

void HwForwardSetRelays(HwContext& hw, uint32_t value)
{
    if (hw.ops.chipSetRelays)
        hw.ops.chipSetRelays(hw, value);
}

void ChipGoOffHook(HwContext& hw)
{
    if (hw.pulseRelay || hw.offHook)
        return;
    hw.offHook = true;
    hw.ops.chipHookSwitch(hw, OFF_HOOK);
    hw.offHookTick = DrvTickMs();
}

void ChipGoOnHook(HwContext& hw)
{
    if (hw.pulseRelay)
        return;
    hw.ops.chipHookSwitch(hw, ON_HOOK);
    hw.offHook = false;
}
