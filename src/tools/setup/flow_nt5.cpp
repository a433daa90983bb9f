// The installation on Windows 2000 and later: update the modems that are there, or else let the system look for them.
#include "tools/common/clean_up.h"
#include "tools/common/computer.h"
#include "tools/common/driver_update.h"
#include "tools/common/hardware_ids.h"
#include "tools/setup/copies.h"
#include "tools/setup/dialogs.h"
#include "tools/setup/flows.h"
#include "tools/setup/helpers.h"
#include "tools/setup/programs.h"
#include "win/services.h"

#include <utility>

namespace {

constexpr Words EXPORTS = {"GetHardWareId",        "GetNT5Inf",  "RefreshWin2K", "CopyInfFiles",
                           "DeleteZQModemINFFile", "CopyNT5Inf", "SetModemType"};

enum class Update { DONE, FAILED, LEFT_TO_THE_SYSTEM };

bool LoadHelpers(SetupRun& run)
{
    if (!SetupLoadHelperPair(run) || !SetupHasExports(run.helper1, {"UpdateNT5Device"}) ||
        !SetupHasExports(run.helper2, EXPORTS))
        return false;
    if (!HELPER(run, GetMultiHardWareId)) {
        SetupReport(run, "getMultiHardWareId NULL");
        run.options.multiModem = false;
    }
    return true;
}

SetupUpdateSteps UpdateSteps(const SetupRun& run)
{
    return {.findInf =
                [&](const std::string& id) {
                    char name[NAME_SIZE] = "";
                    return std::string(HELPER(run, GetNT5Inf)(id.c_str(), name) ? name : "");
                },
            .install =
                [&](const std::wstring& id, const std::wstring& inf) {
                    return HELPER_EXPORT(run.helper1, UpdateNT5Device)(id.c_str(), inf.c_str()) != 0;
                },
            .report = [&](const std::string& text, const std::string& caption) { SetupReport(run, text, caption); }};
}

std::string FindModem(const SetupRun& run)
{
    return SetupAskHardwareId(HELPER(run, GetHardWareId));
}

std::vector<std::string> FindModems(const SetupRun& run)
{
    if (!run.options.multiModem) {
        const std::string id = FindModem(run);
        return id.empty() ? std::vector<std::string>() : std::vector{id};
    }
    char ids[MAX_MODEMS][HARDWARE_ID_SIZE];
    int count = 0;
    if (!HELPER(run, GetMultiHardWareId)(ids, run.options.maxModems, &count))
        return {};
    SetupReport(run, "Installing Multiple Modems", "debug");
    return {ids, ids + count};
}

/// Every modem, whoever made it, and every device of the product's, present or not.
void SetupCleanInstallDevices(const SetupRun& run)
{
    WinDevices::InProfile(MODEM_CLASS).RemoveAll();
    WinDevices::All().RemoveIf([&](const WinDevice& device) {
        const std::string id = Upper(device.HardwareId());
        return (ContainsAny(id, MODERN_BUSES) && SetupControlIdMatches(run, id)) || SetupIsMakerChip(id, ALL_CHIPS);
    });
}

Update UpdateOn64BitWindows(const SetupRun& run)
{
    SetupReport(run, "WOW64 - calling 64bit setup");
    if (SetupRun64BitSetup(run)) {
        SetupReport(run, "64bit update drivers succeeded");
        return Update::DONE;
    }
    if (!run.switches.packageOnly)
        SetupReport(run, "64bit update failed doing refresh");
    return Update::LEFT_TO_THE_SYSTEM;
}

Update UpdateOn32BitWindows(SetupRun& run)
{
    SetupReport(run, "Windows 32");
    SetupSetHomeCountry(run);
    SetupAdvanceProgress(2);
    if (run.options.cleanInstall)
        SetupCleanInstallDevices(run);
    else
        SetupRemoveStaleModems(run.ProductMakers());
    if (run.package.modemType == ModemType::AUTOMATIC) {
        SetupDetectModemType(run.package);
        SetupReport(run, "AutoDetect", Format("ModemType - %d", static_cast<int>(run.package.modemType)));
        HELPER(run, SetModemType)(run.package.modemType);
    }

    const std::vector<std::string> ids = FindModems(run);
    if (ids.empty()) {
        if (!run.switches.packageOnly)
            SetupReport(run, "PerformInstall", "Refresh Case");
        return Update::LEFT_TO_THE_SYSTEM;
    }
    SetupAdvanceProgress(4);
    SetupDeleteUninstallEntries();
    if (SetupUpdateDevices(ids, run.package.modemType, UpdateSteps(run)))
        return Update::DONE;
    SetupReport(run, "PerformInstall", run.options.multiModem ? "MultiUpdateDevice failed" : "UpdateDevice failed");
    return Update::FAILED;
}

SetupOutcome InstallModemByRefresh(SetupRun& run)
{
    run.refreshInstall = true;
    SetupReport(run, "In InstallModemByRefresh()");
    SetupMoveNt5InboxInf(run, SetupInboxInfs::HIDE);
    if (run.options.catFlag) {
        SetupReport(run, "CopyNT5Inf");
        HELPER(run, CopyNT5Inf)();
    }
    run.hardwareIdFound = !FindModem(run).empty();
    const bool looking = HELPER(run, RefreshWin2K)();
    SetupExtractListedCabinet(run);
    return looking ? SetupOutcome::AWAITING_DRIVER : SetupOutcome::FAILED;
}

SetupOutcome InstallPackageOnly(SetupRun& run)
{
    HELPER(run, CopyNT5Inf)();
    run.hardwareIdFound = run.refreshInstall = !FindModem(run).empty();
    SetupReport(run, "Install driver package only succeeded");
    return run.hardwareIdFound ? SetupOutcome::AWAITING_DRIVER : SetupOutcome::SUCCEEDED;
}

bool DriverRuns(const SetupRun& run, ModemType type)
{
    const bool retailTamber = run.options.retail && run.package.modemType == ModemType::TAMBER;
    return WinService(retailTamber ? "zqmodemr" : SetupGenerationOf(type).service, SERVICE_QUERY_STATUS).IsRunning();
}

} // namespace

SetupOutcome SetupInstallOnNt5(SetupRun& run)
{
    if (!LoadHelpers(run) || !SetupCheckAdministrator())
        return SetupOutcome::FAILED;
    SetupAdvanceProgress(3);
    SetupCopyFile(run, run.folders.driverCache, run.Generation().driver);
    SetupSweepInfFolder(run, run.folders.inf);
    HELPER(run, SetModemType)(run.package.modemType);
    SetupCloseProductWindows(run);
    if (run.options.retail) {
        SetupCopyListedFiles(run);
        return InstallModemByRefresh(run);
    }

    switch (SetupIsWow64() ? UpdateOn64BitWindows(run) : UpdateOn32BitWindows(run)) {
    case Update::DONE:
        SetupAdvanceProgress(4);
        SetupCopyListedFiles(run);
        SetupCompleteProgress();
        SetupRunLaunchFiles(run);
        SetupExtractListedCabinet(run);
        return SetupOutcome::SUCCEEDED;
    case Update::LEFT_TO_THE_SYSTEM:
        if (run.switches.packageOnly)
            return InstallPackageOnly(run);
        SetupCopyListedFiles(run);
        SetupRemoveModemWaveEntries(WaveList::NT5_MEDIA_CLASS);
        SetupDeleteUninstallEntries();
        return InstallModemByRefresh(run);
    default: return SetupOutcome::FAILED;
    }
}

std::optional<ModemType> SetupFindRunningDriver(const SetupRun& run)
{
    const ModemType wanted = run.package.modemType;
    for (const ModemType type :
         wanted == ModemType::AUTOMATIC ? std::vector{ModemType::KELVANE, ModemType::TAMBER} : std::vector{wanted})
        if (DriverRuns(run, type))
            return type;
    return std::nullopt;
}

// The driver that the system chose may be an older one of its own, so the package's is forced on it once more.
void SetupCompleteRefreshInstall(SetupRun& run, ModemType running)
{
    const bool automatic = std::exchange(run.package.modemType, running) == ModemType::AUTOMATIC;
    const bool provedTamber = automatic && running == ModemType::TAMBER;
    if (run.hardwareIdFound && !provedTamber) {
        if (SetupIsWow64())
            SetupRun64BitSetup(run);
        else if (const std::string id = FindModem(run); !id.empty())
            UpdateWin2KDevice(id, running, UpdateSteps(run));
    }
    SetupCompleteProgress();
    SetupRunLaunchFiles(run);
    SetupReport(run, provedTamber ? "Install success TAMBER"
                     : automatic  ? "Install success KELVANE"
                                  : "Install success");
    if (provedTamber)
        run.options.displayInstallStatus = false;
}
