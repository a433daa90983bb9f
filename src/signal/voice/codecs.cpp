// The converters between samples and G.711 or ADPCM bytes.
#include "signal/voice/codecs.h"

#include <utility>

namespace {

constexpr int ADPCM_SAMPLES_PER_BYTE = 2;
constexpr int ADPCM_BITS = 4;

/// Hands the sink what decode(bytes, samples) makes of each batch.
template <typename Decode>
int DecodeInBatches(ConstBytes bytes, size_t samplesPerByte, Decode decode)
{
    std::array<Sample, BLOCK_SAMPLES> buffer;
    for (ConstBytes rest = bytes; !rest.empty();) {
        const ConstBytes batch = rest.first(std::min(rest.size(), buffer.size() / samplesPerByte));
        const Samples samples = Samples{buffer}.first(batch.size() * samplesPerByte);
        decode(batch, samples);
        HostStream().sink(samples);
        rest = rest.subspan(batch.size());
    }
    return Count(bytes);
}

/// Fills the buffer while the source lasts; encode(samples, bytes) answers how many bytes it wrote.
template <typename Encode>
int EncodeInBatches(Bytes buffer, size_t samplesPerByte, Encode encode)
{
    std::array<Sample, BLOCK_SAMPLES> samples;
    Bytes rest = buffer;
    while (!rest.empty()) {
        const size_t wanted = std::min(rest.size() * samplesPerByte, samples.size());
        const int given = HostStream().source(Samples{samples}.first(wanted));
        if (given == 0)
            break;
        rest = rest.subspan(encode(ConstSamples{samples}.first(given), rest));
    }
    return Count(buffer) - Count(rest);
}

int DecodePcm(ConstBytes bytes)
{
    return DecodeInBatches(bytes, 1,
                           [](ConstBytes codes, Samples samples) { DspDecodeG711(VoiceCodec().law, codes, samples); });
}

int EncodePcm(Bytes buffer)
{
    return EncodeInBatches(buffer, 1, [](ConstSamples samples, Bytes codes) {
        DspEncodeG711(VoiceCodec().law, samples, codes.first(samples.size()));
        return samples.size();
    });
}

int DecodeAdpcm(ConstBytes bytes)
{
    return DecodeInBatches(bytes, ADPCM_SAMPLES_PER_BYTE, [](ConstBytes codes, Samples samples) {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = VoiceDecodeAdpcm(VoiceCodec().adpcmDecoder, codes[i / 2] >> i % 2 * ADPCM_BITS);
    });
}

int EncodeAdpcm(Bytes buffer)
{
    return EncodeInBatches(buffer, ADPCM_SAMPLES_PER_BYTE, [&codec = VoiceCodec()](ConstSamples samples, Bytes codes) {
        size_t written = 0;
        for (const Sample sample : samples) {
            const uint8_t code = VoiceEncodeAdpcm(codec.adpcmEncoder, sample);
            if (std::exchange(codec.hasLowCode, !codec.hasLowCode))
                codes[written++] = static_cast<uint8_t>(codec.lowCode | code << ADPCM_BITS);
            codec.lowCode = code;
        }
        return written;
    });
}

} // namespace

bool VoiceStartPcmStream(const StreamFormat& format)
{
    VoiceCodec().law = format.coding == SampleCoding::MU_LAW ? G711Law::MU_LAW : G711Law::A_LAW;
    DpSetHostInConverter(DecodePcm);
    DpSetHostOutConverter(EncodePcm);
    return true;
}

bool VoiceStartAdpcmStream()
{
    VoiceCodec() = {};
    DpSetHostInConverter(DecodeAdpcm);
    DpSetHostOutConverter(EncodeAdpcm);
    return true;
}
