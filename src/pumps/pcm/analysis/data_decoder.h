// The downstream decoder for a constellation that CPt or CP has asked for, with its watch on the line's quality and
// on the signals that break into data.
#pragma once

#include "pumps/pcm/demapper.h"
#include "pumps/v34/datapump/bit_sink.h"

/// Where CP and CPt hold their mapping parameters.
constexpr int CP_MAPPING_OFFSET = 10;
/// In their second byte: Sr, the sign bits of each frame that are spent on spectral shaping.
constexpr BitField CP_SHAPING{5, 2};

/// A constellation is meant for an rms error of its least spacing times levelScale over this.
constexpr int SPACING_SCALE = 1536;

/// Looks for R and Rf, which are sent at the top level of each interval, with a sign slicer of its own.
struct PcmPatternDetector {
    std::array<int16_t, PCM_INTERVALS> topLevel;
    std::array<Sample, PARTIAL_RESPONSE_MEMORY + BLOCK_SAMPLES> symbols;
    uint32_t signPatterns; ///< a byte for each of the last four frames, the latest lowest
    int32_t patternCount;
    int32_t patternConfirm;
};

struct PcmDecoderState {
    PcmSlicer slicer;
    PcmDemapper demapper;
    bool sequenceSearch;

    // The mean squared error, and the bounds within which the constellation suits it.
    int32_t mseAverage;
    int32_t mseShift;
    int32_t mseHigh;
    int32_t mseLow;

    bool patternArmed;
    bool alternatePatterns; ///< Rf counts too
    PcmPatternDetector patterns;

    int32_t divertSamples; ///< of B1d, which is not for the host
    uint32_t descramblerState;
    V34EventHandler eventHandler;
};

struct PcmDecoderSetup {
    ConstBytes cp;
    int framePhase;             ///< the position of the next symbol
    ConstSamples recentSymbols; ///< the four before it
    PcmFeedbackPair feedback;
    bool sequenceSearch;
    /// Data, and not training: it begins with B1d, is descrambled here, and may be broken off by R.
    bool patternArmed;
    uint32_t descramblerSeed;
    int levelScale;
    int window; ///< the sequence search's delay
    V34EventHandler eventHandler;
};

void PcmStartDataDecoder(PcmDecoderState& decoder, const PcmNetwork& network, const PcmDecoderSetup& setup);

/// Reports LINE_WORSE and LINE_BETTER and, when armed, R, R_BAR, RF and RF_BAR.
void PcmDataDecoder(PcmDecoderState& decoder, const PcmBlock& block, V34BitSink& sink);
