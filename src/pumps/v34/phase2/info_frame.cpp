// The framing of INFO0, INFO1 and the modem-on-hold sequences.
#include "pumps/v34/phase2/info_frame.h"

#include "signal/dsp/bits.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int FILL_BITS = 4;
constexpr int SYNC_BITS = 8;
constexpr uint32_t SYNC = 0x4E;
constexpr int CRC_BITS = 16;
constexpr uint16_t CRC_POLYNOMIAL = 0x8408;

/// INFO1 is followed by silence, so it closes with two more ones to carry its CRC through the far receiver's filters.
constexpr int ClosingBits(int length)
{
    return length >= INFO1A_BITS ? FILL_BITS + 2 : FILL_BITS;
}

uint32_t HeldBits(const InfoCollector& collector, int start, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= uint32_t{collector.bits[start + i]} << i;
    return value;
}

void Drop(InfoCollector& collector, int count)
{
    DspSlide(std::span{collector.bits}.first(collector.count), count);
    collector.count -= count;
    collector.inFrame = false;
    collector.candidate = 0;
}

bool FindSync(InfoCollector& collector)
{
    int start = 0;
    while (start + SYNC_BITS <= collector.count && HeldBits(collector, start, SYNC_BITS) != SYNC)
        ++start;
    Drop(collector, start);
    return collector.inFrame = collector.count >= SYNC_BITS;
}

bool TakeFrame(InfoCollector& collector, int length)
{
    InfoPayload payload{.length = length};
    for (int i = 0; i < length; ++i)
        payload.Put({i, 1}, collector.bits[SYNC_BITS + i]);
    if (V34InfoCrc(payload) != HeldBits(collector, SYNC_BITS + length, CRC_BITS))
        return false;
    collector.frame = payload;
    collector.frameReceived = true;
    return true;
}

} // namespace

uint16_t V34InfoCrc(const InfoPayload& payload)
{
    uint16_t crc = CRC16_PRESET;
    for (int i = 0; i < payload.length; ++i)
        crc = (crc >> 1) ^ ((crc ^ payload.Get({i, 1})) & 1 ? CRC_POLYNOMIAL : 0);
    return crc;
}

void V34Phase2ResetTxBits(TxBitQueue& queue)
{
    Zero(queue);
}

void V34Phase2AppendTxBits(TxBitQueue& queue, int count, uint32_t bits)
{
    for (; count > 0; --count, bits >>= 1) {
        queue.ring[queue.write] = bits & 1;
        queue.write = (queue.write + 1) % TxBitQueue::CAPACITY;
    }
}

void V34Phase2QueueReversal(TxBitQueue& queue, int zeros)
{
    V34Phase2AppendTxBits(queue, zeros, 0);
    V34Phase2AppendTxBits(queue, 1, 1);
}

void V34Phase2QueueAlternations(TxBitQueue& queue, int count)
{
    for (int i = 0; i < count; ++i)
        V34Phase2AppendTxBits(queue, 1, i % 2);
}

void V34Phase2QueueFrame(TxBitQueue& queue, const InfoPayload& payload)
{
    V34Phase2AppendTxBits(queue, FILL_BITS, ~0u);
    V34Phase2AppendTxBits(queue, SYNC_BITS, SYNC);
    for (int i = 0; i < payload.length; ++i)
        V34Phase2AppendTxBits(queue, 1, payload.Get({i, 1}));
    V34Phase2AppendTxBits(queue, CRC_BITS, V34InfoCrc(payload));
    V34Phase2AppendTxBits(queue, ClosingBits(payload.length), ~0u);
}

void V34Phase2UnqueueFrame(TxBitQueue& queue, int length)
{
    const int frameBits = FILL_BITS + SYNC_BITS + length + CRC_BITS + ClosingBits(length);
    queue.write = (queue.write - frameBits + TxBitQueue::CAPACITY) % TxBitQueue::CAPACITY;
}

uint32_t V34Phase2ReadTxBits(TxBitQueue& queue, int count, Phase2Events& events)
{
    if (queue.allOnes)
        return Bit(count) - 1;

    uint32_t bits = 0;
    for (int i = 0; i < count && queue.read != queue.write; ++i) {
        bits |= uint32_t{queue.ring[queue.read]} << i;
        queue.read = (queue.read + 1) % TxBitQueue::CAPACITY;
    }
    if (queue.Queued() == 0)
        events.frameSent = true;
    else if (queue.Queued() <= count)
        events.frameNearlySent = true;
    return bits;
}

void V34Phase2SetInfoCollector(InfoCollector& collector, int length, int secondLength)
{
    Drop(collector, collector.count);
    collector.lengths = {length, secondLength};
}

void V34Phase2CollectBits(InfoCollector& collector, int count, uint32_t bits)
{
    if (collector.lengths[0] == 0)
        return;
    for (; count > 0; --count, bits >>= 1)
        collector.bits[collector.count++] = bits & 1;

    while (collector.inFrame || FindSync(collector)) {
        const int length = collector.lengths[collector.candidate];
        const int frameBits = SYNC_BITS + length + CRC_BITS;
        if (collector.count < frameBits)
            return;
        if (TakeFrame(collector, length))
            Drop(collector, frameBits);
        else if (collector.candidate == 0 && collector.lengths[1] != 0)
            collector.candidate = 1;
        else
            Drop(collector, 1); // The sync was false; the true one may be among the bits behind it.
    }
}
