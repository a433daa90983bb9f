// The store of V.92 line data, in most-recently-used order.
#include "hardware/v92_store.h"

#include "controller/core/entry_points.h"
#include "hardware/shell_services.h"

#include <algorithm>

namespace {

// A record's declared size runs past the slot, though never past the store; what is packed into it fits the slot.
static_assert(sizeof(StoredV92Record) == V92_STORE_BYTES_PER_SLOT);
static_assert(offsetof(StoredV92Record, payload) + V92_PAYLOAD_WORDS * sizeof(uint32_t) <= sizeof(V92Slot::record));

StoredV92Record& RecordOf(V92Slot& slot)
{
    return *reinterpret_cast<StoredV92Record*>(&slot);
}

V92Slot* FindSlot(V92Slots& store, const V92LineKey& key)
{
    const auto slot = std::ranges::find(store.slots, key, &V92Slot::key);
    return slot != store.slots.end() ? &*slot : nullptr;
}

uint32_t IndexOf(const V92Slots& store, const V92Slot& slot)
{
    return static_cast<uint32_t>(&slot - store.slots.data());
}

// Until the store is full, the order in which it was filled stands.
void CfgPromoteV92Slot(V92Slots& store, V92Slot& used)
{
    if (used.rank == 1 || std::ranges::count(store.slots, 0u, &V92Slot::rank) > 0)
        return;
    for (V92Slot& slot : store.slots)
        slot.rank += slot.rank < used.rank;
    used.rank = 1;
    store.changed = true;
}

V92Slot& ClaimSlot(V92Slots& store, const V92LineKey& key)
{
    const auto count = static_cast<uint32_t>(store.slots.size());
    V92Slot* slot = FindSlot(store, key);
    if (!slot) {
        if (V92Slot* empty = FindSlot(store, {})) {
            empty->rank = count - IndexOf(store, *empty);
            return *empty;
        }
        const auto oldest = std::ranges::find(store.slots, count, &V92Slot::rank);
        if (oldest == store.slots.end())
            return store.slots.front();
        slot = &*oldest;
    }
    CfgPromoteV92Slot(store, *slot);
    return *slot;
}

void Save(V92Slots& store, const V92LineKey& key, const V92LineData& data)
{
    if (store.slots.empty())
        return;
    V92Slot& slot = ClaimSlot(store, key);
    const int words = CtlPackV92Data(data, RecordOf(slot));
    slot.index = IndexOf(store, slot);
    slot.key = key;
    store.changed = true;
    RecTrace({Trace::V92_DATA, words, store.slots.data()});
}

void Load(V92Slots& store, const V92LineKey& key)
{
    V92Slot* slot = FindSlot(store, key);
    if (!slot) {
        StoredLineData().valid = false;
        return;
    }
    CfgPromoteV92Slot(store, *slot);
    RecTrace({Trace::V92_DATA, V92_RECORD_WORDS, slot});
    CoreMessage message{Message::LOAD_V92_DATA, &RecordOf(*slot)};
    CorePostMessage(message);
}

void Recall(V92Slots& store, const V92LineKey& key)
{
    if (V92Slot* slot = FindSlot(store, key)) {
        slot->index = IndexOf(store, *slot);
        RecTrace({Trace::V92_DATA, V92_RECORD_WORDS, slot});
    }
}

void Forget(V92Slots& store)
{
    StoredLineData().valid = false;
    std::ranges::fill(store.Image(), 0);
    store.changed = true;
}

void TraceSummary(V92Slots& store, const V92LineKey& key, const V92LineData& data)
{
    constexpr uint32_t NO_SLOT = 99;
    constexpr int OWN_WORDS = offsetof(V92CallSummary, summary) / sizeof(uint32_t);
    const V92Slot* slot = FindSlot(store, key);
    V92CallSummary call{key, slot ? IndexOf(store, *slot) : NO_SLOT};
    const int words = CtlCopyV92Summary(data, call.summary);
    RecTrace({Trace::V92_SUMMARY, OWN_WORDS + words, &call});
}

} // namespace

void HwHandleV92Status(V92Slots& store, const StatusRecord& record)
{
    const auto key = [&] {
        V92LineKey copy;
        __builtin_memcpy(&copy, record.Get<const void*>(1), sizeof copy);
        return copy;
    };
    const auto* data = record.Get<const V92LineData*>(2);
    switch (record.code) {
    case Status::V92_DATA_CHANGED: return Save(store, key(), *data);
    case Status::NEW_NUMBER: return Load(store, key());
    case Status::REPEATED_NUMBER: return Recall(store, key());
    case Status::FORGET_LINES: return Forget(store);
    case Status::V92_SUMMARY: return TraceSummary(store, key(), *data);
    default: break;
    }
}
