// Finds the two-symbol pattern with which V.27ter and V.29 start, and the reversal that ends it.
#pragma once

#include "pumps/classic/baseband/equaliser.h"

struct AlternationTest {
    int windowSymbols; ///< even; also the lag at which the pattern must repeat
    bool opposite;     ///< the two symbols are each other's negative, not merely different
};

struct AlternationSearch {
    int run;      ///< the slice's last symbols that go on with the pattern
    bool ended;   ///< at one symbol, the window was more the reverse of the pattern than not
    int endedAgo; ///< the samples of the slice that came after it
};

/// Examines the window that ends with each new symbol of the equaliser's slice.
AlternationSearch SearchAlternations(const Equaliser& eq, const AlternationTest& test);
