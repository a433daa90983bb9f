// Bit packing, the HDLC CRC and the V.32 scramblers.
#include "signal/dsp/bits.h"

namespace {

constexpr int GPA_TAP = 5;
constexpr int GPC_TAP = 18;
constexpr int LAST_TAP = 23;

/// What earlier bytes contribute to the next eight bits.
template <int Tap>
uint32_t Feedback(uint32_t history)
{
    return history >> (32 - Tap) ^ history >> (32 - LAST_TAP);
}

// In both directions `<< Tap` is the tap's reach inside the byte itself, which only GPA has.

template <int Tap>
void Scramble(ConstBytes in, Bytes out, uint32_t& history)
{
    uint32_t line = history;
    for (size_t i = 0; i < in.size(); ++i) {
        const uint32_t mixed = in[i] ^ Feedback<Tap>(line);
        out[i] = static_cast<uint8_t>(mixed ^ mixed << Tap);
        line = uint32_t{out[i]} << 24 | line >> 8;
    }
    history = line;
}

template <int Tap>
void Descramble(ConstBytes in, Bytes out, uint32_t& history)
{
    uint32_t line = history;
    for (size_t i = 0; i < in.size(); ++i) {
        const uint32_t byte = in[i];
        out[i] = static_cast<uint8_t>(byte ^ byte << Tap ^ Feedback<Tap>(line));
        line = byte << 24 | line >> 8;
    }
    history = line;
}

} // namespace

int DspPackBits(std::span<const uint16_t> values, int width, Bytes out)
{
    uint16_t pending = 0;
    int bits = 0;
    int written = 0;
    for (const uint16_t value : values) {
        pending |= static_cast<uint16_t>(value << bits);
        bits += width;
        if (bits >= 8) {
            out[written++] = static_cast<uint8_t>(pending);
            pending >>= 8;
            bits -= 8;
        }
    }
    return written;
}

int DspUnpackBits(ConstBytes bytes, int width, std::span<uint16_t> out)
{
    uint32_t pending = 0;
    int bits = 0;
    int written = 0;
    for (size_t next = 0; written < Count(out) && (bits > 0 || next < bytes.size()); ++written) {
        if (bits < width && next < bytes.size()) {
            pending |= uint32_t{bytes[next++]} << bits;
            bits += 8;
        }
        out[written] = static_cast<uint16_t>(pending & (Bit(width) - 1));
        pending >>= width;
        bits -= width;
    }
    return written;
}

uint8_t DspPermuteByteBits(uint8_t byte)
{
    const auto move = [byte](int from, int to) { return (byte >> from & 1) << to; };
    const int low = byte & Bit(7) ? move(0, 6) | move(1, 7) : move(0, 3) | move(1, 6) | move(2, 7);
    return static_cast<uint8_t>(move(7, 0) | move(6, 1) | move(5, 2) | low);
}

uint16_t DspCrc16Update(ConstBytes bytes, uint16_t crc)
{
    for (const uint8_t byte : bytes)
        crc = DspCrc16Update(byte, crc);
    return crc;
}

void DspScrambleGpa(ConstBytes in, Bytes out, uint32_t& history)
{
    Scramble<GPA_TAP>(in, out, history);
}

void DspDescrambleGpa(ConstBytes in, Bytes out, uint32_t& history)
{
    Descramble<GPA_TAP>(in, out, history);
}

void DspScrambleGpc(ConstBytes in, Bytes out, uint32_t& history)
{
    Scramble<GPC_TAP>(in, out, history);
}

void DspDescrambleGpc(ConstBytes in, Bytes out, uint32_t& history)
{
    Descramble<GPC_TAP>(in, out, history);
}
