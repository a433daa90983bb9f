// V.42bis data compression between the DTE and LAPM.
#pragma once

#include "base/byte_ring.h"
#include "base/hooks.h"
#include "link/bit_queue.h"
#include "link/compression/transparency.h"
#include "link/compression/v42bis_dictionary.h"

constexpr int V42BIS_QUEUE_OCTETS = 512;

struct V42bisParameters {
    uint8_t direction;  ///< COMPRESS_TX, COMPRESS_RX
    uint16_t codewords; ///< P1
    uint16_t maxString; ///< P2
};

struct V42bisEncoder {
    ByteSource source;
    StatusSink events;
    V42bisDictionary dictionary;
    bool compressed;
    int codewordBits; ///< C2
    EscapeCharacter escape;
    CompressionTrial trial;
    int ratio; ///< octets in for a thousand out

    std::array<uint8_t, 372> input;
    int inputNext;
    int inputEnd;
    uint32_t totalIn;
    BitQueue bits;
    ByteRing<V42BIS_QUEUE_OCTETS> encoded;
};

struct V42bisDecoder {
    ByteSink sink;
    StatusSink events;
    V42bisDictionary dictionary;
    bool compressed;
    int codewordBits;
    EscapeCharacter escape;
    bool escapePending;
    bool failed; ///< out of step with the encoder for good

    ByteRing<V42BIS_QUEUE_OCTETS> received;
    BitQueue bits;
    /// Not a ring, so that a string can be spelt out in place.
    std::array<uint8_t, V42BIS_QUEUE_OCTETS> decoded;
    int decodedEnd;
    int delivered;
    uint32_t totalOut;
};

struct V42bisState {
    uint8_t direction;
    StatisticsTimer statistics;
    V42bisEncoder encoder;
    V42bisDecoder decoder;
};

/// The sizes must lie within the limits of v42bis_dictionary.h.
void V42bisInit(V42bisState& state, const V42bisParameters& parameters, ByteSink rxSink, ByteSource txSource,
                StatusSink events);

/// One block's share of the work in both directions. Answers the nodes that the decoder and the encoder visited.
std::array<int, 2> V42bisPoll(V42bisState& state, Elapsed elapsed);

/// The link's side of the two queues. Both answer how many octets they moved.
int V42bisReadEncoded(V42bisState& state, Bytes buffer);
int V42bisWriteCompressed(V42bisState& state, ConstBytes octets);
