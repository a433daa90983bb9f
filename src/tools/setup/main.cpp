// setup: installs the package in its own folder. docs/installing.md tells its switches and options.
#include "tools/common/clean_up.h"
#include "tools/common/folders.h"
#include "tools/setup/copies.h"
#include "tools/setup/dialogs.h"
#include "tools/setup/flows.h"
#include "tools/setup/modem_on_hold.h"
#include "tools/setup/programs.h"

namespace {

constexpr int EXIT_FAILED = -1;

constexpr UINT DRIVER_POLL_MS = 10'000, DRIVER_LIMIT_MS = 120'000, RETAIL_DRIVER_LIMIT_MS = 240'000;
constexpr UINT MODEM_POLL_MS = 3'000, MODEM_LIMIT_MS = 60'000, WINDOWS_95_MODEM_LIMIT_MS = 90'000;

void ParseCommandLine(SetupRun& run, const char* commandLine)
{
    for (const std::string& token : SetupSwitches(commandLine)) {
        run.options.silent |= token == "S";
        run.switches.removalPhase |= token == "D";
        run.switches.installPhase |= token == "R";
        run.switches.olderRemover |= token == "U";
        run.switches.packageOnly |= token == "C";
        if (Contains(token, "HOMECOUNTRY="))
            run.switches.homeCountry = token.substr(token.find('=') + 1);
        if (Contains(token, "F2"))
            run.switches.responseFile = token.substr(token.find('2') + 1);
        if (Contains(token, "MONLY"))
            run.options.installMohOnly = true;
        else if (Contains(token, "MNR"))
            run.options.installMoh = run.options.doNotRunMoh = true;
        else
            run.options.installMoh |= token == "M";
    }
}

/// The helper libraries take the current folder for the package.
bool SetupFindSourceFolder(SetupRun& run)
{
    const std::string folder = WinOwnFolder();
    run.package.folder = WinShortPath(folder);
    return SetCurrentDirectoryA(folder.c_str());
}

void ReadOptions(SetupRun& run)
{
    SetupReadOptions(run.package, run.options, [&](const std::string& text, const std::string& caption) {
        if (run.options.log)
            SetupOpenLog(run);
        SetupReport(run, text, caption);
    });
}

void RunOlderRemover(const SetupRun& run)
{
    SetupReport(run, "Spawning zqremove");
    SetupReport(run, run.package.File("zqremove.exe"));
    SetupReport(run, Format("Error %lx", SetupRunPackageProgram(run, "zqremove.exe", "-S")));
}

void SetupInitFolders(SetupRun& run)
{
    if (!WinExists(run.folders.cabs)) {
        SetupCreateFolderPath(run.folders.cabs);
        SetupCreateFolderPath(run.folders.install);
    }
    SetupSetSourcePath(run);
}

SetupOutcome PerformInstall(SetupRun& run)
{
    switch (run.osClass) {
    case OsClass::OTHER: return SetupOutcome::FAILED;
    case OsClass::NT4: return SetupInstallOnNt4(run);
    case OsClass::NT5: return SetupInstallOnNt5(run);
    case OsClass::WINDOWS_95: return SetupInstallOn95(run);
    default: return SetupInstallOn98(run);
    }
}

void SetupFinish(SetupRun& run, bool succeeded)
{
    SetupRestoreSourcePath(run);
    run.helper1.reset();
    run.helper2.reset();
    SetupDeleteStagedFiles(run);
    if (run.refreshInstall)
        SetupMoveNt5InboxInf(run, SetupInboxInfs::RESTORE);
    SetupMoveMeInboxInfs(run, SetupInboxInfs::RESTORE);

    if (succeeded && run.options.installMoh) {
        if (!SetupInstallMohApplication(run))
            SetupReport(run, "MOH Install Failed");
    } else if (succeeded && run.options.removeMoh) {
        SetupRemoveMohApplication(run);
    }
    if (succeeded && run.options.deviceDependentInstall)
        SetupDeviceDependentInstall(run);
    SetupWriteResponseFile(run, succeeded);
    SetupCloseLog(run, succeeded);
}

SetupPollResult SetupServicePollTimer(SetupRun& run)
{
    std::optional<ModemType> running;
    const auto result = SetupPoll(DRIVER_POLL_MS, run.options.retail ? RETAIL_DRIVER_LIMIT_MS : DRIVER_LIMIT_MS, [&] {
        SetupAdvanceProgress(2);
        running = SetupFindRunningDriver(run);
        return running.has_value();
    });
    if (running)
        SetupCompleteRefreshInstall(run, *running);
    else if (result == SetupPollResult::EXPIRED)
        SetupReport(run, "Timer expired!!");
    return result;
}

SetupPollResult SetupModemPollTimer(const SetupRun& run)
{
    const UINT limitMs = run.osClass == OsClass::WINDOWS_95 ? WINDOWS_95_MODEM_LIMIT_MS : MODEM_LIMIT_MS;
    const auto result = SetupPoll(MODEM_POLL_MS, limitMs, [&] { return SetupIsProductModemRegistered(run); });
    if (result == SetupPollResult::FOUND)
        SetupCompleteProgress();
    if (result != SetupPollResult::CLOSED)
        SetupRunLaunchFiles(run);
    return result;
}

/// The last dialog, if any is due, and the exit code. After a poll a restart is offered even for a failure, since the
/// system may yet find the modem as it starts.
int End(const SetupRun& run, bool succeeded, bool polled)
{
    const SetupOptions& options = run.options;
    const bool wantsRestart = options.silent ? options.silentReboot : options.reboot || run.osClass == OsClass::NT4;
    SetupCloseProgress();
    if (wantsRestart && (succeeded || polled))
        SetupOfferRestart(run);
    else if (!options.silent && (options.displayInstallStatus || (succeeded && options.copyFilesOnly)))
        SetupShowResult(run, succeeded);
    return succeeded ? EXIT_SUCCESS : EXIT_FAILED;
}

int InstallMohOnly(SetupRun& run)
{
    SetupCloseWindows({"TrayIconHandler", "ZQMOH"}, MOH_END_MS);
    const bool installed = SetupInstallMohApplication(run);
    SetupRestoreSourcePath(run);
    return End(run, installed, false);
}

int SetupRunInstall(SetupRun& run)
{
    SetupInitFolders(run);
    ReadOptions(run);
    if (run.options.installMohOnly)
        return InstallMohOnly(run);

    const SetupOutcome outcome = PerformInstall(run);
    if (outcome == SetupOutcome::REMOVED_ONLY) {
        SetupFinish(run, false);
        return EXIT_SUCCESS;
    }
    if (outcome == SetupOutcome::FAILED || outcome == SetupOutcome::SUCCEEDED || run.options.copyFilesOnly) {
        const bool succeeded = outcome != SetupOutcome::FAILED;
        SetupReport(run, succeeded ? "Perform Install succeeded" : "Perform Install Failed");
        SetupFinish(run, succeeded);
        return End(run, succeeded, false);
    }

    const auto result =
        outcome == SetupOutcome::AWAITING_DRIVER ? SetupServicePollTimer(run) : SetupModemPollTimer(run);
    SetupFinish(run, result == SetupPollResult::FOUND);
    return result == SetupPollResult::CLOSED ? EXIT_SUCCESS : End(run, result == SetupPollResult::FOUND, true);
}

int SetupWinMain(const char* commandLine)
{
    SetupRun run;
    ParseCommandLine(run, commandLine);
    if (!SetupFindSourceFolder(run)) {
        SetupReport(run, "SearchPath() failed");
        SetupWriteResponseFile(run, false);
        return EXIT_FAILED;
    }
    if (run.switches.olderRemover) {
        RunOlderRemover(run);
        return EXIT_SUCCESS;
    }

    ReadOptions(run);
    SetupCreateMainWindow();
    if (!run.options.silent) {
        if (!SetupAskToInstall(run))
            return EXIT_SUCCESS;
        SetupOpenProgress();
    }
    return SetupRunInstall(run);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    return SetupWinMain(commandLine);
}
