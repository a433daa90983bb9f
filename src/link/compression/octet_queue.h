// The queues between a compressor, the link and the DTE.
#pragma once

#include "base/hooks.h"

#include <array>
#include <bit>

template <int Capacity>
class OctetQueue {
    static_assert(std::has_single_bit(unsigned{Capacity}));

public:
    int Size() const { return static_cast<int>(written - read); }
    int Room() const { return Capacity - Size(); }

    /// The caller has made sure of room, or of an octet.
    void Push(uint32_t octet) { octets[written++ % Capacity] = static_cast<uint8_t>(octet); }
    uint8_t Pop() { return octets[read++ % Capacity]; }

    /// Both move as much as they can and answer how much that was.
    int Write(ConstBytes from)
    {
        const int count = std::min(Count(from), Room());
        for (const uint8_t octet : from.first(count))
            Push(octet);
        return count;
    }

    int Read(Bytes to)
    {
        const int count = std::min(Count(to), Size());
        for (uint8_t& octet : to.first(count))
            octet = Pop();
        return count;
    }

    /// Offers everything to the sink. Answers whether it took it all.
    bool Drain(ByteSink sink)
    {
        while (Size() > 0) {
            const int start = static_cast<int>(read % Capacity);
            const int offered = std::min(Size(), Capacity - start);
            const int taken = sink(ConstBytes(octets).subspan(start, offered));
            read += taken;
            if (taken < offered)
                return false;
        }
        return true;
    }

    /// How many octets have ever gone in and out, modulo 2^32.
    uint32_t Written() const { return written; }
    uint32_t Taken() const { return read; }

private:
    std::array<uint8_t, Capacity> octets;
    uint32_t written;
    uint32_t read;
};

/// Bits on their way into or out of octets, least significant first.
struct BitBuffer {
    uint32_t bits;
    int count;

    void Put(uint32_t value, int width)
    {
        bits |= value << count;
        count += width;
    }

    uint32_t Take(int width)
    {
        const uint32_t value = bits & (Bit(width) - 1);
        bits >>= width;
        count -= width;
        return value;
    }

    /// Appends a field and moves the finished octets to the queue.
    template <typename Queue>
    void Send(uint32_t value, int width, Queue& queue)
    {
        Put(value, width);
        while (count >= 8)
            queue.Push(Take(8));
    }

    /// Completes a started octet with zeros.
    template <typename Queue>
    void Pad(Queue& queue)
    {
        Send(0, -count & 7, queue);
    }
};
