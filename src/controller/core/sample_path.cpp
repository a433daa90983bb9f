#include "controller/core/sample_path.h"

#include "controller/controller.h"
#include "controller/core/conditioning.h"
#include "link/data_link.h"
#include "signal/dsp/vector.h"
#include "signal/voice/voice_stream.h"

namespace {

constexpr int TX_GAIN_SHIFT = 12;
/// This one gain leaves the block as it is instead of raising it by 12 dB.
constexpr uint32_t UNSCALED_TX_GAIN = 16384;

void CoreSetupFrameMode(SamplePathState& path)
{
    path.rateChanged = false;
    path.frameMode = Core().pumpRate == FRAME_RATE_HZ;
    if (path.frameMode) {
        path.rxFrames.Reset();
        path.txFrames.Reset();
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
    path.rxFrames.Put(block);
    std::array<Sample, BLOCK_SAMPLES> frame;
    while (!path.rateChanged && path.rxFrames.Take(frame)) {
        core.rxHook(frame);
        CoreAdvanceClocks(core, BLOCK_SAMPLES);
    }
}

void CoreReceiveBlock(CoreHead& core, SamplePathState& path, Samples block)
{
    ++core.rxBlockCount;
    CoreTrace(Trace::RX_BLOCK, block);
    const int32_t blockSum = CoreWatchLine(core, path, block);
    if (path.rateChanged)
        CoreSetupFrameMode(path);
    CoreConditionBlock(core, path, block, blockSum);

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
        path.txFrames.Fill(block, core.txHook);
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
