// The voice stream.
#include "signal/voice/voice_stream.h"

#include "base/core.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

#include <utility>

namespace {

/// The rms level at which the automatic gain aims, in sixteenths.
constexpr int AUTOMATIC_TARGET = 48000;
constexpr int MAX_AUTOMATIC_RX_GAIN = 512;
constexpr int MAX_AUTOMATIC_TX_GAIN = 64;
constexpr int MAX_LINE_SAMPLE = 20000;
constexpr int PUMP_BYTES = 10;
/// The byte pump leaves room for whatever its bytes may turn into.
constexpr int PUMP_MARGIN = 96;

int AutomaticGain(ConstSamples samples, VoiceLevel& level, int maxGain, Trace trace)
{
    for (const Sample x : samples) {
        level.fast += (x * x - level.fast) >> 6;
        level.slow += (x * x - level.slow) >> 12;
    }
    const int32_t energy = std::max(level.fast, level.slow);
    const int gain = energy > 0 ? std::clamp(AUTOMATIC_TARGET / DspIntSqrt(energy), 1, maxGain) : maxGain;
    CoreTraceValues(trace, level.slow, level.fast, energy, gain);
    return gain;
}

bool Plays(VoiceMode mode)
{
    return mode == VoiceMode::PLAY || mode == VoiceMode::DUPLEX;
}

bool Records(VoiceMode mode)
{
    return mode == VoiceMode::RECORD || mode == VoiceMode::DUPLEX;
}

} // namespace

bool DpStartVoiceStream(VoiceMode mode, const StreamFormat& format, ByteSink hostByteSink, ByteSource hostByteSource,
                        StatusSink statusSink)
{
    VoiceStreamState& voice = VoiceStream();
    Zero(voice);
    voice.mode = mode;
    voice.hostByteSink = hostByteSink;
    voice.hostByteSource = hostByteSource;

    const auto [first, second, third] = format.parameters;
    const bool started =
        DpStartSampleStream({format.coding, {first, third, second}}, DpVoiceTxRingWrite, DpVoiceRxRingRead, statusSink);
    voice.bytePumpOn = started && mode != VoiceMode::NO_BYTE_PUMP;
    return started;
}

void DpVoiceRxRingWrite(Samples block)
{
    VoiceStreamState& voice = VoiceStream();
    if (Records(voice.mode) && voice.fromLine.Write(block) < Count(block))
        Report(HostStream().statusSink, Status::AUDIO_BUFFER, AudioBufferEvent::TX_OVERFLOW);
}

void DpVoiceTxRingRead(Samples block)
{
    VoiceStreamState& voice = VoiceStream();
    // Before any stream has started, the mode reads as PLAY.
    if (!Plays(voice.mode) || !HostStream().statusSink)
        return DspZero(block);
    const Samples missing = block.subspan(voice.toLine.Read(block));
    DspZero(missing);
    if (!std::exchange(voice.txUnderrun, !missing.empty()) && !missing.empty())
        Report(HostStream().statusSink, Status::AUDIO_BUFFER, AudioBufferEvent::RX_UNDERFLOW, Count(missing));
}

int DpVoiceRxRingRead(Samples samples)
{
    VoiceStreamState& voice = VoiceStream();
    samples = samples.first(voice.fromLine.Read(samples));
    int gain = VoiceRxGainFactor();
    if (gain == AUTOMATIC_VOICE_GAIN)
        gain = AutomaticGain(samples, voice.rxLevel, MAX_AUTOMATIC_RX_GAIN, Trace::VOICE_RX_GAIN);
    if (!VoiceIsDuplex())
        for (Sample& sample : samples)
            sample = Saturate16((gain * sample) >> 4);
    CoreTrace(Trace::VOICE_RX_SAMPLES, samples);
    return Count(samples);
}

int DpVoiceTxRingWrite(ConstSamples samples)
{
    VoiceStreamState& voice = VoiceStream();
    samples = samples.first(std::min(Count(samples), voice.toLine.Room()));
    int gain = VoiceTxGainFactor();
    if (gain == AUTOMATIC_VOICE_GAIN)
        gain = AutomaticGain(samples, voice.txLevel, MAX_AUTOMATIC_TX_GAIN, Trace::VOICE_TX_GAIN);
    if (VoiceIsDuplex())
        gain = 1;
    for (const Sample sample : samples)
        voice.toLine.Write(std::array{Wrap16(std::clamp((gain * sample) >> 4, -MAX_LINE_SAMPLE, MAX_LINE_SAMPLE))});
    return Count(samples);
}

void DpResetVoiceTxRing()
{
    VoiceStream().toLine.Clear();
}

void DpResetVoiceRxRing()
{
    VoiceStream().fromLine.Clear();
}

void DpPumpVoiceStreams(Elapsed)
{
    VoiceStreamState& voice = VoiceStream();
    if (!voice.bytePumpOn)
        return;

    std::array<uint8_t, PUMP_BYTES> bytes;
    while (voice.toLine.Room() > PUMP_MARGIN) {
        const int given = voice.hostByteSource(bytes);
        if (given == 0)
            break;
        DpHostInConvert(Bytes{bytes}.first(given));
    }
    while (const int waiting = voice.fromLine.Available()) {
        const int produced = DpHostOutConvert(bytes);
        if (produced > 0)
            voice.hostByteSink(Bytes{bytes}.first(produced));
        if (produced == 0 || voice.fromLine.Available() == waiting)
            break;
    }
}
