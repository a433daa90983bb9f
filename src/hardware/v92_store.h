// What V.92 has learnt about the lines to the numbers last dialled, kept for quick connect.
#pragma once

#include "controller/settings/stored_line_data.h"

/// The packed number that was dialled.
using V92LineKey = std::array<uint32_t, 4>;

struct V92Slot {
    std::array<uint32_t, 1316> record; ///< packed by the controller
    uint32_t index;
    uint32_t rank; ///< 1 for the most recently used, 0 when empty
    V92LineKey key;
};
static_assert(sizeof(V92Slot) == 5288);

/// The store takes this much for each slot, although the slots follow one another without a gap.
constexpr size_t V92_STORE_BYTES_PER_SLOT = 5300;

struct V92Slots {
    /// Empty if there was no memory for it.
    std::span<V92Slot> slots;
    bool changed;

    Bytes Image() const { return {reinterpret_cast<uint8_t*>(slots.data()), slots.size() * V92_STORE_BYTES_PER_SLOT}; }
};

/// What Trace::V92_SUMMARY points at.
struct V92CallSummary {
    V92LineKey key;
    uint32_t slot;
    V92Summary summary;
};

/// Acts on the records that concern the store. Under the core lock.
void HwHandleV92Status(V92Slots& store, const StatusRecord& record);
