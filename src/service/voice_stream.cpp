#include "service/voice_stream.h"

#include "base/control_codes.h"
#include "service/resampler.h"

#include <algorithm>

namespace {

constexpr uint32_t EXCHANGE_SAMPLES = 96;
constexpr uint32_t POLL_MS = 6;
/// Each direction has one buffer in the device while the other is worked on.
constexpr int BUFFERS = 2;

class VoiceStream {
public:
    VoiceStream(SvcDevice& control, uint32_t portNumber) : device(control), port(portNumber) {}

    bool Open(SvcHost& host)
    {
        return (output = host.OpenWave(SvcWaveDirection::PLAY, VOICE_RATE_HZ)) &&
               (input = host.OpenWave(SvcWaveDirection::RECORD, VOICE_RATE_HZ));
    }

    bool Run(SvcEvent& stop)
    {
        if (!Prime())
            return false;
        StartInDriver();
        for (;;) {
            const bool ready = input->Done(next) && output->Done(next);
            if (const SvcWait wait = stop.Wait(ready ? 0 : POLL_MS); wait != SvcWait::TIMED_OUT)
                return wait == SvcWait::SIGNALLED;
            if (ready && !(FallenBehind() ? Prime() : PassBlock()))
                return false;
        }
    }

private:
    /// Starts both directions from silence.
    bool Prime()
    {
        if (!input->Reset() || !output->Reset())
            return false;
        next = 0;
        for (int slot = 0; slot < BUFFERS; ++slot) {
            recorded[slot].fill(0);
            played[slot].fill(0);
            if (!Queue(slot))
                return false;
        }
        return output->Start() && input->Start();
    }

    bool Queue(int slot) { return input->Queue(slot, recorded[slot]) && output->Queue(slot, played[slot]); }
    bool FallenBehind() const { return input->Done(1 - next) || output->Done(1 - next); }

    void StartInDriver()
    {
        constexpr uint32_t RING_SIZE = 3 * VOICE_LINE_SAMPLES;
        XfaceVoiceStart start{port, {EXCHANGE_SAMPLES, 0, sizeof(VoiceLineBlock), CODEC_RATE_HZ, RING_SIZE, RING_SIZE}};
        device.Control(XFACE_START_VOICE_STREAM, BytesOf(start), {});
    }

    bool PassBlock()
    {
        VoiceLineBlock microphone;
        decimator.Convert(recorded[next], microphone);
        XfaceVoiceExchange exchange{port, EXCHANGE_SAMPLES * sizeof(Sample)};
        for (size_t first = 0; first < microphone.size(); first += EXCHANGE_SAMPLES) {
            std::copy_n(&microphone[first], EXCHANGE_SAMPLES, exchange.samples.begin());
            auto* speaker = reinterpret_cast<uint8_t*>(&interpolator.Input()[first]);
            device.Control(XFACE_EXCHANGE_VOICE, BytesOf(exchange), {speaker, exchange.byteCount});
        }
        interpolator.Convert(played[next]);
        next = 1 - next;
        return Queue(1 - next);
    }

    SvcDevice& device;
    uint32_t port;
    SvcDecimator decimator;
    SvcInterpolator interpolator;
    std::array<VoiceSoundBlock, BUFFERS> recorded{};
    std::array<VoiceSoundBlock, BUFFERS> played{};
    int next = 0;
    // After the buffers, so that the devices let go of them first.
    std::unique_ptr<SvcWave> output;
    std::unique_ptr<SvcWave> input;
};

} // namespace

bool SvcVoiceThread(SvcHost& host, uint32_t port, SvcEvent& stop)
{
    // A handle of its own, which the worker cannot close under it.
    const auto device = host.OpenDevice();
    if (!device)
        return false;
    const SvcPriority before = host.Priority();
    const auto stream = std::make_unique<VoiceStream>(*device, port);
    const bool stopped = stream->Open(host) && host.SetPriority(SVC_REAL_TIME_PRIORITY) && stream->Run(stop);
    if (!stopped)
        SvcStopVoiceStream(*device, port);
    host.SetPriority(before);
    return stopped;
}

void SvcStopVoiceStream(SvcDevice& device, uint32_t port)
{
    device.Control(XFACE_STOP_VOICE_STREAM, BytesOf(port), {});
}
