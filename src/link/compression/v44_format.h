// The sizes and codes that a V.44 encoder and decoder agree on.
//
// A token is an ordinal (one character), a codeword (a known string), or an extension of the codeword just before it.
// An ordinal or codeword, with the first character of the next ordinal or codeword, makes a new string; so does a
// codeword with its extension.
#pragma once

#include "base/byte_ring.h"
#include "base/hooks.h"
#include "link/bit_queue.h"
#include "link/compression/transparency.h"

struct V44Sizes {
    uint16_t codewords; ///< N2
    uint16_t maxString; ///< N7
    uint16_t history;   ///< N8
};

constexpr V44Sizes V44_MIN_SIZES{256, 32, 512};
constexpr V44Sizes V44_MAX_SIZES{4096, 255, 24576};

enum class V44Control : uint16_t { ETM, FLUSH, STEPUP, REINIT };
constexpr uint16_t V44_FIRST_CODEWORD = 4;

constexpr int V44_FIRST_CODEWORD_BITS = 6;
constexpr int V44_FIRST_ORDINAL_BITS = 7;

/// The shortest extension length of the code's third and fourth form; the first holds 1 and the second 2 to 4.
constexpr int V44_MEDIUM_EXTENSION = 5;
constexpr int V44_LONG_EXTENSION = 13;

/// The width of the field of a long extension length.
constexpr int V44LongExtensionBits(int maxString)
{
    return maxString <= 46 ? 5 : maxString <= 78 ? 6 : maxString <= 142 ? 7 : 8;
}
