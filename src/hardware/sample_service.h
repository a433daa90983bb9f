// The service of the sample rings that every back-end shares, and the watchdog over it.
#pragma once

#include "hardware/context.h"

/// An answer of HwOps::offHookPoll.
constexpr int32_t NO_LOOP_CURRENT_READING = -1;

/// HwContext::shortLeadConditions. When both hold, the call keeps the short lead.
constexpr uint32_t SHORT_LEAD_PCM = Bit(0);
constexpr uint32_t SHORT_LEAD_SMALL_WINDOW = Bit(1);
constexpr uint32_t SHORT_LEAD_WANTED = SHORT_LEAD_PCM | SHORT_LEAD_SMALL_WINDOW;

/// Exchanges one block with the core, if one is waiting, and answers whether it did. Under the core lock.
bool HwServiceSampleBlocks(HwContext& hw);

/// Re-initialises a chip that has powered itself down, if an application has written since.
void HwWakeChipOnRequest(HwContext& hw);

/// HwWakeChipOnRequest; then, after a second without samples, stops the engines or restarts the stopped ones.
void HwWatchdog(HwContext& hw, int32_t msSinceService);
