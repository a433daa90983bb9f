// The other programs of a package, and the entries of the configuration file that start them.
#include "tools/setup/programs.h"

#include "tools/setup/copies.h"
#include "tools/setup/dialogs.h"
#include "tools/setup/helpers.h"

namespace {

constexpr DWORD SETUP64_SUCCEEDED = 1;

constexpr std::string_view HDA_PREFIX = "HDAUDIO\\FUNC_02&";
constexpr std::string_view PCI_PREFIX = "PCI\\";
constexpr std::string_view MODEL_NAME = "VEN_vvvv&DEV_dddd&SUBSYS_ssssssss";

WinHandle StartReported(const SetupRun& run, const std::string& path, const std::string& commandLine)
{
    WinHandle process = WinStartProgram(path, commandLine);
    const DWORD error = GetLastError();
    SetupReport(run, process ? "CreateProcess succeeded" : Format("CreateProcess failed %lx\n", error));
    if (!process)
        SetupReport(run, "No process created");
    return process;
}

/// "program arguments[, folder parts]". Without a folder the program is the package's.
void SetupRunExeFileEntry(const SetupRun& run, const std::string& entry)
{
    const std::vector<std::string> fields = Split(entry, ",");
    const std::vector<std::string> words = Split(fields.empty() ? "" : fields[0], " ");
    if (words.empty())
        return;
    const std::string folder =
        fields.size() > 1 ? SetupFolderFromParts(run, Split(fields[1], " \\")) : run.package.folder;
    std::string commandLine = words[0];
    for (const std::string& argument : std::span(words).subspan(1))
        commandLine += ' ' + argument;
    SetupStartProcess(run, WinJoin(folder, words[0]), commandLine);
}

/// "cabinet, folder", where a blank may stand for the comma.
void SetupRunCabFileEntry(const SetupRun& run, const std::string& entry)
{
    const size_t name = entry.find_first_not_of(", "), gap = entry.find_first_of(", ", name);
    const size_t folder = entry.find_first_not_of(", ", gap);
    if (folder != entry.npos)
        SetupExtractCabinet(run, entry.substr(name, gap - name),
                            entry.substr(folder, entry.find(',', folder) - folder));
}

void SetupRunHomolFileEntry(const SetupRun& run, const std::string& arguments)
{
    if (const char* tool = run.Generation().homologationTool)
        SetupStartProcess(run, run.package.File(tool), tool + (" -w " + arguments));
}

constexpr struct {
    const char* keyWord;
    void (*carryOut)(const SetupRun&, const std::string& value);
} DEVICE_ENTRIES[] = {
    {"CABFILE", SetupRunCabFileEntry},
    {"COPYFILE", SetupRunCopyFileEntry},
    {"EXEFILE", SetupRunExeFileEntry},
    {"HOMOLFILE", SetupRunHomolFileEntry},
};

void SetupRunDeviceSection(const SetupRun& run, const std::string& section)
{
    for (const auto& [key, value] : run.package.SectionsFile().Section(section))
        for (const auto& [keyWord, carryOut] : DEVICE_ENTRIES)
            if (Contains(Upper(key), keyWord)) {
                carryOut(run, value);
                break;
            }
}

/// The id without its bus, which the scan of NT 4 does not name in the first place.
std::string ModelName(const std::string& id)
{
    const size_t prefix = id.starts_with("VEN_") ? 0 : id.starts_with('H') ? HDA_PREFIX.size() : PCI_PREFIX.size();
    return id.substr(std::min(prefix, id.size()), MODEL_NAME.size());
}

/// Each records one of the options under the maker's key, for the remover.
void SetupWriteMakerValue(const SetupRun& run, const char* name, const std::string& text)
{
    WinKey::Create(run.Generation().makerKey).Set(name, text);
}

void SetupWriteCleanUpRegistry(const SetupRun& run, const char* text)
{
    SetupWriteMakerValue(run, "CleanUpRegistry", text);
}

void SetupWriteCabsFlag(const SetupRun& run, const char* text)
{
    SetupWriteMakerValue(run, "CabsFlag", text);
}

void SetupWriteModemType(const SetupRun& run, const std::string& text)
{
    SetupWriteMakerValue(run, "ModemType", text);
}

void SetupWriteMfg(const SetupRun& run)
{
    SetupWriteMakerValue(run, "Mfg", run.package.mfg);
}

} // namespace

void SetupStartProcess(const SetupRun& run, const std::string& path, const std::string& commandLine)
{
    SetupReport(run, path, commandLine);
    StartReported(run, path, commandLine);
}

DWORD SetupRunPackageProgram(const SetupRun& run, const std::string& name, const std::string& arguments)
{
    return WinRunProgram(run.package.File(name), name + ' ' + arguments).value_or(-1);
}

void SetupSetHomeCountry(const SetupRun& run, SetupWait wait)
{
    if (run.switches.homeCountry.empty())
        return;
    const WinHandle tool = WinStartProgram(run.package.File("zqmsg.exe"), "zqmsg.exe A " + run.switches.homeCountry);
    if (tool && wait == SetupWait::YES)
        WaitForSingleObject(tool.get(), INFINITE);
}

bool SetupRun64BitSetup(const SetupRun& run)
{
    const std::string path = run.package.File("qrnset64.exe");
    const WinHandle process = StartReported(run, path, WinQuoted(path));
    if (!process)
        return false;
    const bool ended = WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0;
    SetupReport(run, ended ? "Process finished." : Format("WaitForSingleObject failed %lx\n", GetLastError()));
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.get(), &code);
    SetupReport(run, known ? Format("Process exit code = 0x%lX\n", code)
                           : Format("GetExitCodeProcess failed %lx\n", GetLastError()));
    return code == SETUP64_SUCCEEDED;
}

void SetupRunLaunchFiles(const SetupRun& run)
{
    for (const WinIni::Entry& entry : run.SectionForThisWindows("LAUNCH_FILES_"))
        SetupRunExeFileEntry(run, entry.value);
    SetupWriteCleanUpRegistry(run, run.options.cleanUpRegistry ? "Y" : "N");
    SetupWriteCabsFlag(run, run.options.cabsFlag ? "Y" : "N");
    if (run.package.modemType != ModemType::AUTOMATIC)
        SetupWriteModemType(run, std::to_string(static_cast<int>(run.package.modemType)));
    if (!run.package.mfg.empty())
        SetupWriteMfg(run);
}

void SetupDeviceDependentInstall(SetupRun& run)
{
    if (!SetupLoadHelper2(run) || !SetupHasExports(run.helper2, {"SetModemType"}))
        return;
    SetupAdvanceProgress();
    HELPER(run, SetModemType)(run.package.modemType);
    const std::string model =
        ModelName(SetupAskHardwareId(run.osClass == OsClass::NT4   ? HELPER(run, GetNT4HardWareId)
                                     : run.osClass == OsClass::NT5 ? HELPER(run, GetHardWareId)
                                                                   : HELPER(run, Get9xHardWareId)));
    if (!model.empty())
        SetupRunDeviceSection(run, model);
    run.helper2.reset();
}
