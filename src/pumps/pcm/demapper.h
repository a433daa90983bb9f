// From the points of each data frame back to its bits: the inverse of V.90 clauses 5.4.3 to 5.4.5.
#pragma once

#include "pumps/pcm/analysis/design.h"
#include "pumps/pcm/slicer.h"

/// The most bits that a data frame can carry.
constexpr int MAX_FRAME_BITS = 48;
constexpr int BLOCK_FRAMES = BLOCK_SAMPLES / PCM_INTERVALS;
/// A bit for the sign of each symbol of a frame.
constexpr uint32_t ALL_SIGNS = Bit(PCM_INTERVALS) - 1;

struct PcmSignDecoder {
    int dataBits; ///< S: 6 without spectral shaping, down to 3
    uint8_t previous;
    uint8_t trellisState;
    uint8_t previousUnmasked;
    uint8_t previousDifference;
};

/// The data bits in the six signs of a frame, the first symbol's in bit 0.
uint32_t PcmDecodeSigns(PcmSignDecoder& decoder, uint32_t signs);

/// The number that six magnitudes stand for. The largest magnitude is digit 0, and interval 0 the lowest digit.
uint64_t PcmDecodeModulus(const PcmModuli& moduli, const PcmModuli& magnitudes);

struct PcmDemapper {
    PcmModuli moduli;
    std::array<bool, PCM_INTERVALS> robbed; ///< each point of the interval can arrive at three levels
    int modulusBits;                        ///< K
    PcmSignDecoder signs;

    // The frames of the last block, for the trace.
    std::array<uint64_t, BLOCK_FRAMES> numbers;
    std::array<uint8_t, BLOCK_FRAMES> signData;

    int FrameBits() const { return modulusBits + signs.dataBits; }
};

/// Gathers the signs of a frame's points into one word.
uint32_t PcmPackFrameBits(std::span<const PcmPoint> frame);

/// Turns a multiple of eight frames into bytes, and returns how many.
int PcmDemap(PcmDemapper& demapper, std::span<const PcmPoint> points, Bytes out);
