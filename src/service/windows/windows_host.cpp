#include "service/windows/windows_host.h"

#include "service/windows/wave.h"
#include "win/thread.h"

#include <bit>

static_assert(SVC_HIGH_PRIORITY == SvcPriority{HIGH_PRIORITY_CLASS, THREAD_PRIORITY_TIME_CRITICAL});
static_assert(SVC_REAL_TIME_PRIORITY == SvcPriority{REALTIME_PRIORITY_CLASS, THREAD_PRIORITY_TIME_CRITICAL});

namespace {

using Key = WinOwned<HKEY, RegCloseKey>;

Key OpenProductKey(const std::string& subkey, REGSAM access)
{
    const std::string path = "SOFTWARE\\Norva\\Tarvelink" + (subkey.empty() ? "" : '\\' + subkey);
    for (const REGSAM view : {KEY_WOW64_64KEY, 0})
        if (HKEY key; RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access | view, &key) == ERROR_SUCCESS)
            return Key(key);
    return nullptr;
}

/// Null without a handle.
template <typename Object, typename Handle>
std::unique_ptr<Object> Wrap(Handle handle)
{
    return handle ? std::make_unique<Object>(std::move(handle)) : nullptr;
}

struct Device : SvcDevice {
    explicit Device(WinHandle opened) : handle(std::move(opened)) {}

    std::optional<size_t> Control(uint32_t code, ConstBytes input, Bytes output) override
    {
        DWORD length = 0;
        if (!DeviceIoControl(handle.get(), code, const_cast<uint8_t*>(input.data()), Count(input), output.data(),
                             Count(output), &length, nullptr))
            return {};
        return length;
    }

    WinHandle handle;
};

struct Event : SvcEvent {
    explicit Event(WinHandle created) : handle(std::move(created)) {}

    void Set() override { SetEvent(Handle()); }
    void Reset() override { ResetEvent(Handle()); }
    void* Handle() override { return handle.get(); }

    SvcWait Wait(uint32_t ms) override
    {
        const DWORD result = WaitForSingleObject(Handle(), ms);
        return result == WAIT_OBJECT_0  ? SvcWait::SIGNALLED
               : result == WAIT_TIMEOUT ? SvcWait::TIMED_OUT
                                        : SvcWait::FAILED;
    }

    WinHandle handle;
};

struct Thread : SvcThread {
    explicit Thread(WinHandle started) : handle(std::move(started)) {}

    bool Join(uint32_t ms) override { return WaitForSingleObject(handle.get(), ms) != WAIT_TIMEOUT; }

    WinHandle handle;
};

struct PowerProfile : SvcPowerProfile {
    explicit PowerProfile(WinLibrary loaded) : library(std::move(loaded)) {}

    bool HasGuids() override { return getGuid && setGuid; }
    void Activate(const SvcGuid& scheme) override { setGuid(nullptr, &scheme); }

    std::optional<SvcGuid> ActiveGuid() override
    {
        GUID* scheme = nullptr;
        if (getGuid(nullptr, &scheme) != ERROR_SUCCESS || !scheme)
            return {};
        return std::bit_cast<SvcGuid>(*WinOwned<GUID*, LocalFree>(scheme));
    }

    std::optional<uint32_t> ActiveIndex() override
    {
        UINT index;
        return getIndex && getIndex(&index) ? std::optional{index} : std::nullopt;
    }

    void Activate(uint32_t index) override
    {
        if (setIndex)
            setIndex(index, nullptr, nullptr);
    }

    using GetGuid = DWORD WINAPI(HKEY, GUID**);
    using SetGuid = DWORD WINAPI(HKEY, const SvcGuid*);
    using GetIndex = BOOLEAN WINAPI(UINT*);
    using SetIndex = BOOLEAN WINAPI(UINT, void*, void*);

    WinLibrary library;
    GetGuid* getGuid = WinExport<GetGuid>(library, "PowerGetActiveScheme");
    SetGuid* setGuid = WinExport<SetGuid>(library, "PowerSetActiveScheme");
    GetIndex* getIndex = WinExport<GetIndex>(library, "GetActivePwrScheme");
    SetIndex* setIndex = WinExport<SetIndex>(library, "SetActivePwrScheme");
};

struct WindowsHost : SvcHost {
    std::unique_ptr<SvcDevice> OpenDevice() override
    {
        constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        return Wrap<Device>(
            WinFileHandle(CreateFileA("\\\\.\\QUARN_xface", 0, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr)));
    }

    std::unique_ptr<SvcWave> OpenWave(SvcWaveDirection direction, int hertz) override
    {
        return SvcOpenWaveDevice(direction, hertz);
    }
    std::unique_ptr<SvcPowerProfile> OpenPowerProfile() override
    {
        return Wrap<PowerProfile>(WinLoadSystemLibrary("POWRPROF.DLL"));
    }

    bool HasProductKey() override { return OpenProductKey("", KEY_QUERY_VALUE | KEY_SET_VALUE) != nullptr; }

    /// A DWORD, or four bytes of a binary value, as the driver writes its numbers. Anything else counts as missing.
    std::optional<uint32_t> ReadSetting(const char* subkey, const char* name) override
    {
        const Key key = OpenProductKey(subkey, KEY_QUERY_VALUE);
        uint32_t value = 0;
        DWORD type = REG_NONE, size = sizeof value;
        if (!key || RegQueryValueExA(key.get(), name, nullptr, &type, BytesOf(value).data(), &size) != ERROR_SUCCESS ||
            (type != REG_DWORD && type != REG_BINARY) || size != sizeof value)
            return {};
        return value;
    }

    std::unique_ptr<SvcEvent> NewEvent(const char* name) override
    {
        return Wrap<Event>(WinHandle(CreateEventA(nullptr, name != nullptr, false, name)));
    }

    bool WaitForEither(SvcEvent& a, SvcEvent& b) override
    {
        const HANDLE handles[] = {a.Handle(), b.Handle()};
        return WaitForMultipleObjects(Count(handles), handles, false, INFINITE) != WAIT_FAILED;
    }

    std::unique_ptr<SvcThread> StartThread(std::function<void()> main) override
    {
        return Wrap<Thread>(WinStartThread(std::move(main)));
    }
    void Pause(uint32_t ms) override { Sleep(ms); }

    SvcPriority Priority() override
    {
        return {GetPriorityClass(GetCurrentProcess()), GetThreadPriority(GetCurrentThread())};
    }

    bool SetPriority(SvcPriority priority) override
    {
        return SetPriorityClass(GetCurrentProcess(), priority.processClass) &
               SetThreadPriority(GetCurrentThread(), priority.thread);
    }
};

} // namespace

SvcHost& SvcWindowsHost()
{
    static WindowsHost host;
    return host;
}
