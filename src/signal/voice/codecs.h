// The host formats that need a codec: G.711 and IMA ADPCM.
#pragma once

#include "signal/dsp/g711.h"
#include "signal/voice/adpcm.h"
#include "signal/voice/host_stream.h"

struct VoiceCodecState {
    G711Law law;
    AdpcmState adpcmEncoder;
    AdpcmState adpcmDecoder;
    bool hasLowCode; ///< the source ran out in the middle of a byte
    uint8_t lowCode;
};

VoiceCodecState& VoiceCodec();

/// Both install their converters over HostStream()'s sink and source.
bool VoiceStartPcmStream(const StreamFormat& format);
bool VoiceStartAdpcmStream();
