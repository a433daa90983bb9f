// The running system: its generation, other programs, and a restart.
#include "win/system.h"

#include "win/files.h"

namespace {

constexpr WORD FIRST_98_SE_BUILD = 2222;
constexpr WORD FIRST_ME_BUILD = 2400;

OSVERSIONINFOA Version()
{
    OSVERSIONINFOA version{sizeof version};
    GetVersionExA(&version);
    return version;
}

WinHandle ProcessToken(DWORD access)
{
    HANDLE token;
    return WinHandle(OpenProcessToken(GetCurrentProcess(), access, &token) ? token : nullptr);
}

} // namespace

OsClass WinOsClass()
{
    const OSVERSIONINFOA version = Version();
    if (version.dwMajorVersion < 4)
        return OsClass::OTHER;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT)
        return version.dwMajorVersion == 4 ? OsClass::NT4 : OsClass::NT5;
    if (version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS)
        return OsClass::OTHER;
    if (version.dwMajorVersion == 4 && version.dwMinorVersion == 0)
        return OsClass::WINDOWS_95;
    const WORD build = LOWORD(version.dwBuildNumber);
    if (build >= FIRST_ME_BUILD)
        return OsClass::WINDOWS_ME;
    return build >= FIRST_98_SE_BUILD ? OsClass::WINDOWS_98_SE : OsClass::WINDOWS_98;
}

bool WinIsNt()
{
    return WinOsClass() == OsClass::NT4 || WinOsClass() == OsClass::NT5;
}

bool WinIs9x()
{
    return !WinIsNt() && WinOsClass() != OsClass::OTHER;
}

bool WinIsNt6OrLater()
{
    return WinIsNt() && Version().dwMajorVersion >= 6;
}

bool WinRestart(UINT ntFlags)
{
    if (WinIsNt()) {
        const WinHandle token = ProcessToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
        if (!token)
            return false;
        TOKEN_PRIVILEGES privileges{1, {{{}, SE_PRIVILEGE_ENABLED}}};
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
        AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    }
    ExitWindowsEx(EWX_REBOOT | (WinIsNt() ? ntFlags : 0), 0);
    return true;
}

WinHandle WinStartProgram(const std::string& path, std::string commandLine)
{
    STARTUPINFOA startup{sizeof startup};
    PROCESS_INFORMATION process;
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return WinHandle(process.hProcess);
}

std::optional<DWORD> WinRunProgram(const std::string& path, const std::string& commandLine)
{
    const WinHandle process = WinStartProgram(path, commandLine);
    DWORD code;
    if (!process || WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &code))
        return std::nullopt;
    return code;
}

std::string WinLoadText(UINT id)
{
    char text[512];
    return std::string(text, LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text));
}
