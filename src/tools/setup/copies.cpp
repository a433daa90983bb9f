// Copying the package's files into the system, and taking away those that were needed only for the run.
#include "tools/setup/copies.h"

#include "tools/common/folders.h"
#include "tools/common/inf_files.h"
#include "tools/setup/dialogs.h"
#include "tools/setup/helpers.h"

#include <algorithm>

namespace {

/// Answers the names of the files that it copied.
std::vector<std::string> SetupCopyPattern(const SetupRun& run, const std::string& folder, Words patterns)
{
    std::vector<std::string> copied;
    for (const char* pattern : patterns)
        for (const std::string& name : WinFindFiles(run.package.folder, pattern))
            if (SetupCopyFile(run, folder, name))
                copied.push_back(name);
    return copied;
}

/// The catalogs that it copies are noted, for the end of the run to take away: only the copies, never a file that
/// was there before and could not be replaced.
void SetupCopyPatternAndList(SetupRun& run, const std::string& folder, Words patterns)
{
    for (const char* pattern : patterns) {
        const std::vector<std::string> copied = SetupCopyPattern(run, folder, {pattern});
        if (Contains(pattern, ".cat"))
            run.catalogList.insert(run.catalogList.end(), copied.begin(), copied.end());
    }
}

/// Where Windows 95, 98 and ME look for a driver's files.
std::vector<std::string> StagingFolders(const SetupRun& run)
{
    if (run.oldSourcePathInUse)
        return {run.folders.cabs, WinJoin(*run.oldSourcePath, "")};
    return {run.folders.cabs};
}

bool ServesOtherWindows(const SetupInfLine& line, ModemType type)
{
    return line.Says("LowerFilter") ||
           (type == ModemType::TAMBER ? line.Says("OSTRELWDM") : line.Mentions("wdmmdmld") || line.Mentions("DCB"));
}

/// Windows 95 has no setup library to ask, so every INF is taken that shows no sign of serving another system.
void SetupCopyModemInfs(const SetupRun& run)
{
    for (const std::string& name : WinFindFiles(run.package.folder, "*.inf")) {
        const auto lines = SetupReadInfLines(run.package.File(name));
        if (!lines)
            return;
        if (std::ranges::none_of(*lines,
                                 [&](const auto& line) { return ServesOtherWindows(line, run.package.modemType); }))
            WinCopyFile(run.package.File(name), WinJoin(run.folders.inf, name));
    }
}

void SetupCopyNoCopyInf(const SetupRun& run)
{
    const std::string& name = run.options.noCopyInf;
    if (SetupFileExists(run.package.File(name)))
        WinCopyFile(run.package.File(name), WinJoin(run.folders.inf, name + ".inf"));
    else
        SetupReport(run, "NoCopyInf file does not exist");
}

void CopyGenerationFiles(const SetupRun& run, const std::string& folder)
{
    for (const Words names : {run.Generation().vxds, run.Generation().tools})
        for (const char* name : names)
            SetupCopyFile(run, folder, name);
}

void Move(const SetupRun& run, SetupInboxInfs move, const std::string& name)
{
    const std::string hidden = name.substr(0, name.size() - 1) + 'k';
    if (move == SetupInboxInfs::HIDE)
        SetupRenameInInfFolder(run, name, hidden);
    else
        SetupRenameInInfFolder(run, hidden, name);
}

} // namespace

bool SetupCopyFile(const SetupRun& run, const std::string& folder, const std::string& name)
{
    const bool copied = WinCopyFile(run.package.File(name), WinJoin(folder, name));
    SetupAdvanceProgress();
    return copied;
}

void SetupDeleteFiles(const SetupRun& run, const std::string& folder, Words patterns)
{
    if (!WinSamePath(folder, run.package.folder))
        for (int deleted = WinDeleteFiles(folder, patterns); deleted > 0; --deleted)
            SetupAdvanceProgress();
}

void SetupRenameInInfFolder(const SetupRun& run, const std::string& from, const std::string& to)
{
    const std::string source = WinJoin(run.folders.inf, from), target = WinJoin(run.folders.inf, to);
    if (run.osClass == OsClass::WINDOWS_ME)
        MoveFileA(source.c_str(), target.c_str());
    else
        MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string SetupFolderFromParts(const SetupRun& run, std::span<const std::string> parts)
{
    std::string folder = WinDriveOf(run.folders.system);
    for (const std::string& part : parts)
        folder = part == "$windows" ? run.folders.windows : WinJoin(folder, part);
    return folder;
}

void SetupRunCopyFileEntry(const SetupRun& run, const std::string& entry)
{
    const std::vector<std::string> tokens = Split(entry, " ,\\");
    if (tokens.empty())
        return;
    const auto parts = std::span(tokens).subspan(1);
    SetupCopyFile(run, parts.empty() ? run.folders.system : SetupFolderFromParts(run, parts), tokens[0]);
}

void SetupCopyListedFiles(const SetupRun& run)
{
    for (const WinIni::Entry& entry : run.SectionForThisWindows("COPY_FILES_"))
        SetupRunCopyFileEntry(run, entry.value);
}

void SetupCopy9xDriverFiles(SetupRun& run)
{
    const bool knowsCatalogs = run.osClass != OsClass::WINDOWS_95;
    if (run.osClass == OsClass::WINDOWS_95)
        SetupCopyModemInfs(run);
    else if (run.options.noCopyInf.empty())
        HELPER(run, CopyInfFiles)(InfKind::VXD);
    else
        SetupCopyNoCopyInf(run);
    if (run.Generation().waveInf)
        SetupCopyFile(run, run.folders.inf, run.Generation().waveInf);

    CopyGenerationFiles(run, run.folders.system);
    for (const std::string& folder : StagingFolders(run)) {
        CopyGenerationFiles(run, folder);
        SetupCopyPattern(run, folder, {"*.cab"});
    }
    if (knowsCatalogs)
        SetupCopyPattern(run, run.folders.catalog, {"*.cat"});
    if (knowsCatalogs && run.oldSourcePathInUse)
        SetupCopyPatternAndList(run, StagingFolders(run).back(), {"*.cat"});
}

void SetupCopyWdmDriverFiles(SetupRun& run)
{
    HELPER(run, CopyInfFiles)(InfKind::WDM);
    SetupCopyPattern(run, run.folders.drivers, run.Generation().wdmDrivers);
    SetupCopyPattern(run, run.folders.cabs, run.Generation().wdmCabsFiles);
    for (const std::string& folder : StagingFolders(run))
        SetupCopyPatternAndList(run, folder, {"*.cat", "*.cab"});
    SetupCopyPattern(run, run.folders.catalog, {"*.cat"});
    SetupCopyPattern(run, run.folders.otherInf, {"*.cat"});
}

void SetupDeleteStagedFiles(const SetupRun& run)
{
    const SetupGeneration& generation = run.Generation();
    const auto lists = {generation.vxds, generation.tools, generation.formerTools};
    if (run.osClass == OsClass::WINDOWS_95)
        for (const Words names : lists)
            for (const char* name : names)
                SetFileAttributesA(WinJoin(run.folders.system, name).c_str(), FILE_ATTRIBUTE_NORMAL);

    if (WinIs9x() && !run.options.copyFilesOnly)
        for (const std::string& folder : StagingFolders(run)) {
            for (const std::string& catalog : run.catalogList)
                SetupDeleteFiles(run, folder, {catalog.c_str()});
            SetupDeleteFiles(run, folder, {"xbmdmzq.cab"});
            for (const Words names : lists)
                SetupDeleteFiles(run, folder, names);
        }

    if (run.osClass == OsClass::NT5 && run.package.modemType != ModemType::AUTOMATIC)
        SetupDeleteFiles(run, run.folders.driverCache, {generation.driver});
    if (run.osClass == OsClass::WINDOWS_ME) {
        SetupCopyPattern(run, run.folders.catalog, {"*.cat"});
        SetupDeleteFiles(run, run.folders.cabs, {generation.driver});
        SetupDeleteFiles(run, run.folders.system, {generation.driver});
    }
}

void SetupMoveNt5InboxInf(const SetupRun& run, SetupInboxInfs move)
{
    if (const char* stem = run.Generation().inboxInf)
        for (const char* extension : {".inf", ".pnf"})
            Move(run, move, std::string(stem) + extension);
}

void SetupMoveMeInboxInfs(const SetupRun& run, SetupInboxInfs move)
{
    if (run.osClass == OsClass::WINDOWS_ME)
        for (const char* name : {"wdmmdmpc.inf", "wdmmdmis.inf"})
            Move(run, move, name);
}
