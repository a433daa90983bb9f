// The deciders of the digital modem's training signals, all of which send one Ucode with either sign.
#pragma once

#include "pumps/pcm/analysis/block.h"
#include "pumps/pcm/analysis/design.h"

#include <optional>

/// Every block starts at position 0 as far as these receivers are concerned.
struct PcmTrainingState {
    static constexpr int REVERSAL_HISTORY = 24;

    std::array<Sample, PARTIAL_RESPONSE_MEMORY + BLOCK_SAMPLES> symbols;
    uint32_t scramblerState; ///< regenerates TRN1d
    int16_t level;
    int16_t dilGain; ///< Q14: how the training Ucode arrives, against its nominal level

    bool differential;
    bool previousBit;

    // Robbed bits move the training level at some positions.
    bool tracking;
    std::array<int32_t, PCM_POSITIONS> positionLevels; ///< Q16

    // With stored line data, those levels are known, but not where the cycle begins nor which way round the wires are.
    std::array<int16_t, PCM_POSITIONS> expectedPos;
    std::array<int16_t, PCM_POSITIONS> expectedNeg;
    std::array<bool, PARTIAL_RESPONSE_MEMORY + BLOCK_SAMPLES> knownBits;
    std::array<int32_t, PCM_POSITIONS> alignmentEnergy;
    int32_t energyNormal;
    int32_t energyInverted;

    std::array<int32_t, REVERSAL_HISTORY + BLOCK_SAMPLES> reversalLine;
};

/// The decided signs of a block, a bit each.
using PcmSignBits = std::array<uint8_t, BLOCK_SAMPLES / 8>;

void PcmNullReceiver(const PcmBlock& block);

/// The first period that comes back negated starts this far ahead of a reversal.
constexpr int SIGN_REVERSAL_LEAD = 7;

/// Where Sd or QTS, which have a period of six symbols, is reversed in a stretch of the equaliser's output.
std::optional<int> PcmFindSignReversal(ConstLongSamples line);

/// Needs an equaliser that is already trained. `history` is its last 24 outputs.
void PcmStartSignReversalDetector(PcmTrainingState& state, ConstLongSamples history);
/// Finds where Sd is reversed, counted from the start of this block; that may have been in the block before.
std::optional<int> PcmSignReversalReceiver(PcmTrainingState& state, const PcmBlock& block);

/// The next block is the start of TRN1d.
void PcmStartKnownSequenceReceiver(PcmTrainingState& state, G711Law law, int ucode);
void PcmKnownSequenceReceiver(PcmTrainingState& state, const PcmBlock& block);

/// The same with stored levels, which it tries at every alignment and in both polarities.
void PcmStartAlignmentReceiver(PcmTrainingState& state, const PcmNetwork& network, int ucode);
void PcmAlignmentReceiver(PcmTrainingState& state, const PcmBlock& block);
void PcmResetAlignmentSearch(PcmTrainingState& state);
/// Adopts the alignment that has fitted best, and returns it.
int PcmChooseAlignment(PcmTrainingState& state);
/// Whether the signal is inverted. If so the caller must negate the equaliser.
bool PcmResolvePolarity(PcmTrainingState& state);

/// Slices the partial response itself, so that it needs no history and falls into step with any signal.
void PcmStartThreeLevelReceiver(PcmTrainingState& state, G711Law law, int ucode);
/// The same without differential decoding.
void PcmStartThreeLevelReceiverPlain(PcmTrainingState& state, G711Law law, int ucode);
PcmSignBits PcmThreeLevelReceiver(PcmTrainingState& state, const PcmBlock& block);

/// Decides with feedback and learns the level at each position, so that robbed bits do not disturb the equaliser.
void PcmStartTrackingReceiver(PcmTrainingState& state, G711Law law, int ucode);
/// The same, taking over the levels of the alignment receiver.
void PcmStartDifferentialTrackingReceiver(PcmTrainingState& state);
PcmSignBits PcmTrackingBinaryReceiver(PcmTrainingState& state, const PcmBlock& block);

/// Traces the tracked levels, as they are and gathered into at most six clusters.
void PcmTracePositionLevels(const PcmTrainingState& state, G711Law law, int ucode);
