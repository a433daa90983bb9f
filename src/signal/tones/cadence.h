// Recognises a call-progress tone by the lengths of its bursts and gaps.
#pragma once

#include "base/types.h"

#include <array>

struct MsRange {
    int32_t min;
    int32_t max;

    constexpr bool operator==(const MsRange&) const = default;
    constexpr bool Holds(int32_t ms) const { return ms >= min && ms <= max; }
};

/// Two cycles, A and B, that alternate.
struct Cadence {
    MsRange onA, offA, onB, offB;

    constexpr bool operator==(const Cadence&) const = default;
};

struct CadenceTracker {
    uint32_t tone; ///< its TONE_ bit
    Cadence cadence;
    int cyclesNeeded;
    bool halfIsEnough; ///< one fitting cycle counts, where otherwise two in a row must fit

    std::array<int32_t, 4> periodsMs; ///< off, on, off, on
    int position;                     ///< the period that is running
    int contraryBlocks;
    int cycles;
    bool recognised;
};

CadenceTracker CpdNewCadenceTracker(uint32_t tone, const Cadence& cadence, int cyclesNeeded);

/// Takes whether the tone is in this block; answers whether it stands recognised.
bool CpdTrackCadence(CadenceTracker& tracker, bool present);
