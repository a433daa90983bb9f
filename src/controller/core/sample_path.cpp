#include "controller/core/sample_path.h"

#include "controller/controller.h"
#include "controller/core/conditioning.h"
#include "link/data_link.h"
#include "signal/dsp/vector.h"
#include "signal/framework/resampler.h"
#include "signal/voice/voice_stream.h"

namespace {

constexpr int RX_FRAME_NEED = CODEC_RATE_HZ * BLOCK_SAMPLES / FRAME_RATE_HZ;
constexpr int TX_FRAME_NEED = FRAME_RATE_HZ * BLOCK_SAMPLES / CODEC_RATE_HZ + 3;
constexpr int TX_HISTORY = 64;

constexpr int TX_GAIN_SHIFT = 12;
/// This one gain leaves the block as it is instead of raising it by 12 dB.
constexpr uint32_t UNSCALED_TX_GAIN = 16384;

Samples Room(FrameBuffer& buffer, int count)
{
    buffer.fill += count;
    return Samples(buffer.samples).subspan(buffer.fill - count, count);
}

void Consume(FrameBuffer& buffer, int count)
{
    DspSlide(Samples(buffer.samples).first(buffer.fill), count);
    buffer.fill -= count;
}

void CoreSetupFrameMode(SamplePathState& path)
{
    path.rateChanged = false;
    path.frameMode = Core().pumpRate == FRAME_RATE_HZ;
    if (path.frameMode) {
        path.rxFrames = {.fill = RESAMPLER_TAPS + RX_FRAME_NEED - BLOCK_SAMPLES};
        path.txFrames = {.fill = TX_HISTORY};
    }
}

void CoreAdvanceClocks(CoreHead& core, int pumpSamples)
{
    const Elapsed elapsed = pumpSamples * core.samplePeriod;
    core.sampleClock += elapsed;
    if (core.rxDataMode || core.txDataMode) {
        DpLinkTick(elapsed);
        DpFramerTick(elapsed);
    }
    if (core.controllerOn)
        CtlControllerTick(elapsed);
    if (core.streamActive)
        DpPumpVoiceStreams(elapsed);
}

void ReceiveFrames(CoreHead& core, SamplePathState& path, ConstSamples block)
{
    FrameBuffer& waiting = path.rxFrames;
    DspCopy(block, Room(waiting, Count(block)));
    while (waiting.fill >= RESAMPLER_TAPS + RX_FRAME_NEED && !path.rateChanged) {
        std::array<Sample, BLOCK_SAMPLES> frame;
        Consume(waiting, DpResample8000To7200(waiting.samples, frame, waiting.phase));
        core.rxHook(frame);
        CoreAdvanceClocks(core, BLOCK_SAMPLES);
    }
}

void TransmitFrames(CoreHead& core, FrameBuffer& waiting, Samples block)
{
    while (waiting.fill < TX_FRAME_NEED + RESAMPLER_TAPS)
        core.txHook(Room(waiting, BLOCK_SAMPLES));
    Consume(waiting, DpResample7200To8000(waiting.samples, block, waiting.phase));
}

void CoreReceiveBlock(CoreHead& core, SamplePathState& path, Samples block)
{
    ++core.rxBlockCount;
    CoreTrace(Trace::RX_BLOCK, block);
    CoreWatchLine(core, path, block);
    if (path.rateChanged)
        CoreSetupFrameMode(path);
    CoreConditionBlock(core, path, block);

    core.rxPreHook(block);
    if (path.frameMode) {
        ReceiveFrames(core, path, block);
    } else {
        core.rxHook(block);
        CoreAdvanceClocks(core, Count(block));
    }
}

void CoreTransmitBlock(CoreHead& core, SamplePathState& path, Samples block)
{
    if (path.rateChanged)
        CoreSetupFrameMode(path);
    if (path.frameMode)
        TransmitFrames(core, path.txFrames, block);
    else
        core.txHook(block);
    if (core.txGain != UNSCALED_TX_GAIN && core.txGain != UNITY_TX_GAIN)
        DspScaleShift16(block, static_cast<int>(core.txGain), TX_GAIN_SHIFT, block);
    CoreTrace(Trace::TX_BLOCK, block);
}

} // namespace

void CoreRunSampleBlock(Samples rx, Samples tx)
{
    CoreHead& core = Core();
    SamplePathState& path = SamplePath();
    CoreReceiveBlock(core, path, rx);
    if (core.txSkipCount > 0)
        --core.txSkipCount;
    else
        CoreTransmitBlock(core, path, tx);
}
