// The staging between blocks at the codec's rate and frames of BLOCK_SAMPLES at FRAME_RATE_HZ.
#pragma once

#include "signal/dsp/vector.h"
#include "signal/framework/resampler.h"

#include <array>

/// Samples that wait for a resampler. Blocks are at most BLOCK_SAMPLES long.
struct FrameBuffer {
    std::array<Sample, MAX_BLOCK_SAMPLES> samples;
    int fill;
    int32_t phase;

    Samples Room(int count)
    {
        fill += count;
        return Samples(samples).subspan(fill - count, count);
    }

    ConstSamples Filled() const { return ConstSamples(samples).first(fill); }

    void Consume(int count)
    {
        DspSlide(Samples(samples).first(fill), count);
        fill -= count;
    }
};

struct RxFrames : FrameBuffer {
    static constexpr int NEED = CODEC_RATE_HZ * BLOCK_SAMPLES / FRAME_RATE_HZ + RESAMPLER_TAPS;
    static constexpr int START_FILL = NEED - BLOCK_SAMPLES;

    void Reset() { *this = {{.fill = START_FILL}}; }
    void Put(ConstSamples block) { DspCopy(block, Room(Count(block))); }

    /// False if too little is waiting for a frame.
    bool Take(Samples frame)
    {
        if (fill < NEED)
            return false;
        Consume(DpResample8000To7200(Filled(), frame, phase));
        return true;
    }
};

struct TxFrames : FrameBuffer {
    static constexpr int NEED = FRAME_RATE_HZ * BLOCK_SAMPLES / CODEC_RATE_HZ + 3 + RESAMPLER_TAPS;
    static constexpr int START_FILL = 64;

    void Reset() { *this = {{.fill = START_FILL}}; }

    /// Calls makeFrame(frame) as often as the block needs.
    template <typename MakeFrame>
    void Fill(Samples block, const MakeFrame& makeFrame)
    {
        while (fill < NEED)
            makeFrame(Room(BLOCK_SAMPLES));
        Consume(DpResample7200To8000(Filled(), block, phase));
    }
};
