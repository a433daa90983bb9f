// The tree of strings that a V.42bis encoder and the far decoder build alike (V.42bis clause 6).
#pragma once

#include "base/types.h"

#include <array>

constexpr int V42BIS_MIN_CODEWORDS = 512;
constexpr int V42BIS_MAX_CODEWORDS = 2048;
constexpr int V42BIS_MIN_STRING = 6;
constexpr int V42BIS_MAX_STRING = 250;

/// Codewords below the first root are controls; the 256 roots are the single characters.
constexpr uint16_t V42BIS_FIRST_ROOT = 3;
constexpr uint16_t V42BIS_FIRST_STRING = V42BIS_FIRST_ROOT + 256;

/// A node's index is its codeword, and a link of 0 leads nowhere.
struct V42bisNode {
    uint16_t parent;
    uint16_t child; ///< the first; children stand in the order of their characters
    uint16_t sibling;
    uint8_t character;
    uint8_t length; ///< of the whole string; 0 for a free node
};

struct V42bisDictionary {
    int codewords; ///< N2
    int maxString; ///< N7
    uint16_t nextFree;
    uint16_t createdLast; ///< the far end does not know this string yet
    uint16_t current;     ///< the string matched so far
    bool currentSent;     ///< a flush or a change of mode has ended that string
    std::array<V42bisNode, V42BIS_MAX_CODEWORDS> nodes;
};

void V42bisInitDictionary(V42bisDictionary& dictionary, int codewords, int maxString);

/// Takes the next character. Answers the codeword of the string that it ends, or 0 if none is due. `work` counts the
/// nodes visited.
uint16_t V42bisMatchString(V42bisDictionary& dictionary, uint8_t character, int& work);

/// Ends the current string. Answers its codeword, or 0 if that has been given already.
uint16_t V42bisEndString(V42bisDictionary& dictionary);

/// Answers the codeword's string, written into `buffer`, and learns from it. Empty if the codeword is undefined.
ConstBytes V42bisDecodeCodeword(V42bisDictionary& dictionary, uint16_t codeword,
                                std::span<uint8_t, V42BIS_MAX_STRING> buffer, int& work);
