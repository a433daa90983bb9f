// The framing of V.34 data mode.
#include "pumps/v34/datapump/frame_parameters.h"

#include "pumps/v34/rate_table.h"
#include "signal/dsp/scalar.h"

namespace {

constexpr int SUPERFRAME_MS = 280;
constexpr int AUX_BPS = 200;
constexpr int MAX_I_BITS = 3 * MAPPING_FRAME_PAIRS;
/// From this frame size on, the precoder works on a lattice twice as coarse.
constexpr int COARSE_PRECODER_BITS = 56;

/// The path metric of a line that just carries the rate.
constexpr uint8_t NOMINAL_METRIC[V34_SYMBOL_RATES][V34_DATA_RATES] = {
    {105, 118, 122, 126, 128, 130, 132, 134, 136, 138, 139, 140, 141, 142},
    {0, 118, 120, 124, 126, 128, 130, 132, 134, 136, 137, 138, 139, 140},
    {0, 118, 120, 123, 126, 128, 130, 132, 134, 135, 137, 138, 139, 140},
    {0, 118, 119, 123, 126, 127, 129, 131, 132, 134, 136, 137, 138, 139},
    {0, 118, 119, 122, 125, 127, 128, 130, 131, 133, 135, 136, 137, 138},
    {0, 118, 118, 121, 124, 126, 128, 129, 131, 132, 134, 135, 136, 137},
};

/// Sent from bit 1 upwards, one bit to each half data frame.
constexpr uint16_t SYNC_OF_7_FRAMES = 0x3FDC;
constexpr uint16_t SYNC_OF_8_FRAMES = 0xBFDC;

void ComputeGains(V34FrameParameters& frame)
{
    const auto gain = [&](auto accessor) {
        return Wrap16(
            accessor(frame.symbolRateIndex, frame.rateIndex, frame.gainSelect, frame.shaping, frame.precoderOn));
    };
    frame.outputGain = gain(V34RateOutputGain);
    frame.decoderGain1 = gain(V34RateOutputGainInverse);
    frame.nonlinearGain = gain(V34RateNonlinearGain);
    frame.decoderGain2 = gain(V34RateNonlinearGainInverse);
    frame.powerScale = static_cast<int32_t>(
        uint64_t{DspDbToPower(frame.powerOffset)} * NOMINAL_METRIC[frame.symbolRateIndex][frame.rateIndex - 1] >> 12);
}

} // namespace

void V34SetFrameParameters(V34FrameParameters& frame, const V34DataFormat& format, int powerOffset)
{
    static_cast<V34DataFormat&>(frame) = format;
    frame.powerOffset = powerOffset;
    frame.precoderOn = format.precoding != V34Precoding{};
    frame.trellisStates = format.trellis == V34Trellis::STATES_64   ? 64
                          : format.trellis == V34Trellis::STATES_32 ? 32
                                                                    : 16;
    V34ComputeFrameParameters(frame);
}

void V34ComputeFrameParameters(V34FrameParameters& frame)
{
    const int8_t j = frame.framesPerSuperframe = V34_DATA_FRAMES[frame.symbolRateIndex];
    const int8_t p = frame.mappingFramesPerDataFrame = V34_MAPPING_FRAMES[frame.symbolRateIndex];
    const auto bitsPerDataFrame = [=](int bps) { return bps * SUPERFRAME_MS / (1000 * j); };
    frame.syncPattern = j == 8 ? SYNC_OF_8_FRAMES : SYNC_OF_7_FRAMES;
    frame.auxBitsPerDataFrame = static_cast<int8_t>(frame.auxChannel ? bitsPerDataFrame(AUX_BPS) : 0);
    frame.bitsPerDataFrame = bitsPerDataFrame(frame.rateIndex * V34_RATE_STEP_BPS) + frame.auxBitsPerDataFrame;

    const int b = (frame.bitsPerDataFrame + p - 1) / p;
    const int mappedBits = std::max(b - MAX_I_BITS, 0);
    const int q = std::max(mappedBits - V34_MAX_SHELL_BITS + MAPPING_FRAME_SYMBOLS - 1, 0) / MAPPING_FRAME_SYMBOLS;
    frame.bitsPerMappingFrame = static_cast<int8_t>(b);
    frame.longFrames = static_cast<int8_t>(frame.bitsPerDataFrame - p * (b - 1));
    frame.uncodedBits = static_cast<int8_t>(q);
    frame.shellBits = static_cast<int8_t>(mappedBits - MAPPING_FRAME_SYMBOLS * q);
    frame.rings = V34_RINGS[frame.shaping][frame.shellBits];
    frame.precoderStep = b < COARSE_PRECODER_BITS ? 256 : 512;
    ComputeGains(frame);
}

V34FrameLayout V34LayoutAt(const V34FrameParameters& frame, int position)
{
    // Whether this frame is one of `count` spread evenly over the data frame, the last being one of them.
    const auto isOneOf = [&](int count) { return (position + 1) * count % frame.mappingFramesPerDataFrame < count; };
    const int bits = frame.bitsPerMappingFrame - !isOneOf(frame.longFrames);
    const int iBits = std::min(bits, MAX_I_BITS);

    V34FrameLayout layout;
    layout.auxBit = isOneOf(frame.auxBitsPerDataFrame);
    layout.dataBits = bits - layout.auxBit;
    layout.shellBits = bits - iBits - MAPPING_FRAME_SYMBOLS * frame.uncodedBits;
    for (int j = 0; j < MAPPING_FRAME_PAIRS; ++j)
        layout.iBits[j] = (iBits + MAPPING_FRAME_PAIRS - 1 - j) / MAPPING_FRAME_PAIRS;
    return layout;
}

unsigned V34SuperframeSyncBits(const V34FrameParameters& frame, int position)
{
    const int halfFrame = frame.mappingFramesPerDataFrame * MAPPING_FRAME_PAIRS / 2;
    const int first = position * MAPPING_FRAME_PAIRS;
    const int nextHalf = (first + halfFrame - 1) / halfFrame;
    const int j = nextHalf * halfFrame - first;
    return j < MAPPING_FRAME_PAIRS ? (frame.syncPattern >> (nextHalf + 1) & 1u) << j : 0;
}
