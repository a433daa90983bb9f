// Between octets and fields of any width, least significant bit first.
#pragma once

#include "base/types.h"

/// Up to 64 bits on their way to or from the line, the oldest lowest.
struct BitQueue {
    uint64_t bits;
    int count;

    void Push(uint32_t value, int width)
    {
        bits |= uint64_t{value} << count;
        count += width;
    }

    uint32_t Pop(int width)
    {
        const auto value = static_cast<uint32_t>(bits) & (Bit(width) - 1);
        bits >>= width;
        count -= width;
        return value;
    }

    uint8_t PopOctet() { return static_cast<uint8_t>(Pop(8)); }

    /// Appends a field and moves the finished octets to a ByteRing.
    void Send(uint32_t value, int width, auto& ring)
    {
        Push(value, width);
        while (count >= 8)
            ring.Push(PopOctet());
    }

    /// Completes a started octet with zeros.
    void Pad(auto& ring) { Send(0, -count & 7, ring); }
};
