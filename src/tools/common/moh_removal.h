// Removing the Modem-on-Hold application, which setup installs if a package carries it.
#pragma once

#include "win/files.h"

inline constexpr const char* MOH_UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZQMOH";
inline constexpr const char* MOH_SHORTCUT_KEY = "Software\\Ostrel\\MOH";
inline constexpr const char* MOH_RUN_VALUE = "ZqMoh";

/// Empties the application's folder and removes it. If that fails, GetLastError tells why.
bool SetupRemoveMohFolder(const std::string& folder);

/// The start-up value and the uninstall entry of the machine or of the user.
void SetupRemoveMohEntries(HKEY root);

/// The shortcut that the application made, its folder if that is then empty, and the machine's record of it.
void SetupRemoveMohShortcut();
