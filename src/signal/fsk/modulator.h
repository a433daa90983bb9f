// The FSK transmitter: raw bits, least significant first, as continuous-phase tones.
#pragma once

#include "base/hooks.h"
#include "signal/fsk/channel.h"

struct FskModulator {
    FskChannel channel;
    uint8_t octet;
    int bitsLeft;     ///< in the octet, after the bit being sent
    int32_t bitClock; ///< what is left of that bit, in samples with 16 fraction bits
    int32_t step;
    int32_t phase;
    std::array<Sample, FSK_TX_TAPS + BLOCK_SAMPLES> line;
};

/// Fills a block of up to BLOCK_SAMPLES, asking `source` for one octet at a time. A modulator starts as `{channel}`.
void FskModulate(FskModulator& modulator, ByteSource source, Samples block);

/// Ends the octet being sent with the bit that is being sent, and answers how many of its bits have begun.
int FskCutOctet(FskModulator& modulator);
