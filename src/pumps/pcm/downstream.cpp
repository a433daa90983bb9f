// The dispatch to the downstream receivers, and the set-ups of the bit sink.
#include "pumps/pcm/downstream.h"

#include "base/core.h"

namespace {

constexpr int R_BAR_SYMBOLS = 24;
constexpr uint32_t R_BAR_MASK = Bit(R_BAR_SYMBOLS) - 1;
constexpr uint32_t R_SIGNS = 0x1C71C7;

/// Blocks are whole data frames, so R can end only at every sixth bit.
void PcmRDetectorHook(V34BitSink& sink, Bytes bytes)
{
    const int bits = 8 * Count(bytes);
    for (int i = 0; i < bits; ++i) {
        sink.jWindow = sink.jWindow >> 1 | static_cast<uint64_t>(bytes[i / 8] >> i % 8) << 63;
        const auto latest = static_cast<uint32_t>(sink.jWindow >> (64 - R_BAR_SYMBOLS));
        const auto earlier = static_cast<uint32_t>(sink.jWindow >> (64 - 2 * R_BAR_SYMBOLS)) & R_BAR_MASK;
        if ((i + 1) % PCM_INTERVALS != 0 || (latest != R_SIGNS && latest != (R_SIGNS ^ R_BAR_MASK)))
            continue;
        sink.eventHandler({V34EventType::R});
        if ((latest ^ earlier) == R_BAR_MASK)
            sink.eventHandler({V34EventType::R_BAR, bits - 1 - i});
    }
    CoreTrace(Trace::RX_OCTETS, bytes);
}

void DeliverSigns(V34BitSink& sink, PcmSignBits signs)
{
    V34RxDeliverBits(sink, signs);
}

} // namespace

void PcmInstallTrainingReceiver(PcmDownstreamState& downstream)
{
    downstream.receiver = DownstreamReceiver::NONE;
    Zero(downstream.training);
    PcmResetDilDescriptor(downstream.dil);
}

void PcmCallDownstreamReceiver(PcmDownstreamState& downstream, const PcmBlock& block)
{
    using enum DownstreamReceiver;
    switch (downstream.receiver) {
    case NONE: return PcmNullReceiver(block);
    case SIGN_REVERSAL:
        if (const auto position = PcmSignReversalReceiver(downstream.training, block))
            downstream.sink.eventHandler({V34EventType::S_BAR, *position});
        return;
    case KNOWN_SEQUENCE: return PcmKnownSequenceReceiver(downstream.training, block);
    case ALIGNMENT: return PcmAlignmentReceiver(downstream.training, block);
    case THREE_LEVEL: return DeliverSigns(downstream.sink, PcmThreeLevelReceiver(downstream.training, block));
    case TRACKING: return DeliverSigns(downstream.sink, PcmTrackingBinaryReceiver(downstream.training, block));
    case DIL: return PcmDilReceiver(downstream.dil, block);
    case DECODER: return PcmDataDecoder(downstream.decoder, block, downstream.sink);
    }
}

void PcmStartRDetector(V34BitSink& sink)
{
    sink.jWindow = 0;
    sink.rxSink = PcmRDetectorHook;
}

void PcmArmFrameDetector(V34BitSink& sink)
{
    V34RxSelectPatternDetector(sink);
    sink.frames.frameLength = 4 + sizeof(uint16_t);
    sink.frames.frameLengthFixed = true;
}

void PcmArmVariableFrameDetector(V34BitSink& sink, Bytes buffer)
{
    V34RxSelectPatternDetector(sink);
    sink.frames.variableLength = true;
    sink.frames.frameBuffer = buffer;
}

void PcmArmZeroRunSearch(V34BitSink& sink, int bits)
{
    sink.frames.runLength = bits;
    sink.frames.zeroRunArmed = true;
    sink.frames.zeroRun = 0;
}
