#include "service/speaker.h"

#include "base/control_codes.h"
#include "signal/dsp/fixed_point.h"

namespace {

constexpr int UNITY_GAIN = 80;
constexpr uint32_t LINGER_MS = 1000;

} // namespace

void SvcScale(Samples samples, int gain)
{
    for (Sample& sample : samples) {
        const int32_t product = gain * sample;
        sample = Saturate16(product / UNITY_GAIN + product % UNITY_GAIN / (UNITY_GAIN / 2));
    }
}

void SvcMixInto(Samples mix, ConstSamples samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        mix[i] = mix[i] == 0 ? samples[i] : Wrap16((mix[i] + samples[i]) >> 1);
}

SvcSpeaker::SvcSpeaker(SvcHost& host) : player(host)
{
    const auto read = [&](const char* name, uint8_t& value) {
        value = static_cast<uint8_t>(host.ReadSetting("DCPSpeakerVolume", name).value_or(value));
    };
    constexpr const char* LEVEL_NAMES[] = {"SpeakerVolume_L0", "SpeakerVolume_L1", "SpeakerVolume_L2",
                                           "SpeakerVolume_L3"};
    for (int level = 0; level < Count(LEVEL_NAMES); ++level)
        read(LEVEL_NAMES[level], speakerVolumeMap[level]);
    read("SpeakerVolumeScale", speakerVolumeScale);
}

int SvcSpeaker::GainAt(int level) const
{
    constexpr int BASE_GAINS[] = {8, 9, 11, 13};
    const int selector = level >= 0 && level < Count(speakerVolumeMap) ? speakerVolumeMap[level] : 0;
    return BASE_GAINS[selector < Count(BASE_GAINS) ? selector : 0] * speakerVolumeScale;
}

Samples SvcSpeaker::ReadPort(SvcDevice& device, uint32_t port)
{
    const size_t bytes =
        std::min(device.Control(XFACE_READ_CALL_AUDIO, BytesOf(port), BytesOf(reply)).value_or(0), sizeof reply);
    if (bytes < sizeof reply.level)
        return {};
    const Samples samples = Samples(reply.samples).first((bytes - sizeof reply.level) / sizeof(Sample));
    SvcScale(samples, GainAt(reply.level));
    return samples;
}

void SvcSpeaker::Tick(SvcDevice& device)
{
    mix = {};
    size_t longest = 0;
    for (uint32_t port = 1; port <= SVC_PORTS; ++port) {
        const Samples samples = ReadPort(device, port);
        SvcMixInto(mix, samples);
        longest = std::max(longest, samples.size());
    }

    if (longest > 0) {
        lingerMs = LINGER_MS;
        player.SvcOpenPlayer();
        player.SvcQueuePlayback(ConstSamples(mix).first(longest));
    } else if (lingerMs > 0 && (lingerMs -= SVC_TICK_MS) == 0) {
        Close();
    }
}
