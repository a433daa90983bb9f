// How a data rate is laid out in mapping frames, data frames and superframes (V.34 clause 8).
#pragma once

#include "pumps/v34/symbol_rate.h"
#include "signal/dsp/fixed_point.h"

#include <array>

/// 2D symbols in a mapping frame; they pair up into 4D symbols.
constexpr int MAPPING_FRAME_SYMBOLS = 8;
constexpr int MAPPING_FRAME_PAIRS = MAPPING_FRAME_SYMBOLS / 2;

/// The MP field that selects a trellis code.
enum class V34Trellis : uint8_t { STATES_16, STATES_32, STATES_64 };

/// The precoder's coefficients h1, h2 and h3 in Q14.
using V34Precoding = std::array<Complex16, 3>;

/// What the two modems agree for one direction.
struct V34DataFormat {
    int symbolRateIndex;
    int rateIndex;
    V34Trellis trellis;
    bool nonlinear;
    bool auxChannel;
    bool gainSelect; ///< takes the gains of the constellation with the auxiliary channel
    bool shaping;
    V34Precoding precoding;
};

struct V34FrameParameters : V34DataFormat {
    int powerOffset; ///< 1/16 dB, for powerScale
    bool precoderOn;
    int8_t framesPerSuperframe;       ///< J
    int8_t mappingFramesPerDataFrame; ///< P
    int8_t longFrames;                ///< r
    int8_t bitsPerMappingFrame;       ///< b
    int8_t auxBitsPerDataFrame;       ///< W
    int8_t shellBits;                 ///< K
    int8_t uncodedBits;               ///< q
    int8_t rings;                     ///< M
    int8_t trellisStates;
    int32_t bitsPerDataFrame; ///< N
    int32_t powerScale;       ///< the decoder's nominal path metric
    int16_t precoderStep;     ///< the precoder adds multiples of this to a point
    int16_t outputGain;       ///< Q9
    int16_t nonlinearGain;    ///< Q9
    int16_t decoderGain1;     ///< Q14, undoing outputGain
    int16_t decoderGain2;     ///< Q14, undoing nonlinearGain
    uint16_t syncPattern;
};

/// The symbol rate must offer the data rate: see V34RateOffered.
void V34SetFrameParameters(V34FrameParameters& frame, const V34DataFormat& format, int powerOffset);

/// Derives the rest again after a change of `rateIndex`.
void V34ComputeFrameParameters(V34FrameParameters& frame);

/// The bits of one mapping frame, in the order in which they are sent: the shell bits, then for each 4D symbol its
/// I bits and the uncoded bits of its two points.
struct V34FrameLayout {
    int dataBits; ///< all but the auxiliary bit
    int shellBits;
    std::array<int, MAPPING_FRAME_PAIRS> iBits;
    bool auxBit; ///< the first I bit belongs to the auxiliary channel
};

// A `position` counts mapping frames from the start of the superframe.

V34FrameLayout V34LayoutAt(const V34FrameParameters& frame, int position);

/// Bit j inverts the trellis bit of 4D symbol j (clause 9.6.3).
unsigned V34SuperframeSyncBits(const V34FrameParameters& frame, int position);

/// Data mode opens with B1, which is the last data frame of a superframe.
constexpr int V34FirstPosition(const V34FrameParameters& frame)
{
    return (frame.framesPerSuperframe - 1) * frame.mappingFramesPerDataFrame;
}

constexpr int V34NextPosition(const V34FrameParameters& frame, int position)
{
    return position + 1 < frame.framesPerSuperframe * frame.mappingFramesPerDataFrame ? position + 1 : 0;
}

/// The scrambled ones that fill B1.
constexpr int V34LeadingOnes(const V34FrameParameters& frame)
{
    return frame.bitsPerDataFrame - frame.auxBitsPerDataFrame;
}
