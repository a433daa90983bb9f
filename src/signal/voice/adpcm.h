// IMA ADPCM: four bits to a sample.
#pragma once

#include "base/types.h"

/// Zero-filled, it is ready for the start of a stream.
struct AdpcmState {
    int32_t predictor;
    int32_t index;
};

uint8_t VoiceEncodeAdpcm(AdpcmState& state, Sample sample);
/// Takes the low four bits.
Sample VoiceDecodeAdpcm(AdpcmState& state, uint8_t code);
