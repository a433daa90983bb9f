// Between the sound card's 48000 Hz and the modem's 8000 Hz, a block of 96 ms at a time.
#pragma once

#include "base/types.h"

#include <array>

constexpr int VOICE_RATE_FACTOR = 6;
constexpr int VOICE_RATE_HZ = VOICE_RATE_FACTOR * CODEC_RATE_HZ;
constexpr int VOICE_LINE_SAMPLES = 768;
constexpr int VOICE_SOUND_SAMPLES = VOICE_RATE_FACTOR * VOICE_LINE_SAMPLES;
constexpr int VOICE_FILTER_TAPS = 192;

using VoiceLineBlock = std::array<Sample, VOICE_LINE_SAMPLES>;
using VoiceSoundBlock = std::array<Sample, VOICE_SOUND_SAMPLES>;

class SvcDecimator {
public:
    void Convert(const VoiceSoundBlock& sound, VoiceLineBlock& line);

private:
    std::array<Sample, VOICE_FILTER_TAPS + VOICE_SOUND_SAMPLES> decimatorBuffer{};
};

class SvcInterpolator {
public:
    /// Where the next block is to be put. It still holds the last one.
    Samples Input() { return Samples(interpolatorBuffer).last(VOICE_LINE_SAMPLES); }
    void Convert(VoiceSoundBlock& sound);

private:
    std::array<Sample, VOICE_FILTER_TAPS + VOICE_LINE_SAMPLES> interpolatorBuffer{};
};
