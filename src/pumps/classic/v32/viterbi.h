// The decoder of the 8-state trellis code. It works on the lattice of constellations.h.
#pragma once

#include "pumps/classic/v32/modes.h"
#include "signal/dsp/fixed_point.h"

struct V32Viterbi {
    static constexpr int STATES = 8;

    struct Group {
        std::array<Complex16, V32_GROUP_SYMBOLS> points;
        /// The branch by which each state was best reached, at each symbol.
        std::array<std::array<uint8_t, STATES>, V32_GROUP_SYMBOLS> branches;
    };

    std::array<uint32_t, STATES> metrics;
    std::array<Group, 2> groups;
    int newest;
};

/// Replaces a group's points by the lattice points that are likeliest so far, and gives the final ones of the group
/// before it.
void V32ViterbiDecode(V32Viterbi& viterbi, Points points, Points previous);
