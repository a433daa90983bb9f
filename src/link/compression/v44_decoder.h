// The V.44 decoder.
#pragma once

#include "link/compression/v44_format.h"

struct V44String {
    uint16_t position; ///< in the history
    uint8_t length;
};

struct V44Decoder {
    V44Sizes sizes;
    ByteSink sink;
    StatusSink events;
    bool compressed;
    EscapeCharacter escape;
    bool escapePending;
    bool restartPending; ///< the dictionary starts afresh once the DTE has taken the history
    bool failed;         ///< out of step with the encoder for good

    std::array<uint8_t, V44_MAX_SIZES.history> history;
    int delivered;
    int end;

    std::array<V44String, V44_MAX_SIZES.codewords> strings;
    int nextCodeword;
    int codewordBits;
    int ordinalBits;
    bool stepUpPending;
    int growingLength;     ///< of the string at the history's end that the next token will extend, or 0
    uint16_t lastCodeword; ///< 0 unless the token before was a codeword

    uint32_t totalOut;
    ByteRing<512> received;
    BitQueue bits;
};

/// The sizes must lie between V44_MIN_SIZES and V44_MAX_SIZES.
void V44DecoderInit(V44Decoder& decoder, const V44Sizes& sizes, ByteSink sink, StatusSink events);

/// Decodes what waits in `received`, as far as the DTE makes room.
void V44Decode(V44Decoder& decoder);
