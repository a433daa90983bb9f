// The running system: its generation, other programs, and a restart.
#pragma once

#include "win/handle.h"

#include <optional>

enum class OsClass {
    OTHER,
    NT4,
    NT5, ///< 2000, XP and all later ones
    WINDOWS_95,
    WINDOWS_98,
    WINDOWS_98_SE,
    WINDOWS_ME,
};

OsClass WinOsClass();
bool WinIsNt();
bool WinIs9x();
bool WinIsNt6OrLater();

/// Asks for a restart; `ntFlags` (EWX_FORCE and the like) count on the NT family only. False if the right to ask
/// cannot even be sought.
bool WinRestart(UINT ntFlags);

/// Starts the program at this full path. Empty on failure, and GetLastError tells why.
WinHandle WinStartProgram(const std::string& path, std::string commandLine);

/// The same, but it waits for the exit code.
std::optional<DWORD> WinRunProgram(const std::string& path, const std::string& commandLine);

inline std::string WinQuoted(const std::string& path)
{
    return '"' + path + '"';
}

/// An entry of the program's string table.
std::string WinLoadText(UINT id);
