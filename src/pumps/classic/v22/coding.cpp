#include "pumps/classic/v22/coding.h"

#include <bit>

namespace {

constexpr int LONGEST_RUN = 64;

uint8_t Feedback(uint32_t line)
{
    return static_cast<uint8_t>(line >> (32 - 14) ^ line >> (32 - 17));
}

/// Counts the ones of a line byte, and returns the bit in it that follows a longest run, if there is one. The count
/// starts again after that bit, so it comes out the same before and after the inversion.
uint8_t BitToInvert(int& ones, uint8_t byte)
{
    const int missing = LONGEST_RUN - ones;
    if (missing < 8 && std::countr_one(byte) >= missing) {
        ones = std::min(std::countl_one(byte), 7 - missing);
        return static_cast<uint8_t>(Bit(missing));
    }
    ones = byte == 0xFF ? ones + 8 : std::countl_one(byte);
    return 0;
}

} // namespace

void V22Scramble(V22Scrambler& scrambler, Bytes bytes)
{
    for (uint8_t& byte : bytes) {
        byte ^= Feedback(scrambler.line);
        byte ^= BitToInvert(scrambler.ones, byte);
        scrambler.line = uint32_t{byte} << 24 | scrambler.line >> 8;
    }
}

void V22Descramble(V22Scrambler& descrambler, Bytes bytes)
{
    for (uint8_t& byte : bytes) {
        const uint8_t received = byte;
        byte ^= Feedback(descrambler.line) ^ BitToInvert(descrambler.ones, received);
        descrambler.line = uint32_t{received} << 24 | descrambler.line >> 8;
    }
}
