// From equalised points to decisions and bytes.
#pragma once

#include "pumps/classic/v32/viterbi.h"
#include "signal/dsp/bits.h"

struct V32Decoder {
    V32Mode mode;
    Scrambler replica; ///< of the far modem's scrambler, for its training signal
    uint32_t replicaState;
    Scrambler descramble;
    uint32_t descramblerState;
    uint8_t diffState;
    V32Viterbi viterbi;
    int skipSymbols;      ///< decoded symbols still to be left out of the data
    uint16_t pendingBits; ///< of a partly packed octet, after symbols were left out
    int pendingCount;
};

void V32StartDecoder(V32Decoder& decoder, Role role);
void V32ResetDecoder(V32Decoder& decoder);
void V32SetDecoderMode(V32Decoder& decoder, V32Mode mode);

/// Replaces a group's points, on the scale of GRID, by their decisions. Returns the front of `room`, filled with the
/// data: none in training, and that of the group before at the trellis-coded rates.
Bytes V32Decide(V32Decoder& decoder, Points points, Bytes room);
