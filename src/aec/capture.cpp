// Echo-cancelled capture. The DSP records from the default devices by itself; we only ask it for output.
#include "aec/media_buffer.h"
#include "aec/rx48.h"
#include "aec/voice_dsp.h"

#include <propsys.h>
#include <uuids.h>
extern "C" {
#include <dmort.h>
}

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

struct Releaser {
    void operator()(IUnknown* object) const { object->Release(); }
};

template <typename Interface>
using ComPointer = std::unique_ptr<Interface, Releaser>;

struct Capture {
    ComPointer<IMediaObject> dsp;
    ComPointer<IPropertyStore> properties;
    std::array<BYTE, 4000> samples;
};

/// Not a smart pointer: COM must not be called while the library is being unloaded.
Capture* capture;
CStaticMediaBuffer mediaBuffer;

bool Create(Capture& c)
{
    void* object = nullptr;
    if (FAILED(CoCreateInstance(VOICE_DSP_CLASS, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMediaObject), &object)))
        return false;
    c.dsp.reset(static_cast<IMediaObject*>(object));
    if (FAILED(c.dsp->QueryInterface(__uuidof(IPropertyStore), &object)))
        return false;
    c.properties.reset(static_cast<IPropertyStore*>(object));
    return true;
}

/// Sets a number or a truth value, and makes sure that it can be read back.
bool SetProperty(IPropertyStore& store, const PROPERTYKEY& key, VARTYPE type, LONG number)
{
    PROPVARIANT value{};
    value.vt = type;
    if (type == VT_BOOL)
        value.boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
    else
        value.lVal = number;
    PROPVARIANT readBack{};
    const bool done = SUCCEEDED(store.SetValue(key, value)) && SUCCEEDED(store.GetValue(key, &readBack));
    PropVariantClear(&readBack);
    return done;
}

bool Configure(IPropertyStore& store, int mode)
{
    return SetProperty(store, MFPKEY_WMAAECMA_SYSTEM_MODE, VT_I4, SINGLE_CHANNEL_AEC) &&
           (mode == RX48_DEFAULT_MODE || SetProperty(store, MFPKEY_WMAAECMA_FEATURE_MODE, VT_BOOL, true)) &&
           (mode != RX48_FIXED_GAIN_MODE || SetProperty(store, MFPKEY_WMAAECMA_MIC_GAIN_BOUNDER, VT_BOOL, false));
}

bool SetOutputFormat(IMediaObject& dsp, WAVEFORMATEX format)
{
    DMO_MEDIA_TYPE type{};
    if (FAILED(MoInitMediaType(&type, sizeof format)))
        return false;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = true;
    type.formattype = FORMAT_WaveFormatEx;
    format.cbSize = 0; // Whatever followed the caller's record is not copied.
    std::memcpy(type.pbFormat, &format, sizeof format);
    const HRESULT result = dsp.SetOutputType(0, &type, 0);
    MoFreeMediaType(&type);
    return SUCCEEDED(result);
}

} // namespace

int RX48AEC_Init(const WAVEFORMATEX* format, int mode)
{
    RX48AEC_Close();
    std::unique_ptr<Capture> opened(new (std::nothrow) Capture{});
    if (!format || !opened || !Create(*opened) || !Configure(*opened->properties, mode) ||
        !SetOutputFormat(*opened->dsp, *format) || FAILED(opened->dsp->AllocateStreamingResources()))
        return 0;
    capture = opened.release();
    return 1;
}

int RX48AEC_GetBuffer(short* samples)
{
    if (!capture || !samples)
        return 0;
    int count = 0;
    DMO_OUTPUT_DATA_BUFFER output{&mediaBuffer};
    do {
        mediaBuffer.Lend(capture->samples);
        output.dwStatus = 0;
        DWORD status = 0;
        const HRESULT result = capture->dsp->ProcessOutput(0, 1, &output, &status);
        if (FAILED(result))
            break;
        const size_t produced = result == S_FALSE ? 0 : mediaBuffer.Length() / sizeof *samples;
        std::memcpy(samples + count, capture->samples.data(), produced * sizeof *samples);
        count += static_cast<int>(produced);
    } while (output.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE);
    return count;
}

void RX48AEC_Close()
{
    delete std::exchange(capture, nullptr);
}
