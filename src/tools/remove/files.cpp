// The remover's work on files.
#include "tools/remove/files.h"

#include "tools/common/folders.h"
#include "tools/common/inf_files.h"
#include "win/system.h"

namespace {

constexpr Words FIRST_GENERATION_FILES = {
    "zqmodem.vxd",  "zqcom.vxd",   "zqvcd.vxd",   "zqwave.inf",  "ostrelzqwave.inf", "zqports.inf",
    "zqmodem.inf",  "zqdf*.inf",   "zqmodem.sys", "zqports.pnf", "zqwave.pnf",       "zqmodem.pnf",
    "zqremove.exe", "zqmsg.exe",   "zqhomol.exe", "zqhomol.ini", "zqfdsp.exe",       "zqdsvd.dll",
    "delmodem.exe", "Zqcntry.cpl", "zqdf*.pnf",   "zqmdm*.sys",  "mohapi.dll",       "qrndel64.exe",
};

// A name that an earlier table has already is not repeated, since a file in use would be queued again.
constexpr Words SECOND_GENERATION_FILES = {
    "zqtk.vxd", "zqtkvcd.vxd", "zqtknum.vxd", "zqtkmsg.exe", "zqtkhom.exe", "zqtkhom.ini",
    "zqtk.sys", "zqtk*.inf",   "zqtk*.pnf",   "zqtk*.cat",   "zqtkdmi.dll",
};

constexpr Words PRODUCT_FILES = {
    "quarn.vxd",    "quarnvcd.vxd", "quarnnum.vxd", "quarndel.exe", "quarnmsg.exe", "qrnmhom.exe", "qrnmhom.ini",
    "quarnhom.exe", "quarnhom.ini", "quarn.sys",    "quarn*.inf",   "quarn*.pnf",   "quarn*.cat",  "quarndmi.dll",
    "quarnnt.sys",  "quarnsvc.exe", "qrnscoin.dll", "qrn64svc.exe", "qrnsco64.dll",
};

/// Those of the first table that this generation has too, and may have put in System32 on Windows 98 and ME.
constexpr Words INHERITED_FILES = {"zqremove.exe", "mohapi.dll", "qrndel64.exe"};

/// Files in a folder beneath the Windows folder.
struct Leftovers {
    const char* folder;
    Words patterns;
};

constexpr const char* CATROOT_9X = "system\\catroot\\{F750E6C3-38EE-1101-85E5-00C04FC295EE}";

constexpr Leftovers NT5_LEFTOVERS[] = {
    {"system32\\dllcache", {"zqmdmnt.sys"}},
    {"system32\\drivers", {"zqmdmnt.sys", "zqtk.sys", "zqmdmxp.sys"}},
    {"system32\\catroot\\{F750E6C3-38EE-1101-85E5-00C04FC295EE}", {"zqmdmnt.cat"}},
};

constexpr Leftovers ME_LEFTOVERS[] = {
    {"inf\\other", {"zqewme.cat"}},
    {"inf\\catalog", {"zqewme.cat"}},
    {CATROOT_9X, {"zqewme.cat"}},
    {"..\\_restore\\temp", {"zqremove.*"}},
    {"applog", {"zq*.lgc"}},
    {"system", {"zqremove.exe"}},
    {"options\\cabs", {"zqewme.cat"}},
    {"options\\install", {"zqewme.cat"}},
    {"recent", {"zqewme.inf", "zqsetup.ini"}},
};

/// On every system but ME.
constexpr Leftovers COMMON_LEFTOVERS[] = {
    {"options\\cabs", {"zqmodem.cat", "zqwave.cat"}},
    {CATROOT_9X, {"zqmodem.cat", "zqwave.cat"}},
    {"inf\\catalog", {"zqmodem.cat", "zqwave.cat"}},
    {"applog", {"zqhomol.lgc", "zqremove.lgc"}},
    {"system", {"zqremove.exe"}},
};

/// Windows 95, 98 and ME carry out the renames in wininit.ini as they start, and a rename to NUL deletes.
void RmvQueueWininitDelete(const RmvFolders& folders, const std::string& path)
{
    const WinHandle file = WinFileHandle(CreateFileA(folders.wininitPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                     nullptr, OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    std::optional<std::string> text = WinReadAll(file);
    if (!text)
        return;
    if (!text->empty() && !text->ends_with('\n'))
        *text += '\n';
    if (!ContainsAny(*text, {"[rename]", "[Rename]"}))
        *text += "[rename]\n";
    const size_t header = text->find(Contains(*text, "[rename]") ? "[rename]" : "[Rename]");
    text->insert(text->find('\n', header) + 1, "NUL = " + WinShortPath(path) + '\n');
    SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
    WinWrite(file, *text);
}

void RmvRemoveOemStartMenu(const RmvFolders& folders)
{
    const std::string folder =
        WinJoin(folders.windowsDir, WinIsNt() ? "Profiles\\All Users\\Start Menu\\Programs\\Marlbeck Modem"
                                              : "StartM~1\\Programs\\Marlbe~1");
    RmvDeleteFilesNow(folder, {"Marlbe*.exe"});
    WinRemoveEmptyFolder(folder);
}

void RmvRemoveOemTextFiles(const RmvFolders& folders)
{
    const char* folder = WinIsNt() ? "Program Files\\Marlbeck\\ZERovar" : "Progra~1\\Marlbeck\\ZERovar";
    RmvDeleteFilesNow(WinJoin(WinDriveOf(folders.windowsDir), folder), {"xbmdm*.txt"});
}

/// From NT 6 on the system also keeps the driver in its store, and only it can take that away.
void RmvUninstallOemInf(const std::string& folder, const std::string& name)
{
    if (!WinIsNt6OrLater())
        return SetupDeleteInf(WinJoin(folder, name));
    const WinLibrary library = WinLoadSystemLibrary("SETUPAPI.DLL");
    if (const auto uninstall = WinExport<decltype(SetupUninstallOEMInfA)>(library, "SetupUninstallOEMInfA"))
        uninstall(name.c_str(), SUOI_FORCEDELETE, nullptr);
}

void DeleteLeftovers(const RmvFolders& folders, std::span<const Leftovers> table)
{
    for (const Leftovers& row : table)
        RmvDeleteFilesNow(WinJoin(folders.windowsDir, row.folder), row.patterns);
}

} // namespace

RmvFolders RmvInitFolders()
{
    const SystemFolders system;
    SetupCreateFolderPath(system.cabs);
    return {.windowsDir = system.windows,
            .systemDir = system.system,
            .cabsDir = system.cabs,
            .installDir = system.install,
            .windowsDriversDir = system.drivers,
            .systemDriversDir = WinJoin(system.system, "Drivers"),
            .windowsSystem32Dir = WinJoin(system.windows, "System32"),
            .infDir = system.inf,
            .otherInfDir = system.otherInf,
            .wininitPath = WinJoin(system.windows, "wininit.ini")};
}

std::vector<std::string> RmvDeleteFilesNow(const std::string& folder, Words patterns)
{
    std::vector<std::string> kept;
    for (const char* pattern : patterns)
        for (const std::string& name : WinFindFiles(folder, pattern))
            if (const std::string path = WinJoin(folder, name); !WinDeleteFile(path))
                kept.push_back(path);
    return kept;
}

void RmvDeleteFilesOrAtRestart(const RmvFolders& folders, const std::string& folder, Words patterns)
{
    for (const std::string& path : RmvDeleteFilesNow(folder, patterns))
        if (WinIsNt())
            MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        else
            RmvQueueWininitDelete(folders, path);
}

void RmvDeleteFileTables(const RmvFolders& folders)
{
    for (const std::string& folder : {folders.systemDir, folders.cabsDir, folders.infDir, folders.otherInfDir,
                                      folders.windowsDir, folders.systemDriversDir})
        for (const Words table : {FIRST_GENERATION_FILES, SECOND_GENERATION_FILES, PRODUCT_FILES})
            RmvDeleteFilesOrAtRestart(folders, folder, table);
    if (!WinSamePath(folders.windowsSystem32Dir, folders.systemDir))
        for (const Words table : {INHERITED_FILES, PRODUCT_FILES})
            RmvDeleteFilesOrAtRestart(folders, folders.windowsSystem32Dir, table);
    if (WinIs9x())
        RmvDeleteFilesOrAtRestart(folders, folders.infDir, {"*.bin"});
    RmvRemoveOemStartMenu(folders);
    RmvRemoveOemTextFiles(folders);
}

void RmvUninstallOemInfs(const RmvContext& context, const std::string& folder)
{
    for (const std::string& name : WinFindFiles(folder, "*.inf")) {
        const std::string path = WinJoin(folder, name);
        const bool cameWithWindows = Contains(name, "mdm") || EqualsIgnoringCase(name, SYSTEM_MODEM_INF);
        if (!cameWithWindows &&
            (SetupIsInfOf(path, MODEM_INF_CLASSES, context.MakersFrom(MAKERS_BUT_VANTREL)) ||
             SetupIsInfOf(path, MODEM_INF_CLASSES, context.MakersFrom(ALL_MAKERS), "ModemProvider")))
            RmvUninstallOemInf(folder, name);
    }
}

void RmvDeleteDriverFiles(const RmvFolders& folders)
{
    RmvDeleteFilesNow(folders.windowsDriversDir, {"zqmdm*.sys", "zqtk.sys", "quarn.sys"});
}

void RmvDeleteOldFiles(const RmvFolders& folders)
{
    if (WinOsClass() == OsClass::NT5) {
        DeleteLeftovers(folders, NT5_LEFTOVERS);
        const std::string audioService = WinJoin(SetupProgramFilesFolder(), AUDIO_SERVICE_FOLDER);
        RmvDeleteFilesNow(audioService, {"*.*"});
        WinRemoveEmptyFolder(audioService);
    }
    if (WinOsClass() == OsClass::WINDOWS_ME)
        DeleteLeftovers(folders, ME_LEFTOVERS);
    else
        DeleteLeftovers(folders, COMMON_LEFTOVERS);
}
