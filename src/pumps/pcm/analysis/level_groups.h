// Sorting the measured positions into groups that the network treats alike, each with one table of levels.
#pragma once

#include "pumps/pcm/analysis/dil.h"

/// The least step that tells two Ucodes' levels apart; a smaller one means that they arrive as the same codeword.
constexpr int PcmSmallestStep(G711Law law)
{
    return law == G711Law::MU_LAW ? 6 : 10;
}

/// Fills dil.groups from dil.measured.
void PcmGroupPositions(PcmDilState& dil);

/// Averages the levels of Ucodes that arrive as one, and continues the tables above the measured Ucodes.
void PcmSmoothGroupTables(PcmDilState& dil);

/// Sets dil.groupSpreadFlag if the top levels spread by more than `limit` in all within the commonest group.
void PcmClassifyGroupSpread(PcmDilState& dil, int limit);
