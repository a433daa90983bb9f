// What the bus back-ends have in common: buffers, ring geometry, waits, and the operations that most of them share.
#pragma once

#include "hardware/shell_services.h"
#include "kernel/processor.h"
#include "kernel/sync.h"

/// Zero-filled; empty when there is no memory. Passive level.
CommonBuffer HwAllocateCommonBuffer(HwContext& hw, uint32_t length);
/// Frees the buffer, if there is one, and forgets it.
void HwFreeCommonBuffer(HwContext& hw, CommonBuffer& buffer);

/// Lets the interrupt routine queue the sample DPC. False when no interrupt is connected.
bool HwInitSampleDpcs(HwContext& hw);
/// The reverse. On return the interrupt routine no longer touches the hardware.
void HwCancelSampleDpcs(HwContext& hw);

constexpr uint32_t DEFAULT_RING_BLOCKS = 32;
constexpr uint8_t DEFAULT_SHORT_LEAD_BLOCKS = 3;
/// The extra lead of all but the AC'97 and Vandry back-ends.
constexpr uint32_t BUS_EXTRA_LEAD_BLOCKS = 4;

/// Rings of 48-sample blocks, with the normal lead.
void HwSetRingGeometry(HwContext& hw, uint32_t ringBlocks, uint32_t extraLeadBlocks);

inline uint32_t HwShortLead(const HwContext& hw)
{
    return hw.shortLeadBlocks * hw.blockBytes;
}

inline uint32_t HwNormalLead(const HwContext& hw)
{
    return HwShortLead(hw) + Option::EXTRA_LEAD.Of(hw.hwOptions) * hw.blockBytes;
}

/// The bytes from one ring position forward to another.
inline uint32_t HwRingDistance(const HwContext& hw, uint32_t from, uint32_t to)
{
    return (to + hw.ringBytes - from) % hw.ringBytes;
}

/// Marks a hardware sequence as running for a scope.
class HwBusyScope {
public:
    explicit HwBusyScope(HwContext& context) : hw(context) { ++hw.hwBusy; }
    ~HwBusyScope() { --hw.hwBusy; }
    HwBusyScope(const HwBusyScope&) = delete;

private:
    HwContext& hw;
};

/// Disables interrupts for a sequence of register accesses that the device's interrupt routine must not see half done,
/// and keeps that routine out of it on the other processors too.
class HwInterruptsHeld {
public:
    explicit HwInterruptsHeld(HwContext& hw) : guard(hw.interruptLock) {}
    HwInterruptsHeld(const HwInterruptsHeld&) = delete;

private:
    InterruptsDisabled disabled;
    InterruptLock::Guard guard;
};

/// Spins with interrupts enabled. Any level.
void HwDelayMs(HwContext& hw, uint32_t ms);

/// Whether the line side is to watch for rings in the system state being entered.
bool HwWakeOnRingWanted(const HwContext& hw);

// For plain rings of 16-bit samples.
void Ac97ExchangeBlock(HwContext& hw, uint32_t rxOffset, TxOffset txOffset);
void Ac97ClearTxBlocks(HwContext& hw, uint32_t firstBlock, uint32_t count);

// These pass on to the chip set.
void Ac97NotifyChip(HwContext& hw, StatusRecord& record);
void HwForwardSetRelays(HwContext& hw, uint32_t value);
/// Both leave the hook alone during pulse dialling.
void ChipGoOffHook(HwContext& hw);
void ChipGoOnHook(HwContext& hw);
