// The clean-ups that setup and removal share.
#include "tools/common/clean_up.h"

#include "tools/common/places.h"

namespace {

constexpr Words UNINSTALL_ENTRIES = {
    "ZQWinModem",
    "Ostrel Technologies Soft Modem",
    "Ostrel Technologies Soft Modem AMR",
    "Vantrel Soft Modem",
    "Vantrel Soft Modem AMR",
    "Vantrel Software Modem",
    "Vantrel Software Modem AMR",
    "Norva Systems Soft Modem",
    "QEL Soft Modem",
};

constexpr struct {
    const char* key;
    const char* value;
} WAVE_LISTS[] = {
    {"System\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}", "matchingdeviceid"},
    {"System\\CurrentControlSet\\Services\\Class\\Media", "matchingdeviceid"},
    {"System\\CurrentControlSet\\Control\\MediaResources\\Wave", "deviceid"},
};

} // namespace

void SetupPurgeSubkeys(const std::string& parent, const char* value, const SetupTextTest& doomed)
{
    for (const std::string& name : WinKey::Open(parent).Subkeys())
        if (const std::string path = WinJoin(parent, name); doomed(WinKey::Open(path)[value]))
            WinDeleteKeyTree(path);
}

void SetupDeleteUninstallEntries()
{
    for (const char* name : UNINSTALL_ENTRIES)
        WinDeleteKey(WinJoin(UNINSTALL_KEY, name));
    WinKey::Open(RUN_KEY, KEY_WRITE).DeleteValues({"ZQTKMSG", "QUARNMSG", "ZQMSG"});
}

void SetupPurgeWdmModemKeys()
{
    SetupPurgeSubkeys(W9X_WDM_MODEMS_KEY, "NTMPDriver", [](const auto& driver) { return Contains(driver, "zqmdm"); });
}

void SetupRemoveModemWaveEntries(WaveList list)
{
    const auto& [key, value] = WAVE_LISTS[static_cast<int>(list)];
    SetupPurgeSubkeys(key, value, [](const auto& id) { return ContainsAny(id, {"modemwave", "MODEMWAVE"}); });
}

void SetupDeleteResponseKeys(const std::string& responsesKeyName)
{
    if (responsesKeyName.empty())
        return;
    const std::string path = WinJoin(CURRENT_VERSION_KEY, "Unimodem\\DeviceSpecific\\" + responsesKeyName);
    WinDeleteKey(WinJoin(path, "Responses"));
    WinDeleteKey(path);
}

std::string SetupOlderModemName(const char* service)
{
    return WinKey::Open(WinJoin(SERVICES_KEY, service))["ModemName"];
}

void SetupRemoveControllerlessPorts()
{
    WinDevices::Present(PORTS_CLASS).RemoveIf([](const WinDevice& port) {
        return Contains(port.DriverKey()["DriverDesc"], CONTROLLERLESS_PORT);
    });
}

bool SetupHasProductWdmDriver(const WinDevice& device)
{
    return ContainsAny(Upper(device.DriverKey()["NTMPDriver"]), {"ZQ", "QRN"});
}

bool SetupHasAbsentModems(const Makers& makers)
{
    const auto counts = [&](const WinDevice& modem) { return makers.Made(modem) && !modem.HardwareId().empty(); };
    return WinDevices::Present(MODEM_CLASS).Count(counts) < WinDevices::InProfile(MODEM_CLASS).Count(counts);
}

void SetupRemoveStaleModems(const Makers& makers)
{
    if (SetupHasAbsentModems(makers))
        WinDevices::InProfile(MODEM_CLASS).RemoveIf([&](const WinDevice& modem) { return makers.Made(modem); });
}

void SetupCloseWindows(Words titles, DWORD pauseMs)
{
    for (const char* title : titles)
        if (const HWND window = FindWindowA(nullptr, title)) {
            SendMessageA(window, WM_CLOSE, 0, 0);
            Sleep(pauseMs);
        }
}
