// Where the product and its earlier generations keep things: keys, device classes and folders.
#pragma once

#include "win/files.h"

inline constexpr const char* CURRENT_VERSION_KEY = "Software\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* WINDOWS_SETUP_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Setup";
inline constexpr const char* SERVICES_KEY = "System\\CurrentControlSet\\Services";

inline constexpr const char* OSTREL_KEY = "Software\\Ostrel";
inline constexpr const char* VANTREL_KEY = "Software\\Vantrel";
inline constexpr const char* NORVA_KEY = "Software\\Norva";

// The driver keys of a class on the NT family.
inline constexpr const char* NT_MODEMS_KEY =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* NT_PORTS_KEY =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E978-E325-11CE-BFC1-08002BE10318}";

// The same on Windows 95, 98 and ME.
inline constexpr const char* W9X_MODEMS_KEY = "System\\CurrentControlSet\\Services\\Class\\Modem";
inline constexpr const char* W9X_WDM_MODEMS_KEY = "System\\CurrentControlSet\\Services\\Class\\WDM_MODEM";
inline constexpr const char* W9X_WAVE_DEVICES_KEY = "Enum\\MODEMWAVE";

inline constexpr GUID MEDIA_CLASS = {0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID MODEM_CLASS = {0x4D36E96D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID PORTS_CLASS = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID OTHER_CLASS = {0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The two classes under which Windows 98 and ME list a modem's WDM driver.
inline constexpr GUID WDM_MODEM_CLASS = {0x5740B2FA, 0x6888, 0x445B, {0x88, 0x20, 0x18, 0x45, 0xCE, 0xA7, 0x17, 0xB2}};
inline constexpr GUID WDM_BUS_CLASS = {0xC8EBDFB0, 0xB510, 0x11D0, {0x80, 0xE5, 0x00, 0xA0, 0xC9, 0x25, 0x42, 0xE3}};

inline constexpr const char* DRIVER_SERVICE = "NorvaTarvelink";
inline constexpr const char* AUDIO_SERVICE = "NorvaModemAudio";

/// Always a full path, whatever the registry holds.
std::string SetupProgramFilesFolder();

// Folders of the Program Files folder.
inline constexpr const char* AUDIO_SERVICE_FOLDER = "QEL Tarvelink";
inline constexpr const char* MOH_FOLDER = "zqmoh";

struct SystemFolders {
    std::string windows = WinWindowsFolder();
    std::string system = WinSystemFolder();
    std::string drivers = WinJoin(windows, "System32\\Drivers");
    std::string inf = WinExists(WinJoin(windows, "INF")) ? WinJoin(windows, "INF") : windows;
    std::string otherInf = WinJoin(inf, "OTHER");
    std::string catalog = WinJoin(windows, "inf\\catalog");
    std::string cabs = WinJoin(windows, "Options\\CABS");
    std::string install = WinJoin(windows, "Options\\Install");
    std::string driverCache = WinJoin(windows, "driver cache");
    std::string audioService = WinJoin(SetupProgramFilesFolder(), AUDIO_SERVICE_FOLDER);
    std::string modemOnHold = WinJoin(SetupProgramFilesFolder(), MOH_FOLDER);
};
