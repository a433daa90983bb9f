// The last second of the modulator's output, from which the output filter and the echo cancellers read.
#pragma once

#include "signal/dsp/vector.h"

#include <array>

/// Samples are numbered as they are written, modulo 2^32.
struct V32EchoRing {
    static constexpr uint32_t LENGTH = 8192;
    /// The start of the ring is repeated after its end, so that no read has to wrap.
    static constexpr uint32_t LONGEST_READ = 120;

    std::array<Sample, LENGTH + LONGEST_READ> samples;
    uint32_t written;

    void Write(ConstSamples block)
    {
        const uint32_t start = written % LENGTH;
        DspCopy(block, Samples{samples}.subspan(start));
        if (start + block.size() > LENGTH)
            DspCopy(Samples{samples}.subspan(LENGTH, start + block.size() - LENGTH), samples);
        else if (start < LONGEST_READ)
            DspCopy(Samples{samples}.first(LONGEST_READ), Samples{samples}.subspan(LENGTH));
        written += static_cast<uint32_t>(block.size());
    }

    ConstSamples From(uint32_t number) const { return ConstSamples{samples}.subspan(number % LENGTH, LONGEST_READ); }
};
