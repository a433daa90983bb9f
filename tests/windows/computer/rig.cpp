// What Wine lacks or a test cannot wait for, put between the product and the system by the linker. A device whose
// instance id says ABSENT is not present, a poll's time passes at once, and the environment decides the rest:
//
//   RIG_NOT_ELEVATED    the administrators' group only denies
//   RIG_REFRESH_FAILS   the device tree cannot be searched
//   RIG_WATCH           files, with | between them, whose presence at a search is noted
//   RIG_MODEM_AT_MS     when Windows 9x registers the modem
//   RIG_UPDATE_FAILS    a part of the ids whose driver cannot be updated
//   RIG_PCI_DEVICE      what NT 4 has at bus 1, device 5, function 2; without it no bus can be scanned
#include "tests/windows/computer/journal.h"
#include "tools/common/places.h"
#include "win/devices.h"

#include <cfgmgr32.h>

#include <cstring>
#include <map>

#define RIG(name)                                                                                                      \
    extern "C" decltype(name)* __real___imp_##name;                                                                    \
    decltype(name) Rigged##name;                                                                                       \
    extern "C" {                                                                                                       \
    auto __wrap___imp_##name = Rigged##name;                                                                           \
    }
#define REAL(name) __real___imp_##name

RIG(SetTimer)
RIG(KillTimer)
RIG(GetMessageA)
RIG(CreateFileA)
RIG(GetProcAddress)
RIG(GetTokenInformation)
RIG(ExitWindowsEx)
RIG(SetupDiGetClassDevsA)
RIG(SetupDiEnumDeviceInfo)
RIG(SetupDiBuildDriverInfoList)
RIG(SetupDiEnumDriverInfoW)
RIG(SetupDiSetSelectedDriverW)
RIG(SetupDiCallClassInstaller)

namespace {

constexpr UINT_PTR POLL_TIMER = 0x7001;
constexpr const wchar_t* CLASS_DRIVERS[] = {L"NORVA NT MODEM", L"Norva NT Modem"};

UINT pollPeriodMs, nowMs;
std::map<HDEVINFO, bool> presentOnly;
std::wstring selectedDriver;

std::string Setting(const char* name)
{
    char value[1024];
    return std::string(value, GetEnvironmentVariableA(name, value, sizeof value));
}

CONFIGRET WINAPI LocateDevNode(DEVINST*, char*, ULONG)
{
    return Setting("RIG_REFRESH_FAILS").empty() ? CR_SUCCESS : CR_FAILURE;
}

CONFIGRET WINAPI ReenumerateDevNode(DEVINST, ULONG)
{
    Note("search");
    for (const std::string& file : Split(Setting("RIG_WATCH"), "|"))
        if (WinExists(file))
            Note("saw " + file);
    return CR_SUCCESS;
}

BOOL WINAPI UpdateDriver(HWND, const wchar_t* wideId, const wchar_t* inf, DWORD, BOOL*)
{
    const std::string id = Format("%ls", wideId), path = Format("%ls", inf);
    Note("update " + id + ' ' + path.substr(path.rfind('\\') + 1));
    return WinExists(path) && !Contains(id, Setting("RIG_UPDATE_FAILS"));
}

BOOL WINAPI CopyOemInf(const char* inf, const char*, DWORD, DWORD style, char*, DWORD, DWORD*, char**)
{
    Note(Format("catalog of %s, style %lx", std::strrchr(inf, '\\') + 1, style));
    return TRUE;
}

BOOL WINAPI GetPciInformation(DWORD, char** place, char** answer)
{
    static std::string text;
    const std::string at = Format("%s.%s.%s", place[0], place[1], place[2]);
    text = at == "0.0.0" ? R"({"32902","4663"})" : at == "1.5.2" ? Setting("RIG_PCI_DEVICE") : "";
    *answer = text.data();
    return !text.empty();
}

LONG WINAPI ReadPciSlot(ULONG bus, ULONG slot, ULONG offset, ULONG, void* word)
{
    *static_cast<WORD*>(word) = bus != 1 || slot != 5 + 2 * 32 ? 0 : offset == 44 ? 0x11C1 : 0x044C;
    return 0;
}

} // namespace

UINT_PTR WINAPI RiggedSetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC routine)
{
    if (routine)
        return REAL(SetTimer)(window, id, periodMs, routine);
    pollPeriodMs = periodMs;
    return POLL_TIMER;
}

BOOL WINAPI RiggedKillTimer(HWND window, UINT_PTR id)
{
    if (id != POLL_TIMER)
        return REAL(KillTimer)(window, id);
    Note(Format("polled for %u ms", nowMs));
    return TRUE;
}

BOOL WINAPI RiggedGetMessageA(MSG* message, HWND, UINT, UINT)
{
    if (PeekMessageA(message, nullptr, 0, 0, PM_REMOVE))
        return message->message != WM_QUIT;
    nowMs += pollPeriodMs;
    if (Setting("RIG_MODEM_AT_MS") == std::to_string(nowMs))
        WinKey::Create(WinJoin(W9X_MODEMS_KEY, "0007")).Set("Manufacturer", "Norva");
    *message = {nullptr, WM_TIMER, POLL_TIMER};
    return TRUE;
}

HANDLE WINAPI RiggedCreateFileA(const char* name, DWORD access, DWORD sharing, SECURITY_ATTRIBUTES* security, DWORD how,
                                DWORD flags, HANDLE pattern)
{
    const bool detection = std::strcmp(name, "\\\\.\\NetDTect") == 0 && !Setting("RIG_PCI_DEVICE").empty();
    return REAL(CreateFileA)(detection ? "NUL" : name, access, sharing, security, how, flags, pattern);
}

FARPROC WINAPI RiggedGetProcAddress(HMODULE library, const char* name)
{
    const std::map<std::string, void*> standIns = {
        {"CM_Locate_DevNodeA", reinterpret_cast<void*>(LocateDevNode)},
        {"CM_Reenumerate_DevNode", reinterpret_cast<void*>(ReenumerateDevNode)},
        {"UpdateDriverForPlugAndPlayDevicesW", reinterpret_cast<void*>(UpdateDriver)},
        {"SetupCopyOEMInfA", reinterpret_cast<void*>(CopyOemInf)},
        {"GetPciInformation", reinterpret_cast<void*>(GetPciInformation)},
        {"DetectReadPciSlotInformation", reinterpret_cast<void*>(ReadPciSlot)},
    };
    return standIns.contains(name) ? reinterpret_cast<FARPROC>(standIns.at(name)) : REAL(GetProcAddress)(library, name);
}

BOOL WINAPI RiggedGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, void* out, DWORD size, DWORD* needed)
{
    const BOOL read = REAL(GetTokenInformation)(token, what, out, size, needed);
    if (auto* groups = static_cast<TOKEN_GROUPS*>(out); read && !Setting("RIG_NOT_ELEVATED").empty())
        for (SID_AND_ATTRIBUTES& group : std::span(&groups->Groups[0], groups->GroupCount))
            if (IsWellKnownSid(group.Sid, WinBuiltinAdministratorsSid))
                group.Attributes = SE_GROUP_USE_FOR_DENY_ONLY;
    return read;
}

BOOL WINAPI RiggedExitWindowsEx(UINT flags, DWORD)
{
    Note(Format("restart %x", flags));
    return TRUE;
}

HDEVINFO WINAPI RiggedSetupDiGetClassDevsA(const GUID* deviceClass, const char* enumerator, HWND parent, DWORD flags)
{
    const HDEVINFO set = REAL(SetupDiGetClassDevsA)(deviceClass, enumerator, parent, flags);
    presentOnly[set] = flags & DIGCF_PRESENT;
    return set;
}

BOOL WINAPI RiggedSetupDiEnumDeviceInfo(HDEVINFO set, DWORD wanted, SP_DEVINFO_DATA* device)
{
    for (DWORD index = 0; REAL(SetupDiEnumDeviceInfo)(set, index, device); ++index)
        if (!(presentOnly[set] && Contains(WinDevice(set, *device).InstanceId(), "ABSENT")) && wanted-- == 0)
            return TRUE;
    return FALSE;
}

BOOL WINAPI RiggedSetupDiBuildDriverInfoList(HDEVINFO, SP_DEVINFO_DATA*, DWORD type)
{
    return type == SPDIT_CLASSDRIVER;
}

BOOL WINAPI RiggedSetupDiEnumDriverInfoW(HDEVINFO, SP_DEVINFO_DATA*, DWORD, DWORD index, SP_DRVINFO_DATA_W* driver)
{
    return index < std::size(CLASS_DRIVERS) && lstrcpyW(driver->Description, CLASS_DRIVERS[index]);
}

BOOL WINAPI RiggedSetupDiSetSelectedDriverW(HDEVINFO, SP_DEVINFO_DATA*, SP_DRVINFO_DATA_W* driver)
{
    selectedDriver = driver->Description;
    return TRUE;
}

BOOL WINAPI RiggedSetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* device)
{
    if (function != DIF_INSTALLDEVICE)
        return REAL(SetupDiCallClassInstaller)(function, set, device);
    const WinKey key(SetupDiCreateDevRegKeyA(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr, nullptr));
    return key.Set("DriverDesc", Format("%ls", selectedDriver.c_str())) && key.Set("Manufacturer", "Norva");
}
