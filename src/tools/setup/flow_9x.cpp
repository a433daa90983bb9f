// The installation on Windows 95, 98 and ME: clear out, lay the files where the system looks, and let it look.
#include "tools/common/clean_up.h"
#include "tools/setup/copies.h"
#include "tools/setup/dialogs.h"
#include "tools/setup/flows.h"
#include "tools/setup/helpers.h"
#include "tools/setup/programs.h"

#include <algorithm>

namespace {

constexpr Words EXPORTS_98 = {"RefreshWin2K",         "DeleteOtherDevice",   "CopyInfFiles", "WDMDeleteDevice",
                              "DeleteZQModemINFFile", "RemoveDisabledModem", "SetModemType"};

void SetupPurgeModemKeys(const SetupRun& run)
{
    const auto ours = [&](const std::string& maker) { return run.ProductMakers().NamedIn(maker); };
    SetupPurgeSubkeys("Enum\\Root\\Modem", "Mfg", ours);
    SetupPurgeSubkeys(W9X_MODEMS_KEY, "Manufacturer", ours);
}

void SetupPurgeNoDeviceKeys()
{
    SetupPurgeSubkeys(WinJoin(SERVICES_KEY, "Class\\NoDevice"), "ProviderName",
                      [](const std::string& maker) { return IsOneOfIgnoringCase(maker, EARLIEST_MAKERS); });
}

void SweepInfFolders(const SetupRun& run)
{
    SetupSweepInfFolder(run, run.folders.inf);
    SetupSweepInfFolder(run, run.folders.otherInf);
    SetupPurgeNoDeviceKeys();
}

void SetupRemoveModemWaveMedia(const SetupRun& run)
{
    SetupRemoveModemWaveEntries(WaveList::W9X_MEDIA_CLASS);
    if (run.osClass == OsClass::WINDOWS_ME)
        WinDeleteKeyTree(W9X_WAVE_DEVICES_KEY);
    SetupRemoveModemWaveEntries(WaveList::MEDIA_RESOURCES);
}

/// These are the system's index of its INF files, which it then builds afresh.
void SetupDeleteBinFiles(const SetupRun& run)
{
    SetupDeleteFiles(run, run.folders.inf, {"*.bin"});
}

void SetupDeleteOldDriverFiles(const SetupRun& run)
{
    SetupMoveMeInboxInfs(run, SetupInboxInfs::HIDE);
    SetupDeleteFiles(run, run.folders.drivers, run.Generation().olderWdmDrivers);
    SetupDeleteFiles(run, run.folders.system, run.Generation().vxds);
    for (const std::string& folder : {run.folders.inf, run.folders.otherInf})
        HELPER(run, DeleteZQModemINFFile)(folder.c_str(), run.options.retail);
}

void RemoveRetailFrom98(const SetupRun& run)
{
    if (run.osClass == OsClass::WINDOWS_ME)
        SetupCopyFile(run, run.folders.install, "zqmdmntr.sys");
    HELPER(run, RemoveRetailModem)();
    SetupAdvanceProgress();
    SetupDeleteBinFiles(run);
}

void RemoveFrom98(const SetupRun& run)
{
    SetupSetHomeCountry(run, SetupWait::NO);
    SetupDeleteOldDriverFiles(run);
    HELPER(run, RemoveModem)();
    HELPER(run, WDMDeleteDevice)();
    SetupPurgeWdmModemKeys();
    HELPER(run, RemoveDisabledModem)();
    SweepInfFolders(run);
    SetupAdvanceProgress();
    HELPER(run, DeleteOtherDevice)();
    SetupDeleteBinFiles(run);
    SetupPurgeModemKeys(run);
    SetupRemoveModemWaveMedia(run);
    SetupDeleteUninstallEntries();
}

/// `refresh` has the system look for the modem, and answers whether it will.
SetupOutcome HandOver(const SetupRun& run, auto refresh)
{
    SetupCopyListedFiles(run);
    if (!run.options.copyFilesOnly)
        return refresh() ? SetupOutcome::AWAITING_MODEM : SetupOutcome::FAILED;
    SetupRunLaunchFiles(run);
    return SetupOutcome::SUCCEEDED;
}

} // namespace

// Devices are the business of a sub-installer here, since only 16-bit programs can reach them.
SetupOutcome SetupInstallOn95(SetupRun& run)
{
    const char* subInstaller = run.package.modemType == ModemType::KELVANE ? "qnsetup3.exe" : "zqsetup3.exe";
    SetupAdvanceProgress(3);
    SetupSetHomeCountry(run);
    SetupRunPackageProgram(run, subInstaller, "remove");
    SetupDeleteUninstallEntries();
    SetupCloseProductWindows(run);
    SetupPurgeModemKeys(run);
    SweepInfFolders(run);
    SetupRemoveModemWaveMedia(run);
    SetupDeleteBinFiles(run);

    SetupCopy9xDriverFiles(run);
    const SetupOutcome outcome = HandOver(run, [&] {
        SetupRunPackageProgram(run, subInstaller, "refresh");
        return true;
    });
    if (run.options.cabExtract && !SetupLoadHelper2(run))
        return SetupOutcome::FAILED;
    SetupExtractListedCabinet(run);
    return outcome;
}

SetupOutcome SetupInstallOn98(SetupRun& run)
{
    if (!SetupLoadHelper2(run) || !SetupHasExports(run.helper2, EXPORTS_98) ||
        !SetupHasExports(run.helper2, {run.options.retail ? "RemoveRetailModem" : "RemoveModem"}))
        return SetupOutcome::FAILED;
    SetupAdvanceProgress(2);
    HELPER(run, SetModemType)(run.package.modemType);

    if (run.switches.removalPhase || !run.switches.installPhase) {
        SetupCloseProductWindows(run);
        (run.options.retail ? RemoveRetailFrom98 : RemoveFrom98)(run);
    }
    if (run.switches.removalPhase && !run.switches.installPhase) {
        SetupCompleteProgress();
        SetupRunLaunchFiles(run);
        return SetupOutcome::REMOVED_ONLY;
    }

    if (run.osClass == OsClass::WINDOWS_ME || (run.osClass == OsClass::WINDOWS_98_SE && run.options.wdmDriver))
        SetupCopyWdmDriverFiles(run);
    else
        SetupCopy9xDriverFiles(run);
    const SetupOutcome outcome = HandOver(run, HELPER(run, RefreshWin2K));
    SetupExtractListedCabinet(run);
    return outcome;
}

bool SetupIsProductModemRegistered(const SetupRun& run)
{
    return std::ranges::any_of(WinKey::Open(W9X_MODEMS_KEY).Subkeys(), [&](const std::string& name) {
        return run.ProductMakers().Include(WinKey::Open(WinJoin(W9X_MODEMS_KEY, name))["Manufacturer"]);
    });
}
