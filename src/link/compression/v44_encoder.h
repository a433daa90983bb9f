// The V.44 encoder.
#pragma once

#include "link/compression/v44_format.h"

/// A string is the segments from a root down to its node; a node's index is its codeword.
struct V44Segment {
    uint16_t position; ///< in the history
    uint16_t child;
    uint16_t sibling;
    uint8_t length;
};

struct V44Encoder {
    V44Sizes sizes;
    ByteSource source;
    StatusSink events;
    bool compressed;
    EscapeCharacter escape;
    CompressionTrial trial;

    std::array<uint8_t, V44_MAX_SIZES.history> history;
    int position; ///< of the next character to encode
    int end;

    /// The segments, and after them the 256 roots.
    std::array<V44Segment, V44_MAX_SIZES.codewords + 256> tree;
    int nextCodeword; ///< C1
    int codewordBits; ///< C2
    int ordinalBits;  ///< C5
    uint16_t growing; ///< the node that the next character will be added to, or 0
    bool afterCodeword;
    bool flushed;

    uint32_t totalIn;
    BitQueue bits;
    /// Holds a poll's output and the longest string behind it, sent transparently with every character escaped.
    ByteRing<1024> encoded;
};

/// The sizes must lie between V44_MIN_SIZES and V44_MAX_SIZES.
void V44EncoderInit(V44Encoder& encoder, const V44Sizes& sizes, ByteSource source, StatusSink events);

/// Encodes until a block's worth of octets waits in `encoded`, or the DTE has no more.
void V44Encode(V44Encoder& encoder);
