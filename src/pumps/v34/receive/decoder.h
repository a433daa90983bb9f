// The data-mode decoder: from equalised points to the host's bits, and back to points for the receiver to learn from.
#pragma once

#include "pumps/v34/datapump/bit_sink.h"
#include "pumps/v34/receive/equaliser.h"
#include "pumps/v34/receive/viterbi.h"

struct V34Decoder {
    /// A batch is final once two more have followed it.
    static constexpr int FRAME_SLOTS = 3 * V34_BATCH_SYMBOLS / MAPPING_FRAME_SYMBOLS;
    static constexpr uint8_t UNTRACED = UINT8_MAX;

    struct Slot {
        std::array<V34TrellisStep, MAPPING_FRAME_PAIRS> steps;
        std::array<Complex16, MAPPING_FRAME_SYMBOLS> decided;
        /// The state that each step's decision was last traced back from, or UNTRACED.
        std::array<uint8_t, MAPPING_FRAME_PAIRS> tracedFrom;
        int position; ///< in the superframe
        int rateIndex;
    };

    V34EventHandler eventHandler;  ///< told LINE_WORSE, LINE_BETTER and RATE_SWITCHED
    V34FrameParameters frame;      ///< of the symbols coming in
    V34FrameParameters finalFrame; ///< of the bits going out, which follow a rate change later
    int position;
    int newRateIndex; ///< 0 unless a rate change waits for the end of the superframe

    std::array<Complex16, 3> filterHistory; ///< the newest first
    const V34TrellisDecoder* trellis;
    V34PathMetrics pathMetrics;
    uint32_t metricAverage; ///< 64 times what the best path gains in a batch
    bool lineWorse;         ///< than the rate was chosen for, by the last batch's verdict

    std::array<Slot, FRAME_SLOTS> slots; ///< a ring
    int oldestSlot;
    int slotsFilled;

    V34Precoder precoder; ///< as the transmitter's was after the last final frame
    int quadrant;
    Scrambler descrambler;
    uint32_t descramblerState;
    uint64_t bitAccumulator;
    int bitCount;
    int leadingBytes; ///< of B1, still to be dropped
    uint8_t auxBits;
    int auxBitCount;
};

/// Starts at the first symbol of B1. `powerOffset`, in 1/16 dB, moves both verdicts on the line towards more noise.
/// The caller reports `decoder.frame`.
void V34DecoderInit(V34Decoder& decoder, Role role, const V34DataFormat& format, int powerOffset,
                    V34EventHandler eventHandler);

inline void V34DecoderScheduleSwitch(V34Decoder& decoder, int rateIndex)
{
    decoder.newRateIndex = rateIndex;
}

/// Takes a batch, gives the best guess so far of what was sent, and delivers the bits of an earlier one.
/// `errorLevel` is the receiver's, as V34AveragePower; the four-point constellations are judged by it.
void V34RxDataBlock(V34Decoder& decoder, V34BitSink& sink, const V34Batch& symbols, V34Batch& decisions,
                    uint32_t errorLevel);
