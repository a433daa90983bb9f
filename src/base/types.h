// The fixed-width types and the few bit and enum utilities that all of the driver uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

using std::int16_t, std::int32_t, std::int64_t, std::int8_t, std::size_t;
using std::uint16_t, std::uint32_t, std::uint64_t, std::uint8_t;

/// A linear line sample.
using Sample = int16_t;

using Samples = std::span<Sample>;
using ConstSamples = std::span<const Sample>;
using Bytes = std::span<uint8_t>;
using ConstBytes = std::span<const uint8_t>;

constexpr int CODEC_RATE_HZ = 8000;
/// The rate of the pumps and services that see the line through a resampler.
constexpr int FRAME_RATE_HZ = 7200;
/// Samples in a codec block, and in a frame at FRAME_RATE_HZ.
constexpr int BLOCK_SAMPLES = 48;
/// The longest block that a receive or transmit handler is ever given.
constexpr int MAX_BLOCK_SAMPLES = 160;

/// A duration in units of 2^-24 ms: the core's measure of sample time.
using Elapsed = uint32_t;
constexpr Elapsed ELAPSED_PER_MS = 1u << 24;

/// The number that an enumerator stands for.
template <typename Enum>
constexpr std::underlying_type_t<Enum> Raw(Enum value)
{
    return static_cast<std::underlying_type_t<Enum>>(value);
}

constexpr uint32_t Bit(int position)
{
    return uint32_t{1} << position;
}

/// A run of bits inside a register or option word.
struct BitField {
    int shift;
    int width;

    constexpr uint32_t Mask() const { return (width < 32 ? Bit(width) - 1 : ~0u) << shift; }
    constexpr uint32_t Of(uint32_t word) const { return (word & Mask()) >> shift; }
    constexpr uint32_t Placed(uint32_t value) const { return (value << shift) & Mask(); }
    constexpr uint32_t With(uint32_t word, uint32_t value) const { return (word & ~Mask()) | Placed(value); }
};

/// The number of elements as an int, for signal code that computes with signed indices.
template <typename Range>
constexpr int Count(const Range& range)
{
    return static_cast<int>(std::size(range));
}

/// Zero-fills a state record in place; assigning {} would build the record on the kernel's small stack first.
template <typename State>
void Zero(State& state)
{
    static_assert(std::is_trivially_copyable_v<State>);
    __builtin_memset(static_cast<void*>(&state), 0, sizeof state);
}
