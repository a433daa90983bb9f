// Bit streams, least significant bit first: packing, the HDLC CRC and the V.32 scramblers.
#pragma once

#include "base/types.h"

/// Packs all values, `width` bits each (at most 8; not masked). Returns the whole bytes written and drops the rest.
int DspPackBits(std::span<const uint16_t> values, int width, Bytes out);

/// Unpacks values of `width` bits (at most 8) until the bytes are used up, the last one padded with zeros, or `out` is
/// full. Returns how many.
int DspUnpackBits(ConstBytes bytes, int width, std::span<uint16_t> out);

/// Puts the bits of a V.92 capability byte into the order in which the quick-connect sequences send them.
uint8_t DspPermuteByteBits(uint8_t byte);

constexpr uint16_t CRC16_PRESET = 0xFFFF;
/// What the register holds after a frame and its complemented CRC, low byte first.
constexpr uint16_t CRC16_GOOD_RESIDUE = 0xF0B8;

/// The register of x^16 + x^12 + x^5 + 1 (ISO/IEC 13239) after one more byte.
[[nodiscard]] constexpr uint16_t DspCrc16Update(uint8_t byte, uint16_t crc)
{
    const auto mixed = static_cast<uint8_t>(crc ^ byte);
    const auto feedback = static_cast<uint8_t>(mixed ^ (mixed << 4));
    return static_cast<uint16_t>((crc >> 8) ^ (feedback << 8) ^ (feedback << 3) ^ (feedback >> 4));
}

/// The register after `bytes`.
[[nodiscard]] uint16_t DspCrc16Update(ConstBytes bytes, uint16_t crc = CRC16_PRESET);

/// Turns all of `in` into `out`, which may be the same bytes. `history` is the last 32 bits on the line, newest on top.
using Scrambler = void (*)(ConstBytes in, Bytes out, uint32_t& history);

/// The answering modem's polynomial, 1 + x^-5 + x^-23.
void DspScrambleGpa(ConstBytes in, Bytes out, uint32_t& history);
void DspDescrambleGpa(ConstBytes in, Bytes out, uint32_t& history);

/// The calling modem's polynomial, 1 + x^-18 + x^-23.
void DspScrambleGpc(ConstBytes in, Bytes out, uint32_t& history);
void DspDescrambleGpc(ConstBytes in, Bytes out, uint32_t& history);
