// The host's sample stream.
#include "signal/voice/host_stream.h"

#include "signal/dsp/fixed_point.h"
#include "signal/voice/codecs.h"

#include <utility>

namespace {

constexpr size_t BATCH = BLOCK_SAMPLES;
/// What an overflowing write leaves unused.
constexpr int OVERFLOW_MARGIN = 2;
/// Silence is 127 from the host and 128 to it.
constexpr int UNSIGNED_IN_OFFSET = 127;
constexpr int UNSIGNED_OUT_OFFSET = 128;

/// Hands the sink what convert(byte, sample) makes of each byte, if it answers true.
template <typename Convert>
int ConvertIn(ConstBytes bytes, Convert convert)
{
    std::array<Sample, BATCH> samples;
    size_t count = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        count += convert(bytes[i], samples[count]);
        if (count == BATCH || (count > 0 && i + 1 == bytes.size()))
            HostStream().sink({samples.data(), std::exchange(count, 0)});
    }
    return Count(bytes);
}

/// Fills the buffer from the source, `Width` bytes to a sample, with the low bytes of convert(sample).
template <size_t Width, typename Convert>
int ConvertOut(Bytes buffer, Convert convert)
{
    std::array<Sample, BATCH> samples;
    size_t written = 0;
    while (const size_t wanted = std::min((buffer.size() - written) / Width, BATCH)) {
        const int given = HostStream().source({samples.data(), wanted});
        if (given == 0)
            break;
        for (const Sample sample : Samples{samples}.first(given))
            for (size_t i = 0; i < Width; ++i)
                buffer[written++] = static_cast<uint8_t>(convert(sample) >> 8 * i);
    }
    return static_cast<int>(written);
}

int DpHostInLinear16(ConstBytes bytes)
{
    return ConvertIn(bytes, [&stream = HostStream()](uint8_t byte, Sample& sample) {
        sample = Wrap16(byte << 8 | std::exchange(stream.lowByte, byte));
        return std::exchange(stream.hasLowByte, !stream.hasLowByte);
    });
}

int DpHostOutLinear16(Bytes buffer)
{
    return ConvertOut<2>(buffer, [](Sample sample) { return sample; });
}

int DpHostInUnsigned8(ConstBytes bytes)
{
    return ConvertIn(bytes, [](uint8_t byte, Sample& sample) {
        sample = Saturate16((byte - UNSIGNED_IN_OFFSET) * 256);
        return true;
    });
}

int DpHostOutUnsigned8(Bytes buffer)
{
    return ConvertOut<1>(buffer, [](Sample sample) { return (sample >> 8) + UNSIGNED_OUT_OFFSET; });
}

bool UseConverters(ByteSink in, ByteSource out)
{
    DpSetHostInConverter(in);
    DpSetHostOutConverter(out);
    return true;
}

int Store(SampleRing& ring, ConstSamples samples, AudioBufferEvent overflow)
{
    if (Count(samples) <= ring.Room())
        return ring.Write(samples);
    // A host that writes on into a full ring is told only once.
    const int space = ring.Room() + 1;
    if (space > OVERFLOW_MARGIN || overflow == AudioBufferEvent::RX_OVERFLOW)
        Report(HostStream().statusSink, Status::AUDIO_BUFFER, overflow, Count(samples), space);
    return ring.Write(samples.first(std::max(space - OVERFLOW_MARGIN, 0)));
}

} // namespace

bool DpStartSampleStream(const StreamFormat& format, SampleSink sink, SampleSource source, StatusSink statusSink)
{
    HostStreamState& stream = HostStream();
    DpResetAudioTxRing();
    DpResetAudioRxRing();
    stream.starved = stream.hasLowByte = false;
    stream.statusSink = statusSink;
    stream.sink = sink ? sink : DpAudioRxRingWrite;
    stream.source = source ? source : DpAudioTxRingRead;
    UseConverters(CoreReturnZero, CoreReturnZero);

    switch (format.coding) {
    case SampleCoding::LINEAR_16: return UseConverters(DpHostInLinear16, DpHostOutLinear16);
    case SampleCoding::UNSIGNED_8: return UseConverters(DpHostInUnsigned8, DpHostOutUnsigned8);
    case SampleCoding::MU_LAW:
    case SampleCoding::A_LAW: return VoiceStartPcmStream(format);
    case SampleCoding::IMA_ADPCM: return VoiceStartAdpcmStream();
    default: return false;
    }
}

int DpAudioTxRingWrite(ConstSamples samples)
{
    return Store(HostStream().fromHost, samples, AudioBufferEvent::TX_OVERFLOW);
}

int DpAudioTxRingRead(Samples samples)
{
    return HostStream().fromHost.Read(samples);
}

int DpAudioRxRingWrite(ConstSamples samples)
{
    return Store(HostStream().toHost, samples, AudioBufferEvent::RX_OVERFLOW);
}

int DpAudioRxRingRead(Samples samples)
{
    HostStreamState& stream = HostStream();
    const int available = stream.toHost.Available();
    if (stream.starved && available <= SampleRing::SIZE / 2)
        return 0;
    stream.starved = available < Count(samples);
    if (!stream.starved)
        return stream.toHost.Read(samples);
    if (available > 0)
        Report(stream.statusSink, Status::AUDIO_BUFFER, AudioBufferEvent::RX_UNDERFLOW, Count(samples), available);
    return 0;
}

void DpResetAudioTxRing()
{
    HostStream().fromHost.Clear();
}

void DpResetAudioRxRing()
{
    HostStream().toHost.Clear();
}

void DpSetHostInConverter(ByteSink converter)
{
    HostStream().hostInConverter = converter;
}

void DpSetHostOutConverter(ByteSource converter)
{
    HostStream().hostOutConverter = converter;
}

int DpHostInConvert(ConstBytes bytes)
{
    return HostStream().hostInConverter(bytes);
}

int DpHostOutConvert(Bytes buffer)
{
    return HostStream().hostOutConverter(buffer);
}
