// INFO frames as bits (V.34 clause 10.1.2.3): the queue that the transmitter drains and the collector that finds them.
#pragma once

#include "pumps/v34/phase2/signals.h"

#include <array>

constexpr int HOLD_BITS = 8;
constexpr int INFO0_BITS = 17;
constexpr int INFO0_DIGITAL_BITS = 30;
constexpr int INFO1A_BITS = 38;
constexpr int INFO1C_BITS = 77;

/// The bits between a frame's sync and its CRC, first on the line lowest. V.34 numbers them from 12.
struct InfoPayload {
    std::array<uint16_t, 6> words;
    int length;

    constexpr uint32_t Get(BitField field) const
    {
        uint32_t value = 0;
        for (int i = 0, bit = field.shift; i < field.width; ++i, ++bit)
            value |= (words[bit / 16] >> bit % 16 & 1u) << i;
        return value;
    }

    constexpr void Put(BitField field, uint32_t value)
    {
        for (int i = 0, bit = field.shift; i < field.width; ++i, ++bit)
            words[bit / 16] = static_cast<uint16_t>(BitField{bit % 16, 1}.With(words[bit / 16], value >> i));
    }
};

/// The register of x^16 + x^12 + x^5 + 1 after the payload, preset to ones and not complemented.
uint16_t V34InfoCrc(const InfoPayload& payload);

/// Bits waiting for the transmitter. When it runs empty the line carries zeros, which are the modem's tone.
struct TxBitQueue {
    static constexpr int CAPACITY = 320;

    std::array<uint8_t, CAPACITY> ring;
    int read;
    int write;
    bool allOnes; ///< send ones, and leave the ring alone

    int Queued() const { return (write - read + CAPACITY) % CAPACITY; }
};

void V34Phase2ResetTxBits(TxBitQueue& queue);
/// Appends the `count` low bits of `bits`, and zeros beyond 32.
void V34Phase2AppendTxBits(TxBitQueue& queue, int count, uint32_t bits);
/// Appends `zeros` symbols of tone and then a phase reversal.
void V34Phase2QueueReversal(TxBitQueue& queue, int zeros);
/// Appends `count` bits, 0 and 1 in turn.
void V34Phase2QueueAlternations(TxBitQueue& queue, int count);
/// Appends fill, sync, payload, CRC and closing fill.
void V34Phase2QueueFrame(TxBitQueue& queue, const InfoPayload& payload);
/// Takes back the last frame queued, of `length` payload bits, whether or not its start has left already.
void V34Phase2UnqueueFrame(TxBitQueue& queue, int length);
/// The next `count` bits. Notes in `events` when the queue has run out, or is about to.
uint32_t V34Phase2ReadTxBits(TxBitQueue& queue, int count, Phase2Events& events);

/// Finds frames in the received bits. Nothing but its CRC tells a frame's length, so two lengths may be tried in turn.
struct InfoCollector {
    std::array<uint8_t, 128> bits; ///< from the sync on, once that is found
    int count;
    bool inFrame;
    std::array<int, 2> lengths; ///< of the payload; the first is 0 while the collector is off
    int candidate;

    InfoPayload frame;  ///< the last good one
    bool frameReceived; ///< stays set until the sequence takes the frame
};

/// Starts a new search. A frame already received is kept.
void V34Phase2SetInfoCollector(InfoCollector& collector, int length, int secondLength = 0);
void V34Phase2CollectBits(InfoCollector& collector, int count, uint32_t bits);
