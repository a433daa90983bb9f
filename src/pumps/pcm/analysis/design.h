// The design of the downstream constellations that CP asks for (V.90 clause 8.5.2).
#pragma once

#include "pumps/pcm/analysis/law.h"

constexpr int MAX_CONSTELLATIONS = 6;
/// A constellation in CP: one bit for each Ucode.
constexpr int UCODE_MASK_BYTES = UCODES / 8;
/// In front of the masks: a nibble for each interval that names its constellation, then the dual-mask flag.
constexpr int MAPPING_HEADER_BYTES = 4;
constexpr int DUAL_MASK_BYTE = 3;
constexpr int MAX_MAPPING_BYTES = MAPPING_HEADER_BYTES + 2 * MAX_CONSTELLATIONS * UCODE_MASK_BYTES;

/// What the modem knows of the network, on the scale of the levels that leave its pad.
struct PcmNetwork {
    G711Law law;
    PcmPositionBytes positionMap;
    PcmPositionBytes positionParameters;
    int32_t positionCount;
    PcmLevelTables levelTables;
    PcmArrivalMaps levelIndexMap;
    int32_t padValue;
    int16_t marginScale;
};

/// An interval's four positions can lie in different level groups, and its constellation must suit them all.
struct PcmConstellationPlan {
    int count;
    std::array<uint8_t, PCM_INTERVALS> constellationOfInterval;
    std::array<uint8_t, MAX_CONSTELLATIONS> groupSets; ///< a bit for each level group served
};

struct PcmDesignGoal {
    int powerIndex; ///< the mean power must stay below this many half dB under 0 dBm0
    int minDistance;
    int forcedBits; ///< if not 0, drop the points that this many bits a frame do not need
    bool dualMasks; ///< also tell the codewords that the points turn into
};

struct PcmDesignResult {
    int bits; ///< K: carried by the magnitudes of one data frame; 0 if the design failed
    int bytes;
};

/// The positive points of each interval.
using PcmModuli = std::array<uint8_t, PCM_INTERVALS>;

/// floor(log2) of the product of the moduli; 0 for a product of 0.
int PcmFrameBits(const PcmModuli& moduli);

PcmConstellationPlan PcmMapConstellations(const PcmPositionBytes& groupOfPosition);

/// Whether one codeword can be named for each point after the pad, as the second set of masks needs.
bool PcmCheckPadConsistency(const PcmConstellationPlan& plan, const PcmNetwork& network);

/// Designs the constellations and writes CP's mapping parameters into `out`, which must hold zeros.
PcmDesignResult PcmDesignMappingParameters(const PcmNetwork& network, const PcmConstellationPlan& plan,
                                           const PcmDesignGoal& goal, Bytes out);
