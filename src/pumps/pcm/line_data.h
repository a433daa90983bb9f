// What a V.92 call learned about its line, kept so that the next call to the same number can skip most of the training.
#pragma once

#include "base/types.h"

#include <array>

/// G.711 magnitudes, numbered from the smallest. A signed Ucode adds UCODES for the negative sign.
constexpr int UCODES = 128;
constexpr int SIGNED_UCODES = 2 * UCODES;
/// Symbols in a data frame; a symbol's place in it is its interval.
constexpr int PCM_INTERVALS = 6;
/// Symbols in the network's signalling cycle; a symbol's place in it is its position.
constexpr int PCM_POSITIONS = 24;
/// Positions that the network treats alike form a level group.
constexpr int MAX_LEVEL_GROUPS = 6;
constexpr int MAX_PAD_DB = 6;

constexpr int PCM_EQUALISER_LENGTH = 96;
constexpr int PCM_SHAPING_TAPS = 8;
constexpr int PCM_ECHO_TAPS = 120;

/// The values of V92LineData::filterTableIndex.
constexpr int32_t DEFAULT_REINTEGRATION = 0;
constexpr int32_t ALTERNATIVE_REINTEGRATION = 6;

/// The level at which each signed Ucode arrives.
using PcmLevelTable = std::array<int16_t, SIGNED_UCODES>;
using PcmLevelTables = std::array<PcmLevelTable, MAX_LEVEL_GROUPS>;
/// For each level group, the Ucode that the network turns each positive Ucode into.
using PcmArrivalMaps = std::array<std::array<uint8_t, UCODES>, MAX_LEVEL_GROUPS>;
using PcmPositionBytes = std::array<uint8_t, PCM_POSITIONS>;

struct V92LineData {
    bool valid;
    uint8_t qcSignal;   ///< the quick-connect signal heard in phase 1
    int32_t modemGuess; ///< a DigitalModem
    uint8_t phase2Byte; ///< non-zero on a mu-law network
    int32_t phase2Word; ///< the level of ANSpcm

    // The digital impairments.
    PcmPositionBytes positionMap;        ///< the level group of each position
    PcmPositionBytes positionParameters; ///< in the first six: 1 for an interval with non-periodic robbed bits
    PcmLevelTables levelTables;
    PcmArrivalMaps levelIndexMap;
    int32_t padValue; ///< dB
    int16_t marginScale;
    uint8_t positionCount; ///< level groups in use

    // The receiver.
    uint8_t receiverFlag; ///< the shaping filter is in use
    std::array<int32_t, PCM_SHAPING_TAPS> receiverWords;
    std::array<int32_t, PCM_EQUALISER_LENGTH> equaliserTaps;
    int32_t errorLevel;

    // The front end.
    uint32_t frontEndGain;
    uint8_t frontEndFlagA; ///< first difference
    uint8_t frontEndFlagB; ///< re-integration
    int32_t filterTableIndex;
    int32_t timingAccumulator;

    // Phase 2.
    std::array<int16_t, 6> info1cCopy;
    std::array<int16_t, 6> info1cWork; ///< the last INFO1c decoded; not persisted
    /// For each V.34 symbol rate: pre-emphasis, high carrier, SNR, highest rate.
    std::array<std::array<int16_t, 4>, 6> symbolRateRecords;
    /// Frequency offset, timing offset, the two power reductions and, as unsigned values, the two response spans.
    std::array<int16_t, 6> phase2Values;
    std::array<uint8_t, 5> phase2Bytes;
    int32_t phase2Int;
    int16_t phase2ShortA;
    int16_t phase2ShortB;

    // No call writes these two: they only travel from a loaded record into the next one saved.
    std::array<int32_t, PCM_ECHO_TAPS> echoTaps;
    int32_t echoTapsValid;
};

V92LineData& StoredLineData();

/// Whether the fields that the pumps use as indices are in range. A record that fails must not be marked valid: its
/// check word says only that it was stored whole.
constexpr bool PcmLineDataInRange(const V92LineData& data)
{
    if (data.positionCount < 1 || data.positionCount > MAX_LEVEL_GROUPS)
        return false;
    for (const uint8_t group : data.positionMap) {
        if (group >= data.positionCount)
            return false;
    }
    return data.padValue >= 0 && data.padValue <= MAX_PAD_DB &&
           (data.filterTableIndex == DEFAULT_REINTEGRATION || data.filterTableIndex == ALTERNATIVE_REINTEGRATION);
}
