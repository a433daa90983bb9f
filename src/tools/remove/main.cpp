// quarndel: removes all that the product and its earlier generations put on a computer. With -a it removes only the
// Modem-on-Hold application, and with -s it asks nothing.
#include "tools/common/clean_up.h"
#include "tools/common/computer.h"
#include "tools/common/moh_removal.h"
#include "tools/common/package.h"
#include "tools/remove/devices.h"
#include "tools/remove/files.h"
#include "tools/remove/resource.h"
#include "win/system.h"

namespace {

constexpr int EXIT_CANNOT_RESTART = 1;

struct RmvSwitches {
    bool silent = false;
    bool mohOnly = false;
};

RmvSwitches RmvParseCommandLine(const char* commandLine)
{
    RmvSwitches switches;
    for (const std::string& token : SetupSwitches(commandLine)) {
        switches.silent |= token == "S";
        switches.mohOnly |= token == "A";
    }
    return switches;
}

bool Ask(UINT caption, UINT question, UINT style)
{
    style |= MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL | MB_TOPMOST;
    return MessageBoxA(nullptr, WinLoadText(question).c_str(), WinLoadText(caption).c_str(), style) == IDYES;
}

/// Beside the machine's, the current user's records of it.
void RmvRemoveMohShortcut()
{
    SetupRemoveMohShortcut();
    WinDeleteKey(MOH_SHORTCUT_KEY, HKEY_CURRENT_USER);
    WinDeleteKey(OSTREL_KEY, HKEY_CURRENT_USER);
}

void RmvRemoveMohApplication()
{
    SetupCloseWindows({"TrayIconHandler", "ZQMOH", "Brannock Modem-On-Hold"}, MOH_END_MS);
    SetupRemoveMohFolder(WinJoin(SetupProgramFilesFolder(), MOH_FOLDER));
    SetupRemoveMohEntries(HKEY_LOCAL_MACHINE);
    SetupRemoveMohEntries(HKEY_CURRENT_USER);
    RmvRemoveMohShortcut();
}

void RmvCloseMonitorWindows()
{
    SetupCloseWindows({"ZQMsg"}, MONITOR_END_MS);
    SetupCloseWindows(MONITOR_TITLES, MONITOR_END_MS);
}

void RemoveCompanions()
{
    RmvRemoveMohApplication();
    RmvCloseMonitorWindows();
}

void RemoveWaveEntries()
{
    SetupRemoveModemWaveEntries(WinOsClass() == OsClass::NT5 ? WaveList::NT5_MEDIA_CLASS : WaveList::MEDIA_RESOURCES);
    SetupRemoveModemWaveEntries(WaveList::W9X_MEDIA_CLASS);
}

void RemoveFilesAndEntries(const RmvContext& context, const RmvFolders& folders)
{
    RmvDeleteFileTables(folders);
    RmvUninstallOemInfs(context, folders.infDir);
    if (WinIs9x())
        RmvUninstallOemInfs(context, folders.otherInfDir);
    SetupDeleteUninstallEntries();
    RmvDeleteOldFiles(folders);
    RemoveWaveEntries();
}

void RmvSetSourcePath(const std::string& folder)
{
    WinKey::Open(WINDOWS_SETUP_KEY, KEY_ALL_ACCESS).Set("SourcePath", folder);
}

// These systems may have filed the modem under another maker's name, so if none is ours, all go.
void RemoveFrom9x(RmvContext& context, const RmvFolders& folders)
{
    const bool windows95 = WinOsClass() == OsClass::WINDOWS_95, windowsMe = WinOsClass() == OsClass::WINDOWS_ME;
    const auto removeModems = windows95 ? RmvRemoveModems95 : RmvRemoveModems98;
    if (!removeModems(context, RmvWhose::MAKERS))
        removeModems(context, RmvWhose::ANYONES);
    if (!windows95) {
        RmvRemoveMakerDevices98(context);
        RmvRemoveNtmpDevices();
        RmvDeleteDriverFiles(folders);
        SetupPurgeWdmModemKeys();
    }
    RmvCleanRegistry9x(context);
    RemoveFilesAndEntries(context, folders);
    if (windowsMe)
        RmvDeleteWdmModemKeys();
    RmvSetSourcePath(windowsMe && !context.cabsFlag ? folders.installDir : folders.cabsDir);
    if (!windows95)
        RemoveCompanions();
}

void RmvRun64BitRemover()
{
    if (const std::string folder = WinOwnFolder(); !folder.empty()) {
        const std::string path = WinJoin(folder, "qrndel64.exe");
        WinRunProgram(path, WinQuoted(path));
    }
}

void RemoveFromNt(RmvContext& context, const RmvFolders& folders)
{
    const bool nt4 = WinOsClass() == OsClass::NT4;
    if (!nt4)
        RmvRemoveUnimodemAudio();
    if (SetupIsWow64()) {
        RmvRun64BitRemover();
    } else {
        RmvRemoveModemsNt(context);
        if (nt4)
            RmvRemoveControllerlessPorts();
        RmvRemoveDriverServices(context);
    }
    RemoveFilesAndEntries(context, folders);
    if (nt4)
        RmvDeleteLegacyDeviceKeys();
}

void RmvRunRemoval()
{
    if (WinOsClass() == OsClass::OTHER)
        return;
    const RmvFolders folders = RmvInitFolders();
    RmvContext context;
    RmvReadModemType(context);
    RmvReadCleanUpRegistry(context);
    RmvReadCabsFlag(context);
    RmvReadMfg(context);
    RemoveCompanions();
    if (WinIsNt())
        RemoveFromNt(context, folders);
    else
        RemoveFrom9x(context, folders);
}

int RmvWinMain(const char* commandLine)
{
    const auto [silent, mohOnly] = RmvParseCommandLine(commandLine);
    if (!silent && !Ask(IDS_WARNING, mohOnly ? IDS_REMOVE_MOH : IDS_REMOVE_ALL, MB_DEFBUTTON2 | MB_SETFOREGROUND))
        return EXIT_SUCCESS;
    if (WinIsNt() && !SetupIsAdministrator()) {
        MessageBoxA(nullptr, WinLoadText(IDS_NOT_ADMINISTRATOR).c_str(), nullptr, MB_ICONWARNING);
        return EXIT_SUCCESS;
    }
    if (mohOnly) {
        RmvRemoveMohApplication();
        return EXIT_SUCCESS;
    }

    RmvRunRemoval();
    if (silent || !Ask(IDS_RESTART, IDS_RESTART_NOW, MB_DEFBUTTON1) || WinOsClass() == OsClass::OTHER)
        return EXIT_SUCCESS;
    return WinRestart(WinOsClass() == OsClass::NT5 ? EWX_FORCEIFHUNG : 0) ? EXIT_SUCCESS : EXIT_CANNOT_RESTART;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    return RmvWinMain(commandLine);
}
