// Setup's side of its helper libraries.
#include "tools/setup/helpers.h"

#include "tools/common/folders.h"
#include "tools/setup/copies.h"

#include <algorithm>

namespace {

/// An earlier generation's library may still be at work when IterateCabinet returns. This bounds the whole run.
int cabinetPollsLeft = 1000;

std::string SetupReadFirstSectionValue(const SetupRun& run, const char* section)
{
    const std::vector<WinIni::Entry> entries = run.package.SectionsFile().Section(section);
    return entries.empty() ? "" : entries.front().value;
}

} // namespace

WinLibrary SetupLoadFromPackage(const SetupRun& run, const char* name)
{
    return WinLibrary(LoadLibraryA(run.package.File(name).c_str()));
}

bool SetupLoadHelper2(SetupRun& run)
{
    for (const char* name : {"ZQSETUP2.DLL", "QNSETUP2.DLL"})
        if ((run.helper2 = SetupLoadFromPackage(run, name)))
            return true;
    return false;
}

bool SetupLoadHelperPair(SetupRun& run)
{
    const auto load = [&](const char* first, const char* second) {
        run.helper1 = SetupLoadFromPackage(run, first);
        run.helper2 = SetupLoadFromPackage(run, second);
        return run.helper1 && run.helper2;
    };
    return load("ZQSETUP1.DLL", "ZQSETUP2.DLL") || load("QNSETUP1.DLL", "QNSETUP2.DLL");
}

bool SetupHasExports(const WinLibrary& library, Words names)
{
    return std::ranges::all_of(names, [&](const char* name) { return WinExport<void()>(library, name) != nullptr; });
}

std::string SetupAskHardwareId(decltype(GetHardWareId)* query)
{
    char id[HARDWARE_ID_SIZE] = "";
    return query && query(id) ? id : "";
}

void SetupExtractCabinet(const SetupRun& run, const std::string& cabinet, const std::string& folder)
{
    if (!run.helper2)
        return SetupReport(run, "Extract Functions not available", "SETUP");
    if (!SetupHasExports(run.helper2, {"IterateCabinet", "CAB_files_extracted"}))
        return SetupReport(run, "CAB Extract functions not available", "SETUP");
    if (!SetupFileExists(run.package.File(cabinet)))
        return;

    SetupCreateFolderPath(folder);
    SetupDeleteFiles(run, folder, {"xbmdm??.txt"});
    if (!HELPER(run, IterateCabinet)(run.package.folder.c_str(), folder.c_str(), cabinet.c_str()))
        return SetupReport(run, "CAB file extraction failed", "SETUP");
    while (!HELPER(run, CAB_files_extracted)() && cabinetPollsLeft > 0)
        --cabinetPollsLeft;
    SetupReport(run, "CAB file extracted", "SETUP");
}

void SetupExtractListedCabinet(const SetupRun& run)
{
    const std::string cabinet = SetupReadFirstSectionValue(run, "CABNAME");
    const std::string folder = SetupReadFirstSectionValue(run, "CABPATH");
    if (run.options.cabExtract && !cabinet.empty() && !folder.empty())
        SetupExtractCabinet(run, cabinet, folder);
}
