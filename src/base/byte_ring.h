// A queue of bytes in a fixed buffer. Zero-filled, it is empty.
#pragma once

#include "base/types.h"

#include <algorithm>
#include <array>

/// Holds up to Capacity - 1 bytes.
template <int Capacity>
class ByteRing {
public:
    int Size() const { return (writeIndex - readIndex) & MASK; }
    int Space() const { return MASK - Size(); }
    bool Empty() const { return readIndex == writeIndex; }
    void Clear() { writeIndex = readIndex; }

    /// The caller checks that there is space, or a byte.
    void Push(uint8_t byte) { buffer[writeIndex++ & MASK] = byte; }
    uint8_t Peek() const { return buffer[readIndex & MASK]; }
    uint8_t Pop() { return buffer[readIndex++ & MASK]; }

    /// These move as many bytes as they can and answer how many. The index is a local while bytes are stored,
    /// since each byte stored could alias the ring's own indices and have them read again.
    int Write(ConstBytes bytes)
    {
        bytes = bytes.first(std::min(Count(bytes), Space()));
        uint32_t index = writeIndex;
        for (const uint8_t byte : bytes)
            buffer[index++ & MASK] = byte;
        writeIndex = index;
        return Count(bytes);
    }

    int Read(Bytes bytes)
    {
        bytes = bytes.first(std::min(Count(bytes), Size()));
        uint32_t index = readIndex;
        for (uint8_t& byte : bytes)
            byte = buffer[index++ & MASK];
        readIndex = index;
        return Count(bytes);
    }

    /// Offers everything to a ByteSink. Answers whether it took it all.
    bool Drain(auto sink)
    {
        while (!Empty()) {
            const int start = readIndex & MASK;
            const int offered = std::min(Size(), Capacity - start);
            const int taken = sink(ConstBytes(buffer).subspan(start, offered));
            readIndex += taken;
            if (taken < offered)
                return false;
        }
        return true;
    }

    /// How many bytes have ever gone in and out, modulo 2^32.
    uint32_t Written() const { return writeIndex; }
    uint32_t Taken() const { return readIndex; }

    void Skip(int count) { readIndex += std::min(count, Size()); }

private:
    static_assert((Capacity & (Capacity - 1)) == 0, "the indices wrap by masking");
    static constexpr int MASK = Capacity - 1;

    std::array<uint8_t, Capacity> buffer;
    uint32_t readIndex;
    uint32_t writeIndex;
};
