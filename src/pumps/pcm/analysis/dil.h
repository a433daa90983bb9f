// Digital-impairment learning (V.90 clause 8.4.1): the sequence that the modem asks for, and the measurement of the
// level at which each Ucode arrives at each position of the network's signalling cycle.
#pragma once

#include "pumps/pcm/analysis/block.h"
#include "pumps/pcm/analysis/design.h"

constexpr int DIL_SEGMENTS = 120;
constexpr int DIL_SEGMENT_SYMBOLS = 210;
constexpr int SHORT_DIL_SEGMENT_SYMBOLS = 108;
/// The short DIL measures these Ucodes again, or the last two of them.
constexpr int SHORT_DIL_LOWEST_UCODE = 83;
constexpr int HIGHEST_MEASURED_UCODE = 111;
constexpr int SHORT_DIL_SEGMENTS = 58;
constexpr int SHORTEST_DIL_SEGMENTS = 4;

/// The request that Ja carries (V.90 table 12).
struct PcmDilDescriptor {
    uint8_t segmentCount;
    uint8_t signPatternBits;
    uint8_t trainingPatternBits;
    std::array<uint8_t, 16> signPattern;
    std::array<uint8_t, 16> trainingPattern;
    std::array<uint8_t, 8> segmentFrames; ///< H: for each chord, a segment's data frames less one
    std::array<uint8_t, 8> references;
    std::array<uint8_t, DIL_SEGMENTS> ucodes;
};

/// What the analysis learns about the network.
struct PcmLevelGroups {
    PcmPositionBytes groupOfPosition;
    PcmPositionBytes rbsFlag; ///< the first six are used
    int32_t groupCount;
    PcmLevelTables tables;
    int32_t padIndex;    ///< dB
    int16_t marginScale; ///< Q12: widens the design's spacing when a group rests on few measurements
};

struct PcmDilState {
    PcmDilDescriptor descriptor;
    bool shortDil;
    G711Law law;

    // The place in the sequence.
    int32_t posCounter;
    int32_t segment;
    int32_t segmentSymbol;
    bool polarityResolved;
    bool inverted;

    /// Sums of deviations while the sequence runs, then the measured levels. The short DIL keeps a row for each
    /// group instead of each position.
    std::array<PcmLevelTable, PCM_POSITIONS> measured;
    /// For each interval, how much repeated measurements of one Ucode have disagreed.
    std::array<int32_t, PCM_INTERVALS> scatter;
    std::array<int64_t, PCM_POSITIONS> alignmentError;

    PcmLevelGroups groups;
    int32_t dominantGroup;
    bool groupSpreadFlag; ///< the top levels differ widely within one group: the line distorts them
    int32_t networkGain;  ///< Q14; kept when an estimate fails
};

/// Goes back to asking for the full sequence.
void PcmResetDilDescriptor(PcmDilState& dil);

/// Asks for the short sequence instead. It opens with the Ucode that tells the stored groups apart best.
void PcmFindPeakOffset(PcmDilState& dil, int segments, std::span<const PcmLevelTable> storedTables);

/// The next symbol is the first of the sequence and lies at `position`.
void PcmStartDil(PcmDilState& dil, G711Law law, int position);
/// The same for the short sequence, which refines what is already known of the network.
void PcmStartShortDil(PcmDilState& dil, const PcmNetwork& known, int position);

void PcmDilReceiver(PcmDilState& dil, const PcmBlock& block);

/// Turns the sums into levels. An interval whose levels would not keep still has non-periodic robbed bits: it is
/// marked in rbsFlag and its levels are dropped.
void PcmFinishDil(PcmDilState& dil);

/// Corrects the group tables by what the short sequence measured.
void PcmAverageShortDil(PcmDilState& dil);

void PcmTraceLevelTable(const PcmLevelTable& table);
