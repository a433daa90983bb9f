// Giving a device the package's driver on Windows 2000 and later.
#pragma once

#include "tools/common/package.h"

/// The steps of an update: setup takes them from its helper libraries, the 64-bit setup has them within.
struct SetupUpdateSteps {
    /// The name of the package's INF for an id, or an empty text.
    std::function<std::string(const std::string& hardwareId)> findInf;
    std::function<bool(const std::wstring& hardwareId, const std::wstring& infName)> install;
    SetupReporter report;
};

/// Looks for an INF that names the device's model, or failing that its chip, and installs it.
bool UpdateWin2KDevice(const std::string& hardwareId, ModemType modemType, const SetupUpdateSteps& steps);

/// Removes the audio service and updates every device, even after a failure. True if none failed.
bool SetupUpdateDevices(std::span<const std::string> hardwareIds, ModemType modemType, const SetupUpdateSteps& steps);

/// Forces the INF of this name in the current folder on every present device that has the id.
bool SetupInstallInf(const std::wstring& hardwareId, const std::wstring& infName);

/// The service's file cannot be replaced while it runs. The co-installer creates it again.
void SetupRemoveAudioService();
