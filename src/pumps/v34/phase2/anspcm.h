// ANSpcm, the digital modem's answer tone (V.92 clause 8.3.1). Its codewords are known one by one, so the receiver can
// tell from them whether the stored equaliser and level tables still fit the line.
#pragma once

#include "pumps/pcm/analysis/block.h"
#include "pumps/pcm/line_data.h"

/// Codewords in 79 periods of the tone.
constexpr int ANSPCM_PERIOD = 301;

constexpr int ANSPCM_LEVELS = 4;

struct AnsPcmReceiver {
    static constexpr int HISTORY = 24;

    const uint8_t* pattern; ///< ANSPCM_PERIOD signed Ucodes
    int level;              ///< 0 is the loudest; each of the others is about 3 dB softer
    bool lineInverted;
    int codewordCount;

    std::array<int32_t, HISTORY> history;       ///< the end of the last block
    int phase;                                  ///< of the slip that put ANSpcm's start at the start of a block
    int alignment;                              ///< the position in the network's cycle at which a block starts
    std::array<uint32_t, PCM_POSITIONS> errors; ///< for each alignment
};

/// Starts afresh, expecting the law that the stored data name and the level that the digital modem has announced.
void V92QcSetPattern(AnsPcmReceiver& rx, const V92LineData& stored);

void V92QcKeepHistory(AnsPcmReceiver& rx, std::span<const int32_t> equalised);

/// Looks for the reversal of QTS in a block. On finding it, has the PCM receiver start its next block with ANSpcm.
bool V92QcFindReversalPhase(AnsPcmReceiver& rx, std::span<const int32_t> equalised);

/// Writes the block that the stored tables predict, and weighs every other alignment against what has arrived.
void V92QcAlignmentReceiver(AnsPcmReceiver& rx, const V92LineData& stored, const PcmBlock& block);

/// Adopts the alignment that has fitted best, and starts the weighing again.
int V92QcChooseAlignment(AnsPcmReceiver& rx);

/// Hears the 2100 Hz of ANSpcm on the codec's own samples.
struct QcToneDetector {
    static constexpr int TAPS = 32;

    std::array<Sample, TAPS + BLOCK_SAMPLES> input;
    std::array<Sample, 2 * BLOCK_SAMPLES> output;
    int32_t level;
};

/// Whether the tone is present at the end of the block. A zeroed detector is ready.
bool V92QcToneDetector(QcToneDetector& detector, ConstSamples block);
