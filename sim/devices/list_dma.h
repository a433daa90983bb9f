// A bus master that follows a list of descriptors in memory, one sample at a time.
#pragma once

#include "base/types.h"
#include "sim/kernel/machine.h"

namespace sim {

class ListDma {
public:
    struct Descriptor {
        uint32_t buffer = 0;
        uint32_t slots = 0;
        /// The bus address of the descriptor that follows.
        uint32_t next = 0;
        bool interrupt = false;
    };
    /// Decodes the descriptor at a bus address.
    using Decoder = std::function<Descriptor(uint32_t address)>;

    ListDma(uint32_t bytesPerSlot, Decoder decoder) : slotBytes(bytesPerSlot), decode(std::move(decoder)) {}

    void Start(uint32_t firstDescriptor)
    {
        Enter(firstDescriptor);
        running = true;
    }

    void Reset()
    {
        running = false;
        entry = done = 0;
        current = {};
    }

    /// The bus address of the slot that is next but `ahead`.
    uint32_t Address(int ahead = 0) const
    {
        Descriptor descriptor = current;
        uint32_t slot = done + uint32_t(ahead);
        for (; ahead > 0 && slot >= descriptor.slots; descriptor = Fetch(descriptor.next))
            slot -= descriptor.slots;
        return descriptor.buffer + slot * slotBytes;
    }

    uint32_t SlotsLeft() const { return current.slots - done; }

    /// Passes one slot. Answers whether that ended a descriptor which asks for an interrupt.
    bool Advance()
    {
        if (++done < current.slots)
            return false;
        const bool interrupt = current.interrupt;
        Enter(current.next);
        return interrupt;
    }

    bool running = false;
    /// The bus address of the current descriptor, and the slots of it that have been passed.
    uint32_t entry = 0, done = 0;
    Descriptor current;

private:
    Descriptor Fetch(uint32_t address) const
    {
        const Descriptor descriptor = decode(address);
        Verify(descriptor.slots > 0, "DMA ran into an empty descriptor");
        return descriptor;
    }

    void Enter(uint32_t address)
    {
        current = Fetch(entry = address);
        done = 0;
    }

    uint32_t slotBytes;
    Decoder decode;
};

} // namespace sim
