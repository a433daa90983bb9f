// A ring of about a second of audio. One place stays free, so that a full ring differs from an empty one.
#pragma once

#include "base/types.h"

#include <array>

class SampleRing {
public:
    static constexpr int SIZE = 8192;

    int Available() const { return (writeIndex - readIndex) & (SIZE - 1); }
    int Room() const { return SIZE - 1 - Available(); }
    void Clear() { readIndex = writeIndex; }

    /// Both move as many samples as they can, and answer how many.
    int Write(ConstSamples from);
    int Read(Samples to);

private:
    std::array<Sample, SIZE> samples;
    int writeIndex;
    int readIndex;
};
