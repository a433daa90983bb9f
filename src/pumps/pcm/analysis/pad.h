// The network's digital pad. The equaliser has undone its gain, but the pad's output is G.711 again, so the measured
// levels fall on the law's grid only when scaled by that gain.
#pragma once

#include "pumps/pcm/analysis/dil.h"

/// The gain of each pad from 0 to 6 dB, in Q14. Networks build 3 and 6 dB as exactly 1/sqrt(2) and 1/2.
inline constexpr std::array<int16_t, MAX_PAD_DB + 1> PcmPadGainTable{16384, 14602, 13014, 11585, 10338, 9213, 8192};

/// For each interval, the mean measured magnitude of each Ucode.
using PcmIntervalLevels = std::array<std::array<int16_t, UCODES>, PCM_INTERVALS>;

/// Sets `gain` (Q14), unless the levels allow no estimate.
void PcmEstimateNetworkGain(const PcmIntervalLevels& levels, G711Law law, int32_t& gain);

/// Estimates the pad into dil.groups.padIndex and returns it.
int PcmDetectPad(PcmDilState& dil);

/// Scales the group tables to the levels that leave the pad, and finds each level's codeword. Returns the pad's gain.
int PcmScaleGroupTables(const PcmDilState& dil, PcmArrivalMaps& arrivalMaps, PcmLevelTables& scaledTables);

/// The inverse of a pad's gain in Q13, as CP carries it.
constexpr uint16_t PcmReciprocalLevel(int padIndex)
{
    return static_cast<uint16_t>((1 << 27) / PcmPadGainTable[padIndex]);
}
