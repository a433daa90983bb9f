// The resamplers, histories and comb filter of phase 2.
#include "pumps/v34/phase2/sample_path.h"

#include "pumps/v34/phase2/filters.h"
#include "pumps/v34/phase2/probe_signal.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int TAPS = 16;
constexpr int TAP_SHIFT = 14;
constexpr int32_t RX_STEP = 5 << RESAMPLER_PHASE_SHIFT;
constexpr int32_t TX_STEP = 6 << RESAMPLER_PHASE_SHIFT;
constexpr int RX_INPUT_PER_FRAME = PHASE2_FRAME * CODEC_RATE_HZ / PHASE2_RATE_HZ;
constexpr int TX_PREFILL = 64;

void Resample(ResamplerFifo& fifo, ConstSamples filter, int32_t step, Samples out)
{
    const int used = DspResamplePolyphase(fifo.samples, filter, TAPS, TAP_SHIFT, step, fifo.phase, out);
    DspSlide(fifo.samples, used);
    fifo.fill -= used;
}

/// What does not fit is dropped.
void Append(ResamplerFifo& fifo, ConstSamples samples)
{
    const int count = std::min(Count(samples), Count(fifo.samples) - fifo.fill);
    DspCopy(samples.first(count), std::span{fifo.samples}.subspan(fifo.fill));
    fifo.fill += count;
}

/// The mean of eight samples, eight apart: it keeps tones A and B and cancels every tone of this modem's own L2.
ConstSamples Comb(const Sample* x, Samples out)
{
    constexpr int TEETH = 8;
    for (int i = 0; i < PHASE2_FRAME; ++i) {
        int32_t sum = 0;
        for (int lag = 0; lag < PROBE_PERIOD; lag += PROBE_PERIOD / TEETH)
            sum += x[i - lag];
        out[i] = Wrap16(sum / TEETH);
    }
    return out;
}

} // namespace

void V34Phase2ResetSamplePath(Phase2SamplePath& path)
{
    Zero(path);
    path.rxFifo.fill = TAPS;
    path.txFifo.fill = TX_PREFILL;
}

void V34Phase2PutBlock(Phase2SamplePath& path, ConstSamples block)
{
    // The host skips transmit blocks to shorten its lead for the ranging. Keeping their samples would undo that.
    if (path.unanswered > 0) {
        std::array<Sample, MAX_BLOCK_SAMPLES> skipped;
        V34Phase2TakeBlock(path, std::span{skipped}.first(path.unanswered));
    }
    path.unanswered = Count(block);
    Append(path.rxFifo, block);
}

ConstSamples V34Phase2TakeFrame(Phase2SamplePath& path)
{
    if (path.rxFifo.fill < RX_INPUT_PER_FRAME + TAPS)
        return {};
    DspSlide(path.rxHistory.samples, PHASE2_FRAME);
    Resample(path.rxFifo, PHASE2_RX_RESAMPLER, RX_STEP, path.rxHistory.Newest());
    const Sample* frame = path.rxHistory.Read();
    return path.combOn ? Comb(frame, path.combed) : ConstSamples{frame, PHASE2_FRAME};
}

void V34Phase2PutFrame(Phase2SamplePath& path)
{
    Append(path.txFifo, {path.txHistory.Read(), PHASE2_FRAME});
    DspSlide(path.txHistory.samples, PHASE2_FRAME);
}

void V34Phase2TakeBlock(Phase2SamplePath& path, Samples block)
{
    path.unanswered = 0;
    Resample(path.txFifo, PHASE2_TX_RESAMPLER, TX_STEP, block);
    if (path.txFifo.fill < 0) {
        DspZero(path.txFifo.samples);
        path.txFifo.fill = TX_PREFILL;
    }
}
