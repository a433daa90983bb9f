// The rings that the control device's clients read. All are used under the core lock. A writer never waits for its
// reader: it overwrites.
#pragma once

#include "base/types.h"

#include <array>
#include <string_view>
#include <utility>

/// Status lines, each ended by a NUL.
class StatusTextRing {
public:
    void Reset() { readPos = writePos = 0; }
    void Put(std::string_view line);
    /// One line, or as much of it as fits before a NUL. Answers the bytes written.
    size_t Read(Bytes out);

private:
    std::array<char, 16384> text;
    uint32_t readPos, writePos;
};

/// The receiver's constellation points. It has no memory until someone reads it.
class CaptureRing {
public:
    void Put(ConstSamples pairs);
    /// Whole pairs; answers the bytes written.
    size_t Read(Bytes out);
    void Free();

private:
    static constexpr uint32_t SAMPLES = 2 * 4096;

    Sample* samples;
    uint32_t readPos, writePos;
};

/// What is heard on the line while the speaker is on.
class CallAudioRing {
public:
    /// The samples that must gather after a reset before a read gets any.
    uint32_t minimumFillSetting;

    void Reset();
    void Put(Sample sample) { samples[std::exchange(writePos, (writePos + 1) % samples.size())] = sample; }
    /// Up to `most` samples, but never across the ring's end.
    ConstSamples Take(size_t most);

private:
    std::array<Sample, 8192> samples;
    uint32_t readPos, writePos;
    uint32_t minimumFill;
};
