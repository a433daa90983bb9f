// The differential phase code of V.27ter and V.29 (Table 1 of each). Phases count eighths of a turn, and a symbol's
// first bit is its lowest.
#pragma once

#include "base/types.h"

/// The phase after a symbol of two or three bits.
constexpr int NextPhase(int phase, int symbol, int bits)
{
    constexpr uint8_t CHANGES[] = {1, 6, 2, 5, 0, 7, 3, 4};
    return (phase + (bits == 2 ? CHANGES[symbol] & ~1 : CHANGES[symbol])) & 7;
}

/// The symbol that leads from one phase to another.
constexpr int SymbolBetween(int from, int to, int bits)
{
    constexpr uint8_t SYMBOLS[] = {4, 0, 2, 6, 7, 3, 1, 5};
    return SYMBOLS[(to - from) & 7] & (Bit(bits) - 1);
}
