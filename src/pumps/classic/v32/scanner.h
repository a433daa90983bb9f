// Finds the R and E sequences in the received bits.
#pragma once

#include "pumps/classic/v32/modes.h"

struct V32Scanner {
    std::array<uint8_t, 9> bytes; ///< oldest first
    RateWord receivedWord;
    bool rateSequenceSeen;
    bool endSequenceSeen;
};

/// Takes a word when R words have come before it, and stops looking once it has taken an E word.
void V32Scan(V32Scanner& scanner, ConstBytes bytes);
