// The clean-ups that setup and removal share. Each takes away what it can and passes over what it cannot.
#pragma once

#include "tools/common/makers.h"

using SetupTextTest = std::function<bool(const std::string&)>;

/// Deletes, with all beneath them, the subkeys whose value passes the test. A missing value is an empty text.
void SetupPurgeSubkeys(const std::string& parent, const char* value, const SetupTextTest& doomed);

/// The uninstall entries and start-up values of every name that the product has had.
void SetupDeleteUninstallEntries();

/// The first generation's WDM driver on Windows 98 and ME.
void SetupPurgeWdmModemKeys();

/// The lists in which the system keeps a voice modem's wave device.
enum class WaveList { NT5_MEDIA_CLASS, W9X_MEDIA_CLASS, MEDIA_RESOURCES };
void SetupRemoveModemWaveEntries(WaveList list);

/// The responses that the modem class installer stored under this name.
void SetupDeleteResponseKeys(const std::string& responsesKeyName);

/// The name that an older NT driver gave its modem, or an empty text.
std::string SetupOlderModemName(const char* service);

/// The port device of the older NT 4 drivers.
inline constexpr const char* CONTROLLERLESS_PORT = "Controllerless Modem Port";
void SetupRemoveControllerlessPorts();

/// Whether the device has one of the product's WDM drivers for Windows 98 and ME.
bool SetupHasProductWdmDriver(const WinDevice& device);

/// Whether some modem of the makers is in the hardware profile but not in the computer.
bool SetupHasAbsentModems(const Makers& makers);

/// If there is an absent one, removes all of the makers' modems: those that are present are then found afresh.
void SetupRemoveStaleModems(const Makers& makers);

/// The windows of the product's monitors, which their programs need only a moment to close...
inline constexpr Words MONITOR_TITLES = {"Norva Systems Soft Modem Monitor", "Ostrel Technologies Soft Modem Monitor",
                                         "Vantrel Software Modem Monitor"};
inline constexpr DWORD MONITOR_END_MS = 100;
/// ...and the Modem-on-Hold application, which needs longer.
inline constexpr DWORD MOH_END_MS = 1000;

/// Asks the first window of each title to close, and gives its program time to end.
void SetupCloseWindows(Words titles, DWORD pauseMs);
