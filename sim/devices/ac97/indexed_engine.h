// The DMA engine of the ICH and its kin: a list of 32 descriptors, walked up to a last valid index.
#pragma once

#include "sim/devices/list_dma.h"

namespace sim {

class IndexedEngine {
public:
    static constexpr uint32_t HALTED = Bit(0), AT_LAST_VALID = Bit(1), LAST_VALID_DONE = Bit(2), BLOCK_DONE = Bit(3);
    static constexpr uint32_t EVENTS = 0x1C;

    /// Descriptors give their length in samples, or with 2 in bytes.
    explicit IndexedEngine(uint32_t unitsPerSample = 1)
        : units(unitsPerSample), dma(sizeof(Sample), std::bind_front(&IndexedEngine::Decode, this))
    {}
    IndexedEngine(const IndexedEngine&) = delete;

    /// A stopped engine keeps its place.
    void Run(bool run)
    {
        if (run && dma.entry == 0)
            dma.Start(list);
        dma.running = run;
    }

    void Reset()
    {
        dma.Reset();
        events = lastValid = 0;
        exhausted = false;
    }

    void SetLastValid(uint32_t index)
    {
        exhausted &= std::exchange(lastValid, index % DESCRIPTORS) == index % DESCRIPTORS;
    }

    void Receive(Sample sample)
    {
        if (!Moving())
            return;
        TheMachine().bus.Store(dma.Address(), sample);
        Advance();
    }

    Sample Transmit(int prefetch)
    {
        if (!Moving())
            return 0;
        const Sample sample = TheMachine().bus.Load<Sample>(dma.Address(prefetch));
        Advance();
        return sample;
    }

    uint32_t Index() const { return dma.entry ? (dma.entry - list) / DESCRIPTOR_BYTES : 0; }
    uint32_t LastValid() const { return lastValid; }
    uint32_t Remaining() const { return dma.SlotsLeft() * units; }
    uint32_t Status() const { return events | (Moving() ? 0 : HALTED) | (exhausted ? AT_LAST_VALID : 0); }

    uint32_t list = 0, events = 0;

private:
    static constexpr uint32_t DESCRIPTORS = 32, DESCRIPTOR_BYTES = 8;

    bool Moving() const { return dma.running && !exhausted; }

    ListDma::Descriptor Decode(uint32_t address) const
    {
        constexpr BitField LENGTH{0, 16}, INTERRUPT{31, 1};
        const auto [buffer, control] = TheMachine().bus.Load<std::array<uint32_t, 2>>(address);
        return {buffer, LENGTH.Of(control) / units,
                list + (address - list + DESCRIPTOR_BYTES) % (DESCRIPTORS * DESCRIPTOR_BYTES),
                INTERRUPT.Of(control) != 0};
    }

    void Advance()
    {
        const uint32_t index = Index();
        if (dma.Advance())
            events |= BLOCK_DONE;
        if (dma.done == 0 && index == lastValid) {
            exhausted = true;
            events |= LAST_VALID_DONE;
        }
    }

    const uint32_t units;
    ListDma dma;
    uint32_t lastValid = 0;
    bool exhausted = false;
};

} // namespace sim
