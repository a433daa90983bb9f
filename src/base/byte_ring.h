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

    /// These move as many bytes as they can and answer how many, in at most two copies: up to the end of the buffer
    /// and on from its start.
    int Write(ConstBytes bytes)
    {
        const int count = std::min(Count(bytes), Space());
        if (count == 0)
            return 0;
        const int start = writeIndex & MASK, first = std::min(count, Capacity - start);
        std::copy_n(bytes.begin(), first, buffer.begin() + start);
        std::copy_n(bytes.begin() + first, count - first, buffer.begin());
        writeIndex += count;
        return count;
    }

    int Read(Bytes bytes)
    {
        const int count = std::min(Count(bytes), Size());
        if (count == 0)
            return 0;
        const int start = readIndex & MASK, first = std::min(count, Capacity - start);
        std::copy_n(buffer.begin() + start, first, bytes.begin());
        std::copy_n(buffer.begin(), count - first, bytes.begin() + first);
        readIndex += count;
        return count;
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
