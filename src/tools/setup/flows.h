// The installation as each generation of Windows needs it.
#pragma once

#include "tools/setup/run.h"

enum class SetupOutcome {
    FAILED,
    SUCCEEDED,
    REMOVED_ONLY,    ///< as the switch D asked
    AWAITING_DRIVER, ///< Windows 2000 or later has been told to look for the modem
    AWAITING_MODEM,  ///< the same on Windows 95, 98 and ME
};

SetupOutcome SetupInstallOn95(SetupRun& run);
SetupOutcome SetupInstallOn98(SetupRun& run);
SetupOutcome SetupInstallOnNt4(SetupRun& run);
SetupOutcome SetupInstallOnNt5(SetupRun& run);

/// Windows 95, 98 and ME: whether the system has found the modem.
bool SetupIsProductModemRegistered(const SetupRun& run);

/// Windows 2000 and later: the generation whose driver is running, if one that the package may hold is.
std::optional<ModemType> SetupFindRunningDriver(const SetupRun& run);

/// What remains to do once that is so.
void SetupCompleteRefreshInstall(SetupRun& run, ModemType running);

// Steps that the flows share.

void SetupCloseProductWindows(const SetupRun& run);

/// Whether the id, in upper case, holds one of the configuration file's CONTROL_ID values as they are written.
bool SetupControlIdMatches(const SetupRun& run, const std::string& hardwareId);

/// Deletes the INF files with which the earliest makers disabled a modem, and on Windows 95 all of the product's.
void SetupSweepInfFolder(const SetupRun& run, const std::string& folder);
