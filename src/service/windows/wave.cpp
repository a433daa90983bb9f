#include "service/windows/wave.h"

#include <windows.h>

#include <mmsystem.h>

namespace {

/// The two families of wave functions have the same shape.
template <typename Handle, auto Open, auto Prepare, auto Unprepare, auto Submit, auto Begin, auto Clear, auto Close>
class WaveDevice : public SvcWave {
public:
    static std::unique_ptr<SvcWave> OpenAt(DWORD hertz)
    {
        const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, hertz, hertz * DWORD{sizeof(Sample)}, sizeof(Sample), 16, 0};
        Handle opened;
        if (Open(&opened, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
            return nullptr;
        return std::make_unique<WaveDevice>(opened);
    }

    explicit WaveDevice(Handle opened) : handle(opened) {}
    WaveDevice(const WaveDevice&) = delete;

    ~WaveDevice() override
    {
        Clear(handle);
        for (WAVEHDR& header : headers)
            Release(header);
        Close(handle);
    }

    bool Queue(int slot, Samples buffer) override
    {
        WAVEHDR& header = headers[slot];
        if (!Release(header))
            return false;
        header = {reinterpret_cast<char*>(buffer.data()), static_cast<DWORD>(buffer.size_bytes())};
        return queued[slot] = Prepare(handle, &header, sizeof header) == MMSYSERR_NOERROR &&
                              Submit(handle, &header, sizeof header) == MMSYSERR_NOERROR;
    }

    bool Done(int slot) override
    {
        // The system sets the flag from another thread.
        return !queued[slot] || __atomic_load_n(&headers[slot].dwFlags, __ATOMIC_ACQUIRE) & WHDR_DONE;
    }

    bool Start() override { return Begin(handle) == MMSYSERR_NOERROR; }
    bool Reset() override { return Clear(handle) == MMSYSERR_NOERROR; }

private:
    bool Release(WAVEHDR& header)
    {
        return !(header.dwFlags & WHDR_PREPARED) || Unprepare(handle, &header, sizeof header) == MMSYSERR_NOERROR;
    }

    Handle handle;
    std::array<WAVEHDR, SVC_WAVE_SLOTS> headers{};
    std::array<bool, SVC_WAVE_SLOTS> queued{};
};

using WaveOutput = WaveDevice<HWAVEOUT, waveOutOpen, waveOutPrepareHeader, waveOutUnprepareHeader, waveOutWrite,
                              waveOutRestart, waveOutReset, waveOutClose>;
using WaveInput = WaveDevice<HWAVEIN, waveInOpen, waveInPrepareHeader, waveInUnprepareHeader, waveInAddBuffer,
                             waveInStart, waveInReset, waveInClose>;

} // namespace

std::unique_ptr<SvcWave> SvcOpenWaveDevice(SvcWaveDirection direction, int hertz)
{
    return direction == SvcWaveDirection::PLAY ? WaveOutput::OpenAt(hertz) : WaveInput::OpenAt(hertz);
}
