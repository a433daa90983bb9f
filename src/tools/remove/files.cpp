// The remover's work on files.
#include "tools/remove/files.h"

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
void RmvQueueWininitDelete(const std::string& path)
{
    const WinHandle file =
        WinFileHandle(CreateFileA(WinJoin(WinWindowsFolder(), "wininit.ini").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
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

void RmvDeleteFilesOrAtRestart(const std::string& folder, Words patterns)
{
    for (const char* pattern : patterns)
        for (const std::string& name : WinFindFiles(folder, pattern)) {
            const std::string path = WinJoin(folder, name);
            if (WinDeleteFile(path))
                continue;
            if (WinIsNt())
                MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            else
                RmvQueueWininitDelete(path);
        }
}

void RmvRemoveOemStartMenu(const SystemFolders& folders)
{
    const std::string folder =
        WinJoin(folders.windows, WinIsNt() ? "Profiles\\All Users\\Start Menu\\Programs\\Marlbeck Modem"
                                           : "StartM~1\\Programs\\Marlbe~1");
    WinDeleteFiles(folder, {"Marlbe*.exe"});
    WinRemoveEmptyFolder(folder);
}

void RmvRemoveOemTextFiles(const SystemFolders& folders)
{
    const char* folder = WinIsNt() ? "Program Files\\Marlbeck\\ZERovar" : "Progra~1\\Marlbeck\\ZERovar";
    WinDeleteFiles(WinJoin(WinDriveOf(folders.windows), folder), {"xbmdm*.txt"});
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

void DeleteLeftovers(const SystemFolders& folders, std::span<const Leftovers> table)
{
    for (const Leftovers& row : table)
        WinDeleteFiles(WinJoin(folders.windows, row.folder), row.patterns);
}

} // namespace

void RmvDeleteFileTables(const SystemFolders& folders)
{
    for (const std::string& folder : {folders.system, folders.cabs, folders.inf, folders.otherInf, folders.windows,
                                      WinJoin(folders.system, "Drivers")})
        for (const Words table : {FIRST_GENERATION_FILES, SECOND_GENERATION_FILES, PRODUCT_FILES})
            RmvDeleteFilesOrAtRestart(folder, table);
    if (const std::string system32 = WinJoin(folders.windows, "System32"); !WinSamePath(system32, folders.system))
        for (const Words table : {INHERITED_FILES, PRODUCT_FILES})
            RmvDeleteFilesOrAtRestart(system32, table);
    if (WinIs9x())
        RmvDeleteFilesOrAtRestart(folders.inf, {"*.bin"});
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

void RmvDeleteDriverFiles(const SystemFolders& folders)
{
    WinDeleteFiles(folders.drivers, {"zqmdm*.sys", "zqtk.sys", "quarn.sys"});
}

void RmvDeleteOldFiles(const SystemFolders& folders)
{
    if (WinOsClass() == OsClass::NT5) {
        DeleteLeftovers(folders, NT5_LEFTOVERS);
        WinDeleteFiles(folders.audioService, {"*.*"});
        WinRemoveEmptyFolder(folders.audioService);
    }
    if (WinOsClass() == OsClass::WINDOWS_ME)
        DeleteLeftovers(folders, ME_LEFTOVERS);
    else
        DeleteLeftovers(folders, COMMON_LEFTOVERS);
}
