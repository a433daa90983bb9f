// qnsetup2: removing the devices, services and INF files of earlier installations.
#include "tools/common/clean_up.h"
#include "tools/common/hardware_ids.h"
#include "tools/common/inf_files.h"
#include "tools/common/places.h"
#include "tools/setup/library2/library.h"
#include "win/services.h"

namespace {

/// Of the last modem that RemoveModem removed.
std::string responsesKeyName;

constexpr Words RETAIL_MAKERS = {"Retail Ostrel"};

/// Of a generation's rows only the first that is installed is removed.
constexpr struct {
    ModemType type;
    const char* name;
} NT4_SERVICES[] = {
    {ModemType::TAMBER, "zqmodem"}, {ModemType::MDC, "ostreltarvelink"},     {ModemType::MDC_VTR, "vantreltarvelink"},
    {ModemType::KELVANE, "quarn"},  {ModemType::KELVANE, "ostreltarvelink"}, {ModemType::KELVANE, "vantreltarvelink"},
};

Makers LibraryMakers()
{
    return {MAKERS_BUT_QEL, SetupLibraryPackage().mfg};
}

bool SetupDeleteProductInf(const std::string& path, bool retail)
{
    return SetupDeleteInfOf(path, MODEM_INF_CLASSES, retail ? Makers{RETAIL_MAKERS} : LibraryMakers());
}

bool DeleteOlderService()
{
    for (const auto& [type, name] : NT4_SERVICES)
        if (type == SetupLibraryPackage().modemType)
            if (WinService service(name); service)
                return service.Delete();
    return true;
}

} // namespace

void DeleteZQModemINFFile(const char* folder, int retail)
{
    for (const std::string& name : WinFindFiles(folder, "*.inf"))
        if (!EqualsIgnoringCase(name, SYSTEM_MODEM_INF))
            SetupDeleteProductInf(WinJoin(folder, name), retail);
}

int RemoveNTService()
{
    const bool stopped = DeleteOlderService();
    SetupDeleteResponseKeys(responsesKeyName);
    return stopped;
}

int RemovePort()
{
    SetupRemoveControllerlessPorts();
    return 0;
}

int RemoveModem()
{
    const std::string olderModem = SetupOlderModemName("Zqmodem");
    WinDevices::Present(MODEM_CLASS).RemoveIf([&](const WinDevice& modem) {
        const WinKey key = modem.DriverKey();
        const auto maker = key.Text("Manufacturer");
        if (!maker || !(LibraryMakers().NamedIn(*maker) || Contains(key["DriverDesc"], olderModem)))
            return false;
        responsesKeyName = key.Text("ResponsesKeyName").value_or(responsesKeyName);
        return true;
    });
    return true;
}

void RemoveDisabledModem()
{
    WinDevices::All().RemoveIf([](const WinDevice& device) {
        return ContainsAny(Upper(device.ClassName()), {"NODEVICE", "DISABLEDMODEMCLASS"}) &&
               IsOneOfIgnoringCase(device.HardwareKey()["Mfg"], EARLIEST_MAKERS);
    });
}

void DeleteOtherDevice()
{
    const SetupControlIds listed(SetupLibraryPackage());
    WinDevices::Present(OTHER_CLASS).RemoveIf([&](const WinDevice& device) {
        const std::string id = device.HardwareId();
        return SetupIsMakerPci(id) || listed.MatchOn({"PCI", "{BE20DDB", "HDAUDIO", "USB"}, id) ||
               listed.MatchLegacy(id);
    });
    WinDevices::All().RemoveIf([&](const WinDevice& device) {
        const std::string id = device.HardwareId();
        const bool onPci = Contains(id, "PCI") && (Contains(id, "VEN_11C1") || listed.Match(id));
        return Contains(Upper(device.ClassName()), "UNKNOWN") && (onPci || listed.MatchLegacy(id));
    });
}

int WDMDeleteDevice()
{
    return WinDevices::Present(WDM_MODEM_CLASS).RemoveIf(SetupHasProductWdmDriver) ||
           WinDevices::Present(WDM_BUS_CLASS).RemoveIf(SetupHasProductWdmDriver) ||
           WinDevices::All().RemoveIf(SetupHasProductWdmDriver);
}
