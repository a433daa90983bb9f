// MNP class 5 compression: run lengths, then a code that is shortest for the most frequent characters.
#pragma once

#include "base/byte_ring.h"
#include "base/hooks.h"

/// Room that Mnp5Compress needs for one more character and the flush behind it.
constexpr int MNP5_RESERVE = 7;

/// The characters from the most frequent to the rarest.
struct Mnp5Table {
    struct Entry {
        uint8_t count;
        uint8_t character;
    };

    std::array<Entry, 256> entries;
    std::array<uint8_t, 256> rankOf;
};

struct Mnp5Run {
    uint8_t character;
    int length;
};

/// Bits on their way into or out of octets, most significant first.
struct Mnp5Bits {
    uint32_t bits;
    int count;
};

struct Mnp5State {
    Mnp5Table txTable;
    Mnp5Run txRun;
    std::array<uint8_t, 512> input;
    int inputNext;
    int inputEnd;

    Mnp5Table rxTable;
    Mnp5Run rxRun;
    Mnp5Bits rxBits;
    ByteRing<512> decoded;
};

void Mnp5Reset(Mnp5State& state);

/// Fills one frame's information field, which ends on an octet boundary. Answers its length.
int Mnp5Compress(Mnp5State& state, ByteSource source, Bytes output);

/// Decodes as far as the sink makes room, and answers the octets used up. With no data it only retries the sink.
int Mnp5Decompress(Mnp5State& state, ConstBytes data, ByteSink sink);
