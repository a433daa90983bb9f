// The voice path's hooks.
#include "signal/voice/voice_path.h"

#include "base/core.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"
#include "signal/tones/call_progress.h"

namespace {

/// Q14; passes nothing at 0 Hz, and up to 2.5 dB more than it is given elsewhere.
constexpr std::array<Sample, VOICE_FILTER_TAPS> VOICE_FILTER{1198,   741,   998,   1355,  1891,  2812, 4875, 14914,
                                                             -14913, -4874, -2811, -1890, -1354, -997, -740, -1197};

void Filter(VoicePathState::History& history, Samples block)
{
    const Samples line = Samples{history}.first(VOICE_FILTER_TAPS + block.size());
    DspCopy(block, line.subspan(VOICE_FILTER_TAPS));
    DspFirFilterSaturating(line, VOICE_FILTER, 14, block);
    DspSlide(line, block.size());
}

} // namespace

void CpdBindVoicePath(BlockHandler sink, BlockHandler source, StatusSink statusSink)
{
    VoicePathState& path = VoicePath();
    Zero(path);
    path.sink = sink ? sink : DpNoOp<Samples>;
    path.source = source ? source : CoreTxSilence;
    CpdInit(CpdMode::CONVERSATION, nullptr, nullptr, statusSink);
}

void CpdVoiceRxBlock(Samples block)
{
    VoicePathState& path = VoicePath();
    CpdAnalyzeBlock(block);
    Filter(path.received, block);
    CoreTrace(Trace::VOICE_PATH_SAMPLES, block);
    path.sink(block);
}

void CpdVoiceTxBlock(Samples block)
{
    VoicePathState& path = VoicePath();
    path.source(block);
    Filter(path.sent, block);
}
