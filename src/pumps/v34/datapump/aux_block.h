// The framed auxiliary channel: seven bytes in each superframe, which carry either data or a seamless rate change.
#pragma once

#include "base/types.h"

#include <array>

constexpr int AUX_BLOCK_BYTES = 7;
constexpr int AUX_BLOCK_BITS = 8 * AUX_BLOCK_BYTES;
using V34AuxBlock = std::array<uint8_t, AUX_BLOCK_BYTES>;

/// Two bits in every fourteen: zeros around data, ones in a rate change frame.
constexpr uint64_t AUX_MARKER_BITS = 0x0C003000C003;
/// The 42 bits between the markers that carry data.
constexpr uint64_t AUX_DATA_BITS = 0x03FFFFFFFFFFFF & ~AUX_MARKER_BITS;

constexpr uint64_t V34AuxBlockBits(const V34AuxBlock& block)
{
    uint64_t bits = 0;
    for (int i = 0; i < AUX_BLOCK_BYTES; ++i)
        bits |= uint64_t{block[i]} << 8 * i;
    return bits;
}

constexpr V34AuxBlock V34AuxBlockOf(uint64_t bits)
{
    V34AuxBlock block{};
    for (int i = 0; i < AUX_BLOCK_BYTES; ++i)
        block[i] = static_cast<uint8_t>(bits >> 8 * i);
    return block;
}
