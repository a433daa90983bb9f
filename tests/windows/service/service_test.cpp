// The real service under the service control manager. The tests run in order: the driver, once loaded, stays.
#include "tests/windows/service/driver/fake_xface.h"
#include "tests/windows/support.h"
#include "win/handle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr const char* PRODUCT_KEY = "SOFTWARE\\Norva\\Tarvelink";

class Service {
public:
    Service(const char* name, DWORD type, const char* file)
        : handle(CreateServiceA(manager.get(), name, name, SERVICE_ALL_ACCESS, type, SERVICE_DEMAND_START,
                                SERVICE_ERROR_NORMAL, Beside(file).c_str(), nullptr, nullptr, nullptr, nullptr,
                                nullptr))
    {}

    bool Start() const { return StartServiceA(handle.get(), 0, nullptr); }

    bool Reaches(DWORD state, DWORD ms = 10000) const
    {
        return Eventually(
            [&] {
                SERVICE_STATUS status{};
                return QueryServiceStatus(handle.get(), &status) && status.dwCurrentState == state;
            },
            ms);
    }

    bool Stop(DWORD ms = 10000) const
    {
        SERVICE_STATUS status;
        return ControlService(handle.get(), SERVICE_CONTROL_STOP, &status) && Reaches(SERVICE_STOPPED, ms);
    }

private:
    WinServiceHandle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    WinServiceHandle handle;
};

const Service& Audio()
{
    static const Service service("NorvaModemAudio", SERVICE_WIN32_OWN_PROCESS, "qrn64svc.exe");
    return service;
}

void SetActiveModems(uint32_t bits)
{
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, "ActiveModems", REG_BINARY, &bits, sizeof bits),
              ERROR_SUCCESS);
}

FakeXfaceSettings TellDriver(uint32_t code, FakeXfaceSettings settings = {})
{
    static const bool loaded = Service("fake_xface", SERVICE_KERNEL_DRIVER, "fake_xface.sys").Start();
    const WinHandle device = WinFileHandle(CreateFileA("\\\\.\\QUARN_xface", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD length;
    EXPECT_TRUE(loaded && DeviceIoControl(device.get(), code, &settings, sizeof settings, &settings, sizeof settings,
                                          &length, nullptr));
    return settings;
}

/// Port 1 at 9/8 and port 2 at 13/8, averaged.
std::string ExpectedMix()
{
    std::string bytes;
    for (int n = 0; n < FAKE_BLOCKS * FAKE_BLOCK_SAMPLES; ++n) {
        const long first = std::lround(FakeSample(1, n) * 9 / 8.0);
        const long second = std::lround(FakeSample(2, n) * 13 / 8.0);
        const auto mixed = Sample(first == 0 ? second : std::floor((first + second) / 2.0));
        bytes.append(reinterpret_cast<const char*>(&mixed), sizeof mixed);
    }
    return bytes;
}

/// The device is not paced, so it puts silence between the blocks.
std::string WithoutSilence(const std::string& bytes)
{
    std::string sound;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] || bytes[i + 1])
            sound.append(bytes, i, 2);
    return sound;
}

TEST(AudioService, StopsByItselfWithoutTheProductKey)
{
    // The control manager of a freshly booted prefix may still refuse a start for a moment.
    ASSERT_TRUE(Eventually([] { return Audio().Start(); })) << "error " << GetLastError();
    EXPECT_TRUE(Audio().Reaches(SERVICE_STOPPED));
}

TEST(AudioService, RunsWithoutADriverAndStopsPromptly)
{
    SetActiveModems(0);
    ASSERT_TRUE(Eventually([] { return Audio().Start(); }));
    ASSERT_TRUE(Audio().Reaches(SERVICE_RUNNING));
    EXPECT_FALSE(Audio().Reaches(SERVICE_STOPPED, 1200));
    // It polls the registry every 500 ms, and a STOP waits for the poll that is under way.
    const DWORD start = GetTickCount();
    EXPECT_TRUE(Audio().Stop(1000));
    std::printf("stopped after %lu ms\n", GetTickCount() - start);
}

TEST(AudioService, PlaysTheScaledMixWhetherOrNotTheDriverTakesItsEvents)
{
    // A number that is not stored as one is no setting.
    const std::string volumeKey = std::string(PRODUCT_KEY) + "\\DCPSpeakerVolume";
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, volumeKey.c_str(), "SpeakerVolumeScale", REG_SZ, "20", 3),
              ERROR_SUCCESS);
    for (const bool refuseEvents : {false, true}) {
        SCOPED_TRACE(refuseEvents ? "following the registry" : "registered");
        DeleteFileA("C:\\sound.raw");
        TellDriver(FAKE_XFACE_OPEN_PORTS, {refuseEvents, refuseEvents ? 0u : 2u});
        SetActiveModems(refuseEvents ? 0x3 : 0);
        ASSERT_TRUE(Eventually([] { return Audio().Start(); }));
        const std::string expected = WithoutSilence(ExpectedMix());
        EXPECT_TRUE(Eventually([&] { return WithoutSilence(Contents("C:\\sound.raw")) == expected; }))
            << WithoutSilence(Contents("C:\\sound.raw")).size() << " of " << expected.size() << " bytes";
        EXPECT_TRUE(Audio().Stop());
        EXPECT_EQ(TellDriver(FAKE_XFACE_QUERY).registrations, 1u);
        EXPECT_EQ(TellDriver(FAKE_XFACE_QUERY).releases, 1u);
    }
}

} // namespace
