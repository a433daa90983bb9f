// CPd (V.92 table 30): the constellations and filters that the digital modem has designed for the PCM upstream.
#pragma once

#include "base/types.h"

#include <array>

constexpr int UPSTREAM_FRAME_SYMBOLS = 12;
constexpr int MAX_UPSTREAM_FRAME_BITS = 72;
/// As much as INFO1a offers for one section of the filters.
constexpr int MAX_UPSTREAM_TAPS = 128;

// Fields of the first word.
constexpr BitField CPD_RATE{4, 5}; ///< 1 for 24000 bit/s, 0 to clear down
constexpr uint16_t CPD_EXTEND_E = Bit(11);

struct UpstreamFilter {
    int length;
    std::array<int16_t, MAX_UPSTREAM_TAPS> taps; ///< the oldest sample's first

    ConstSamples Taps() const { return std::span{taps}.first(length); }
};

struct UpstreamConstellation {
    int count;
    std::array<int16_t, 128> levels; ///< the positive half, rising
    bool rising;                     ///< as the far end sent them, so that a search may stop once past the best
};

struct UpstreamParameters {
    static constexpr int CONSTELLATIONS = 6;

    int bitsPerFrame;
    int trellisStates;
    uint16_t gain;                                             ///< Q18
    std::array<uint8_t, UPSTREAM_FRAME_SYMBOLS> positionSteps; ///< the moduli

    UpstreamFilter precoderZeros;  ///< Q15, from the last level chosen backwards
    UpstreamFilter precoderPoles;  ///< Q14, from the last precoded value
    UpstreamFilter prefilterZeros; ///< Q15, from the present precoded value
    UpstreamFilter prefilterPoles; ///< Q14, from the last output

    std::array<uint8_t, UPSTREAM_FRAME_SYMBOLS / 2> constellationOfPosition; ///< the same in both halves of a frame
    std::array<UpstreamConstellation, CONSTELLATIONS> constellations;
};

/// Every fourth symbol carries the trellis code's redundant bit, which doubles its classes.
constexpr bool CarriesTrellisBit(int position)
{
    return position % 4 == 3;
}

/// Takes over the parts that a CPd holds and keeps the others. Returns false, having changed nothing, if the frame is
/// malformed or would leave parameters that cannot be sent with.
bool V92ParseUpstreamParameters(ConstBytes body, UpstreamParameters& parameters);
