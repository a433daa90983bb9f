// A circular delay line whose start is mirrored after its end, so that a tap reads a block without wrapping.
#pragma once

#include "base/types.h"

#include <array>

struct DspDelayLine {
    static constexpr int MAX_TAPS = 8;

    Sample* base;
    int length;
    int extra; ///< The longest block written or read at once.
    int write;
    std::array<int, MAX_TAPS> taps;
};

/// Takes the first length + extra samples of `buffer` and clears them.
void DspDelayLineInit(DspDelayLine& line, int length, int extra, Samples buffer);

/// Places a tap `delay` samples (0 to the length) behind the next sample to be written.
void DspDelayLineSetTap(DspDelayLine& line, int tap, int delay);

/// Moves a tap by up to the length, either way.
void DspDelayLineAdvanceTap(DspDelayLine& line, int tap, int samples);

void DspDelayLineWrite(DspDelayLine& line, ConstSamples block);

/// The `count` samples from a tap onwards.
inline Samples DspDelayLineRead(const DspDelayLine& line, int tap, int count)
{
    return {line.base + line.taps[tap], static_cast<size_t>(count)};
}
