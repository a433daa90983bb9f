// The state of one run of setup, and its reports.
#include "tools/setup/run.h"

namespace {

constexpr const char* VERSION = "2.7.5.0";

void SetupWriteLogLine(const SetupRun& run, const std::string& text, const std::string& caption = "Debug")
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    WinWrite(run.log,
             Format("%d-%d-%d %d:%d:%d - ", now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute, now.wSecond) +
                 caption + ", " + text + "\r\n");
}

void ExamineOldSourcePath(SetupRun& run, const std::string& old)
{
    if (run.osClass == OsClass::NT4 || IsOneOfIgnoringCase(old, {"A:\\", "A:", "B:\\", "B:"}))
        return;
    run.oldSourcePathInUse = old.find(':') == 1 && GetDriveTypeA(WinDriveOf(old).c_str()) == DRIVE_FIXED &&
                             !WinSamePath(WinJoin(old, ""), run.package.folder);
    SetupReport(run, run.oldSourcePathInUse ? "SourcePath != OldPath" : "SourcePath == OldPath or Not Fixed Drive");
    if (run.oldSourcePathInUse)
        CreateDirectoryA(old.c_str(), nullptr);
}

} // namespace

std::vector<WinIni::Entry> SetupRun::SectionForThisWindows(const std::string& prefix) const
{
    return package.SectionsFile().Section(prefix + (osClass == OsClass::NT4   ? "NT"
                                                    : osClass == OsClass::NT5 ? "Win2K"
                                                                              : "9X"));
}

void SetupReport(const SetupRun& run, const std::string& text, const std::string& caption)
{
    if (run.options.debug)
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
    SetupWriteLogLine(run, text, caption);
}

void SetupOpenLog(SetupRun& run)
{
    if (run.log)
        return;
    run.log = WinCreateFile(run.package.File("modemsetup.log"));
    SetupWriteLogLine(run, Format("Setup Version %s", VERSION));
}

void SetupCloseLog(SetupRun& run, bool succeeded)
{
    SetupWriteLogLine(run, succeeded ? "Setup Succeeded" : "Setup Failed");
    run.log.reset();
}

void SetupWriteResponseFile(const SetupRun& run, bool succeeded)
{
    constexpr const char* RESPONSE = "[Application]\r\nName=setup.exe\r\nVersion=%s\r\nCompany=QEL Corporation\r\n\r\n"
                                     "[ResponseResult]\r\nResultCode=%d\r\n";
    const std::string& path = run.switches.responseFile;
    if (!path.empty() && !WinWrite(WinCreateFile(path), Format(RESPONSE, VERSION, succeeded ? 0 : 1)))
        SetupReport(run, "Create Log Failed");
}

void SetupSetSourcePath(SetupRun& run)
{
    const WinKey key = WinKey::Open(WINDOWS_SETUP_KEY, KEY_ALL_ACCESS);
    if (!key)
        return;
    run.oldSourcePath = key["SourcePath"];
    ExamineOldSourcePath(run, *run.oldSourcePath);
    key.Set("SourcePath", run.package.folder);
}

void SetupRestoreSourcePath(SetupRun& run)
{
    if (run.oldSourcePath)
        WinKey::Open(WINDOWS_SETUP_KEY, KEY_ALL_ACCESS).Set("SourcePath", *run.oldSourcePath);
}
