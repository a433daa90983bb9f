// The Modem-on-Hold application, which a package may carry beside the driver.
#include "tools/setup/modem_on_hold.h"

#include "tools/common/computer.h"
#include "tools/common/folders.h"
#include "tools/common/moh_removal.h"
#include "tools/setup/copies.h"
#include "tools/setup/programs.h"

namespace {

constexpr const char* PROGRAM = "zqmoh.exe";
constexpr Words SUPPORT_FILES = {"mohapi.dll", "zqmoh.ini", "mfc42.dll", "mohhelp.chm"};

void SetupCopyMohFiles(const SetupRun& run, const std::string& folder)
{
    for (const char* name : SUPPORT_FILES)
        SetupCopyFile(run, folder, name);
    for (const WinIni::Entry& entry : run.package.SectionsFile().Section("MOH_COPY_FILES"))
        if (const std::vector<std::string> tokens = Split(entry.value, " ,\\"); tokens.size() == 1)
            SetupCopyFile(run, folder, tokens[0]);
}

/// Puts a remover into the system folder, and answers with the command by which any program can run it.
std::string InstallRemover(const SetupRun& run)
{
    const std::string remover = WinExists(run.package.File("quarndel.exe")) ? "quarndel" : "zqremove";
    SetupCopyFile(run, run.folders.system, remover + ".exe");
    SetupReport(run, "Remove with " + remover);
    const bool redirected = sizeof(void*) == 4 && SetupIsWow64();
    const std::string folder = redirected ? WinJoin(run.folders.windows, "SysWOW64") : run.folders.system;
    return WinQuoted(WinJoin(folder, remover + ".exe")) + " -a";
}

void WriteUninstallEntry(const std::string& command, const std::string& folder)
{
    const WinKey key = WinKey::Create(MOH_UNINSTALL_KEY);
    key.Set("DisplayName", "QEL V92 MOH Application");
    key.Set("UninstallString", command);
    key.Set("Publisher", "QEL Corporation");
    key.Set("InstallLocation", folder);
    key.Set("VersionMajor", "1");
    key.Set("VersionMinor", "7");
}

} // namespace

bool SetupInstallMohApplication(const SetupRun& run)
{
    const std::string& folder = run.folders.modemOnHold;
    if (!WinExists(run.package.File(PROGRAM)) || WinSamePath(folder, run.package.folder))
        return false;
    SetupRemoveMohApplication(run);
    SetupCreateFolderPath(folder);
    if (!SetupCopyFile(run, folder, PROGRAM))
        return false;
    SetupCopyMohFiles(run, folder);
    WriteUninstallEntry(InstallRemover(run), folder);

    const std::string program = WinJoin(folder, "Zqmoh.exe");
    if (WinKey::Open(RUN_KEY, KEY_ALL_ACCESS, HKEY_CURRENT_USER).Set(MOH_RUN_VALUE, WinQuoted(program)))
        SetupReport(run, "Run Key for ZQMOH Added");
    SetupStartProcess(run, program, run.options.doNotRunMoh ? "zqmoh -d" : "zqmoh");
    return true;
}

void SetupRemoveMohApplication(const SetupRun& run)
{
    const std::string& folder = run.folders.modemOnHold;
    if (!WinSamePath(folder, run.package.folder) && !SetupRemoveMohFolder(folder))
        SetupReport(run, folder, Format("RemoveDirectory Error %lx", GetLastError()));
    SetupRemoveMohEntries(HKEY_LOCAL_MACHINE);
    SetupRemoveMohEntries(HKEY_CURRENT_USER);
    SetupRemoveMohShortcut();
    if (run.package.modemType != ModemType::TAMBER)
        WinDeleteKey(OSTREL_KEY);
}
