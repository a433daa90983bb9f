// A bus master that goes round two rings of 16-bit samples in step.
#pragma once

#include "base/types.h"
#include "sim/kernel/machine.h"

namespace sim {

struct LinearDma {
    uint32_t rxAddress = 0, txAddress = 0;
    uint32_t ringBytes = 0;
    /// Samples by which the transmit side runs ahead.
    int prefetch = 0;
    /// Of the next sample, in bytes.
    uint32_t position = 0;
    /// Samples between interrupts; 0 for none.
    int period = 0;
    int sinceInterrupt = 0;

    /// Answers whether a period has ended.
    bool Move(ConstSamples rx, Samples tx)
    {
        Bus& bus = TheMachine().bus;
        const std::span rxRing = bus.Memory(rxAddress, ringBytes), txRing = bus.Memory(txAddress, ringBytes);
        Verify(ringBytes > 0, "DMA was started without a ring");
        for (size_t i = 0; i < rx.size(); ++i, position = (position + sizeof(Sample)) % ringBytes) {
            std::memcpy(&rxRing[position], &rx[i], sizeof(Sample));
            std::memcpy(&tx[i], &txRing[(position + size_t(prefetch) * sizeof(Sample)) % ringBytes], sizeof(Sample));
        }
        if (period == 0 || (sinceInterrupt += Count(rx)) < period)
            return false;
        sinceInterrupt %= period;
        return true;
    }
};

} // namespace sim
