#include "aec/rx48.h"
#include "aec/voice_dsp.h"
#include "tests/windows/support.h"
#include "win/thread.h"

#include <commctrl.h>
#include <mediaobj.h>
#include <propsys.h>

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace {

/// Stands in for the voice-capture DSP and for its class object.
struct FakeDsp final : IMediaObject, IPropertyStore, IClassFactory {
    FakeDsp()
    {
        CoRegisterClassObject(VOICE_DSP_CLASS, static_cast<IClassFactory*>(this), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);
    }
    ~FakeDsp() { CoRevokeClassObject(cookie); }

    HRESULT Step() { return --stepsToFailure == 0 ? E_FAIL : S_OK; }

    STDMETHODIMP QueryInterface(REFIID wanted, void** object) override
    {
        *object = nullptr;
        if (wanted == __uuidof(IUnknown) || wanted == __uuidof(IClassFactory))
            *object = static_cast<IClassFactory*>(this);
        else if (wanted == __uuidof(IMediaObject) && SUCCEEDED(Step()))
            *object = static_cast<IMediaObject*>(this);
        else if (wanted == __uuidof(IPropertyStore) && SUCCEEDED(Step()))
            *object = static_cast<IPropertyStore*>(this);
        return *object ? (AddRef(), S_OK) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID wanted, void** object) override
    {
        return QueryInterface(wanted, object);
    }

    STDMETHODIMP SetValue(REFPROPERTYKEY key, REFPROPVARIANT) override { return propertiesSet.insert(key.pid), Step(); }
    STDMETHODIMP GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return Step(); }
    STDMETHODIMP AllocateStreamingResources() override { return Step(); }

    STDMETHODIMP SetOutputType(DWORD, const DMO_MEDIA_TYPE* type, DWORD) override
    {
        format = *reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        return Step();
    }

    STDMETHODIMP ProcessOutput(DWORD, DWORD, DMO_OUTPUT_DATA_BUFFER* output, DWORD*) override
    {
        if (passes.empty())
            return S_FALSE;
        BYTE* data;
        output->pBuffer->GetBufferAndLength(&data, nullptr);
        const DWORD samples = passes.front();
        passes.pop_front();
        for (DWORD i = 0; i < samples; ++i)
            reinterpret_cast<short*>(data)[i] = nextSample++;
        output->dwStatus = passes.empty() ? 0 : DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
        return output->pBuffer->SetLength(2 * samples);
    }

    // clang-format off
#define UNUSED(name, ...) STDMETHODIMP name(__VA_ARGS__) override { return E_NOTIMPL; }
    UNUSED(LockServer, BOOL) UNUSED(GetCount, DWORD*) UNUSED(GetAt, DWORD, PROPERTYKEY*) UNUSED(Commit)
    UNUSED(GetStreamCount, DWORD*, DWORD*) UNUSED(GetInputStreamInfo, DWORD, DWORD*) UNUSED(Flush) UNUSED(Lock, LONG)
    UNUSED(GetOutputStreamInfo, DWORD, DWORD*) UNUSED(GetInputType, DWORD, DWORD, DMO_MEDIA_TYPE*)
    UNUSED(GetOutputType, DWORD, DWORD, DMO_MEDIA_TYPE*) UNUSED(SetInputType, DWORD, const DMO_MEDIA_TYPE*, DWORD)
    UNUSED(GetInputCurrentType, DWORD, DMO_MEDIA_TYPE*) UNUSED(GetOutputCurrentType, DWORD, DMO_MEDIA_TYPE*)
    UNUSED(GetInputSizeInfo, DWORD, DWORD*, DWORD*, DWORD*) UNUSED(GetOutputSizeInfo, DWORD, DWORD*, DWORD*)
    UNUSED(GetInputMaxLatency, DWORD, REFERENCE_TIME*) UNUSED(SetInputMaxLatency, DWORD, REFERENCE_TIME)
    UNUSED(Discontinuity, DWORD) UNUSED(FreeStreamingResources) UNUSED(GetInputStatus, DWORD, DWORD*)
    UNUSED(ProcessInput, DWORD, IMediaBuffer*, DWORD, REFERENCE_TIME, REFERENCE_TIME)
#undef UNUSED

    DWORD cookie = 0;
    // clang-format on
    ULONG references = 0;
    int stepsToFailure = 0;
    std::set<DWORD> propertiesSet;
    WAVEFORMATEX format{};
    std::deque<DWORD> passes;
    short nextSample = 0;
};

constexpr WAVEFORMATEX FORMAT{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 22};

struct Capture : testing::Test {
    Capture() { CoInitialize(nullptr); }
    ~Capture() override { CoUninitialize(); }
};

TEST_F(Capture, SetsThePropertiesOfEachModeAndKeepsOneDsp)
{
    FakeDsp dsp;
    const ULONG registered = dsp.references;
    const std::set<DWORD> expected[] = {{2}, {2, 5, 21}, {2, 5}};
    for (int mode = 0; mode < 3; ++mode) {
        dsp.propertiesSet.clear();
        EXPECT_EQ(RX48AEC_Init(&FORMAT, mode), 1);
        EXPECT_EQ(dsp.propertiesSet, expected[mode]);
    }
    EXPECT_EQ(dsp.format.nSamplesPerSec, 16000u);
    EXPECT_EQ(dsp.format.cbSize, 0);
    RX48AEC_Close();
    RX48AEC_Close();
    EXPECT_EQ(dsp.references, registered);
}

TEST_F(Capture, JoinsIncompletePasses)
{
    FakeDsp dsp;
    std::vector<short> samples(5000);
    EXPECT_EQ(RX48AEC_GetBuffer(samples.data()), 0);
    ASSERT_EQ(RX48AEC_Init(&FORMAT, 0), 1);
    dsp.passes = {2000, 2000, 7};
    ASSERT_EQ(RX48AEC_GetBuffer(samples.data()), 4007);
    for (int i = 0; i < 4007; ++i)
        ASSERT_EQ(samples[i], i);
    EXPECT_EQ(RX48AEC_GetBuffer(samples.data()), 0);
    RX48AEC_Close();
}

TEST_F(Capture, ReleasesEverythingWhicheverStepFails)
{
    EXPECT_EQ(RX48AEC_Init(&FORMAT, 0), 0) << "no DSP is registered";
    FakeDsp dsp;
    const ULONG registered = dsp.references;
    EXPECT_EQ(RX48AEC_Init(nullptr, 0), 0);
    for (int step = 1; step <= 10; ++step) {
        dsp.stepsToFailure = step;
        EXPECT_EQ(RX48AEC_Init(&FORMAT, RX48_FIXED_GAIN_MODE), 0) << step;
        EXPECT_EQ(dsp.references, registered) << step;
    }
}

TEST(TaskDialog, ShowsTheButtonsOfEachTypeUnderAUtf8Title)
{
    const std::tuple<UINT, std::set<std::wstring>, int> cases[] = {
        {MB_OK | MB_ICONINFORMATION, {L"OK"}, IDOK},
        {MB_ABORTRETRYIGNORE, {L"OK"}, IDOK},
        {MB_OKCANCEL | MB_ICONERROR, {L"OK", L"Cancel"}, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {L"Yes", L"No"}, IDNO},
        {MB_YESNOCANCEL | MB_ICONWARNING, {L"Yes", L"No", L"Cancel"}, IDYES},
        {MB_RETRYCANCEL, {L"Retry", L"Cancel"}, IDRETRY},
    };
    for (const auto& [type, buttons, pressed] : cases) {
        std::set<std::wstring> seen;
        const WinHandle user = WinStartThread([&seen, button = pressed] {
            HWND dialog = nullptr;
            Eventually([&] { return IsWindowVisible(dialog = FindWindowW(nullptr, L"Gr\u00FC\u00DFe")); });
            for (HWND child = nullptr; (child = FindWindowExW(dialog, child, L"Button", nullptr));) {
                std::wstring label(32, 0);
                label.resize(GetWindowTextW(child, label.data(), int(label.size())));
                std::erase(label, L'&');
                seen.insert(label);
            }
            SendMessageW(dialog, TDM_CLICK_BUTTON, button, 0);
        });
        EXPECT_EQ(fnTDMessage(nullptr, "text",
                              "Gr\xC3\xBC\xC3\x9F"
                              "e",
                              type),
                  pressed);
        WaitForSingleObject(user.get(), INFINITE);
        EXPECT_TRUE(seen == buttons) << type;
    }
}

TEST(TaskDialog, TheLibraryAsksForVersion6OfTheCommonControls)
{
    const HMODULE library = GetModuleHandleA("rx48.dll");
    const HRSRC manifest = FindResourceA(library, MAKEINTRESOURCEA(2), RT_MANIFEST);
    ASSERT_TRUE(manifest);
    const std::string text(static_cast<const char*>(LoadResource(library, manifest)),
                           SizeofResource(library, manifest));
    EXPECT_NE(text.find("Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
}

} // namespace
