// The Viterbi search of V.34's three trellis codes, over the unbounded lattice.
#pragma once

#include "pumps/v34/datapump/trellis.h"

constexpr int MAX_TRELLIS_STATES = 64;
using V34PathMetrics = std::array<uint32_t, MAX_TRELLIS_STATES>;

/// One 4D symbol as received, and how the best path into each state came through it.
struct V34TrellisStep {
    std::array<Complex16, 2> received;
    std::array<uint8_t, MAX_TRELLIS_STATES> branch;
    std::array<uint8_t, 32> subsets; ///< the best pair of 2D subsets for each parity and encoder input
    bool inverted;                   ///< by a superframe sync bit
};

struct V34TrellisDecoder {
    int states;
    /// Extends every path by the step's received points.
    void (*addCompareSelect)(V34PathMetrics&, V34TrellisStep&);
    /// Gives the lattice points of the path that ends in `state`, and returns the state that it came from.
    int (*traceBack)(const V34TrellisStep&, int state, Points decided);
};

const V34TrellisDecoder& V34SelectTrellisDecoder(int states);
