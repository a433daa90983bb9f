// The settings that a port loads from the registry when it opens, and stores when it closes.
#pragma once

#include "base/types.h"

struct CountryRecord;
struct ModemDeviceExtension;
struct StoredProfileRecord;

/// The core keeps pointers into these. Each is null if there was no memory for it.
struct PortSettings {
    StoredProfileRecord* storedProfile;
    const CountryRecord* countryTable;
    char* identTexts;
    uint8_t* coreWorkBuffer;
    /// Inside the instance.
    Bytes lineLibArea;
    bool oemAcquired;
};

/// When the driver loads.
void CfgInitDriverStatus();

/// After the core's reset. It starts the controller.
void CfgLoadSettings(ModemDeviceExtension& port);
/// Hangs up, and stores what has changed.
void CfgSaveSettings(ModemDeviceExtension& port);
/// When the instance has gone.
void CfgFreeSettings(ModemDeviceExtension& port);
