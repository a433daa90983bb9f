// The installation on NT 4, which has no Plug and Play: setup creates the modem and chooses its port.
#include "tools/common/clean_up.h"
#include "tools/setup/copies.h"
#include "tools/setup/dialogs.h"
#include "tools/setup/flows.h"
#include "tools/setup/helpers.h"
#include "tools/setup/programs.h"

#include <set>

namespace {

constexpr Words EXPORTS = {"NTGetINF",           "RemovePort",           "GetInfByPci", "CopyInfFiles",
                           "FindComFromInfFile", "DeleteZQModemINFFile", "SetModemType"};
constexpr Words REMOVAL_EXPORTS = {"RemoveNTService", "RemoveModem"};
constexpr Words RETAIL_REMOVAL_EXPORTS = {"RemoveRetailNTService", "RemoveRetailModem"};

constexpr int LAST_COM_NUMBER = 99;
constexpr size_t MAX_DEVICE_NAME = 64;
constexpr size_t RAS_ADDRESS_BYTES = 6;

/// What the steps learn about the modem.
struct Modem {
    char infName[NAME_SIZE] = "";
    char deviceName[NAME_SIZE] = "";
    char description[NAME_SIZE] = "";
    std::string port;
};

std::string SetupReadModemName(const SetupRun& run)
{
    return SetupOlderModemName(run.options.retail ? "Zqmodemr" : "Zqmodem");
}

/// The driver key of the first modem whose description passes the test.
WinKey FindModemKey(const SetupTextTest& test)
{
    for (const std::string& name : WinKey::Open(NT_MODEMS_KEY).Subkeys())
        if (WinKey key = WinKey::Open(WinJoin(NT_MODEMS_KEY, name), KEY_ALL_ACCESS); test(key["DriverDesc"]))
            return key;
    return WinKey();
}

/// Reports, and answers false.
bool Fail(const SetupRun& run, const char* text, const char* caption = "Debug")
{
    SetupReport(run, text, caption);
    return false;
}

/// The port of the modem that is about to be replaced, which the user's programs know.
bool FindOldPort(const SetupRun& run, std::string& port)
{
    const std::string name = SetupReadModemName(run);
    if (name.empty())
        return false;
    if (!WinKey::Open(NT_MODEMS_KEY))
        return Fail(run, "FindOldPort failed");
    port = FindModemKey([&](const std::string& description) { return description == name; })["AttachedTo"];
    return !port.empty();
}

/// The port that the product's port driver owns.
bool FoundOurPort(const SetupRun& run, std::string& port)
{
    const std::string path = WinJoin(SERVICES_KEY, "Serial\\Parameters");
    const WinKey ports = WinKey::Open(path);
    if (!ports)
        return Fail(run, "FoundOurPort() failed");
    for (const std::string& name : ports.Subkeys()) {
        const WinKey key = WinKey::Open(WinJoin(path, name));
        const auto owner = key.Text("PortOwner");
        if (!owner)
            return Fail(run, "FoundOurPort() failed", key ? "Error: 3" : "Error: 2");
        if (owner == "ZQPort") {
            port = key["DosDevices"];
            return !port.empty() || Fail(run, "FoundOurPorts() failed", "Error: 3");
        }
    }
    return false;
}

/// Empty if all are taken.
std::string SetupFindFreeComName()
{
    const WinKey map = WinKey::Open("Hardware\\devicemap\\serialcomm");
    if (!map)
        return "COM2";
    std::set<std::string> taken;
    for (const std::string& device : map.Values())
        taken.insert(Upper(map[device]));
    for (int number = 1; number <= LAST_COM_NUMBER; ++number)
        if (const std::string name = Format("COM%d", number); !taken.contains(name))
            return name;
    return "";
}

bool DeleteZQPort(const SetupRun& run)
{
    const WinKey ports = WinKey::Open(NT_PORTS_KEY);
    if (!ports)
        return Fail(run, "DeleteZQPort failed");
    for (const std::string& name : ports.Subkeys()) {
        const std::string path = WinJoin(NT_PORTS_KEY, name);
        const WinKey key = WinKey::Open(path, KEY_ALL_ACCESS);
        const auto description = key.Text("DriverDesc");
        if (!description)
            return Fail(run, "DeleteZQPort failed", key ? "Error: 3" : "Error: 2");
        if (description == CONTROLLERLESS_PORT)
            WinDeleteKey(path);
    }
    return true;
}

/// False if the older driver is still running.
bool RemoveOlderInstallation(const SetupRun& run)
{
    HELPER(run, RemovePort)();
    DeleteZQPort(run);
    (run.options.retail ? HELPER(run, RemoveRetailModem) : HELPER(run, RemoveModem))();
    SetupDeleteUninstallEntries();
    SetupAdvanceProgress(4);
    return (run.options.retail ? HELPER(run, RemoveRetailNTService) : HELPER(run, RemoveNTService))();
}

void SetupRemoveOlderNtDriverFiles(const SetupRun& run)
{
    const bool retailTamber = run.options.retail && run.package.modemType == ModemType::TAMBER;
    SetupDeleteFiles(run, run.folders.system, {retailTamber ? "zqmodemr.sys" : run.Generation().nt4Driver});
    HELPER(run, DeleteZQModemINFFile)(run.folders.inf.c_str(), run.options.retail);
    SetupDeleteFiles(run, run.folders.inf, {"kstprt*.*", "kstmdm*.*"});
}

/// Copies the INF that fits the hardware, or else all for NT 4, and reads the modem's names.
bool SetupCopyNt4Inf(const SetupRun& run, Modem& modem)
{
    int notFound = false;
    HELPER(run, GetInfByPci)(modem.infName, &notFound);
    SetupAdvanceProgress();
    if (notFound && run.options.hardwareDetectNt)
        return Fail(run, "NotFindHWid");
    if (*modem.infName)
        SetupCopyFile(run, run.folders.inf, modem.infName);
    else
        HELPER(run, CopyInfFiles)(InfKind::NT4);
    return HELPER(run, NTGetINF)(InfClass::MODEM, modem.deviceName, modem.description, modem.infName) ||
           Fail(run, "GetINF Failed");
}

/// Whether the modem then exists shows when it is attached to its port.
bool NTInstallModemDevice(SetupRun& run, const Modem& modem)
{
    run.helper1 =
        SetupLoadFromPackage(run, run.package.modemType == ModemType::KELVANE ? "QNSETUP1.DLL" : "ZQSETUP1.DLL");
    const auto install = HELPER_EXPORT(run.helper1, InstallClassDevice);
    if (!install)
        return false;
    const auto wide = [](const char* name) { return Widen(name).substr(0, MAX_DEVICE_NAME); };
    install(L"Modem", wide(modem.deviceName).c_str(), wide(modem.description).c_str(), 0);
    return true;
}

bool AddOldAttachedtoKey(const SetupRun& run, const Modem& modem)
{
    constexpr const char* FAILED = "AddOldAttachedtoKey failed";
    if (!WinKey::Open(NT_MODEMS_KEY))
        return Fail(run, FAILED);
    const WinKey key = FindModemKey([&](const std::string& description) { return description == modem.description; });
    if (!key)
        return Fail(run, FAILED, "Error: 2");
    return (!modem.port.empty() && key.Set("AttachedTo", modem.port)) || Fail(run, FAILED, "Error: 3");
}

std::string SetupFindModemInfPath(const SetupRun& run)
{
    const std::string name = SetupReadModemName(run);
    return FindModemKey([&](const std::string& description) { return Contains(description, name); })["InfPath"];
}

/// The port that the INF prescribes, or else the one that was chosen.
std::string SetupFindModemComPort(const SetupRun& run, const Modem& modem)
{
    const std::string inf = *modem.infName ? modem.infName : SetupFindModemInfPath(run);
    char port[NAME_SIZE] = "";
    HELPER(run, FindComFromInfFile)(inf.c_str(), port);
    return Contains(port, "COM") ? port : modem.port;
}

void SetupAddRasTapiDevice(const SetupRun& run, const Modem& modem)
{
    constexpr const char* FAILED = "Wrong access RAS key";
    const WinKey key = WinKey::Open("SOFTWARE\\Microsoft\\RAS\\TAPI DEVICES\\Unimodem", KEY_ALL_ACCESS);
    if (!key)
        return SetupReport(run, FAILED);
    std::string address = SetupFindModemComPort(run, modem);
    address.resize(RAS_ADDRESS_BYTES);
    if (!key.Set("Address", REG_BINARY, address))
        SetupReport(run, FAILED, "Error: 2");

    const auto friendlyName = key.Text("Friendly Name");
    if (!friendlyName)
        SetupReport(run, FAILED, "Error: 3");
    else if (friendlyName == "Ostrel Win Modem" &&
             !key.Set("Friendly Name", REG_MULTI_SZ, SetupReadModemName(run) + '\0' + '\0'))
        SetupReport(run, FAILED, "Error: 4");
}

bool InstallModem(SetupRun& run, Modem& modem)
{
    if (!SetupCopyNt4Inf(run, modem))
        return false;
    SetupCopyListedFiles(run);
    if (modem.port.empty() && !FoundOurPort(run, modem.port))
        modem.port = SetupFindFreeComName();
    SetupAdvanceProgress(4);
    if (!NTInstallModemDevice(run, modem))
        return Fail(run, "NTInstallModemDevice Failed");
    SetupAdvanceProgress();
    return AddOldAttachedtoKey(run, modem) || Fail(run, "AddOldAttachedtoKey Failed");
}

} // namespace

SetupOutcome SetupInstallOnNt4(SetupRun& run)
{
    SetupAdvanceProgress();
    if (!SetupLoadHelper2(run) || !SetupHasExports(run.helper2, EXPORTS) ||
        !SetupHasExports(run.helper2, run.options.retail ? RETAIL_REMOVAL_EXPORTS : REMOVAL_EXPORTS) ||
        !SetupCheckAdministrator())
        return SetupOutcome::FAILED;
    SetupSetHomeCountry(run);
    HELPER(run, SetModemType)(run.package.modemType);
    SetupCloseProductWindows(run);

    Modem modem;
    FindOldPort(run, modem.port);
    if (!RemoveOlderInstallation(run)) {
        run.restartFirst = true;
        return SetupOutcome::SUCCEEDED;
    }
    SetupRemoveOlderNtDriverFiles(run);
    if (!InstallModem(run, modem))
        return SetupOutcome::FAILED;

    if (run.options.rasInstall)
        SetupAddRasTapiDevice(run, modem);
    SetupExtractListedCabinet(run);
    SetupCompleteProgress();
    SetupRunLaunchFiles(run);
    return SetupOutcome::SUCCEEDED;
}
