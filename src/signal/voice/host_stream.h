// The host's sample stream: a ring each way, and the converters between samples and the bytes of a host format.
#pragma once

#include "base/hooks.h"
#include "base/status.h"
#include "signal/voice/sample_ring.h"

/// Both answer how many samples they moved.
using SampleSink = int (*)(ConstSamples);
using SampleSource = int (*)(Samples);

enum class SampleCoding : int32_t { LINEAR_16 = 0, MU_LAW = 4, A_LAW = 5, IMA_ADPCM = 8, UNSIGNED_8 = 9 };

/// The coding, and the three words that go with it to its codec.
struct StreamFormat {
    SampleCoding coding;
    std::array<int32_t, 3> parameters;
};

/// The four words of a message from `first` on.
constexpr StreamFormat StreamFormatOf(const CoreMessage& message, int first)
{
    return {message.Get<SampleCoding>(first), {message.Get(first + 1), message.Get(first + 2), message.Get(first + 3)}};
}

struct HostStreamState {
    SampleRing fromHost;
    SampleRing toHost;
    bool starved; ///< the host gets nothing until toHost is half full again
    StatusSink statusSink;

    SampleSink sink;     ///< where the host's bytes go, as samples
    SampleSource source; ///< where the bytes for the host come from
    ByteSink hostInConverter;
    ByteSource hostOutConverter;
    bool hasLowByte; ///< the host's last write ended in the middle of a sample
    uint8_t lowByte;
};

HostStreamState& HostStream();

/// Empties the rings and installs the format's converters; false for an unknown one. A null sink or source stands for
/// the pump's side of a ring.
bool DpStartSampleStream(const StreamFormat& format, SampleSink sink, SampleSource source, StatusSink statusSink);

/// From the host to the pump. What does not fit is dropped and reported.
int DpAudioTxRingWrite(ConstSamples samples);
int DpAudioTxRingRead(Samples samples);

/// From the pump to the host, which gets all that it asks for or nothing.
int DpAudioRxRingWrite(ConstSamples samples);
int DpAudioRxRingRead(Samples samples);

void DpResetAudioTxRing();
void DpResetAudioRxRing();

void DpSetHostInConverter(ByteSink converter);
void DpSetHostOutConverter(ByteSource converter);
int DpHostInConvert(ConstBytes bytes);
int DpHostOutConvert(Bytes buffer);

/// The host's buffers hold 16-bit samples, but are measured in bytes.
constexpr int SAMPLE_BYTES = sizeof(Sample);

inline Samples AsSamples(Bytes audio)
{
    return {reinterpret_cast<Sample*>(audio.data()), audio.size() / SAMPLE_BYTES};
}

inline ConstSamples AsSamples(ConstBytes audio)
{
    return {reinterpret_cast<const Sample*>(audio.data()), audio.size() / SAMPLE_BYTES};
}
