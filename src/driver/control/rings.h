// The rings that the control device's clients read. All are used under the core lock. A writer never waits for its
// reader: it overwrites.
#pragma once

#include "base/types.h"

#include <array>
#include <string_view>
#include <utility>

struct ModemDeviceExtension;

/// Status lines, each ended by a NUL.
struct StatusTextRing {
    std::array<char, 16384> text;
    uint32_t readPos, writePos;
};

/// The receiver's constellation points, as pairs of samples. It has no memory until someone reads it.
struct CaptureRing {
    static constexpr uint32_t PAIRS = 4096;

    Sample* samples;
    /// In pairs.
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

/// Adds a status line, unless it is empty.
void StatPutText(ModemDeviceExtension& port, std::string_view text);
/// One line, or as much of it as fits before a NUL. Answers the bytes written.
size_t StatReadTextRing(ModemDeviceExtension& port, Bytes out);

/// Drops the pairs while no client has read any.
void DrvPutCaptureSamples(ModemDeviceExtension& port, ConstSamples pairs);
/// Whole pairs, oldest first; answers how many. The first read makes the ring.
size_t XfaceReadCaptureRing(ModemDeviceExtension& port, Bytes out);
