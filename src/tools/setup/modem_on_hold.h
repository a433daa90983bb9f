// The Modem-on-Hold application, which a package may carry beside the driver.
#pragma once

#include "tools/setup/run.h"

/// Replaces any that is installed, and starts it. False if the package has none or it cannot be copied.
bool SetupInstallMohApplication(const SetupRun& run);

void SetupRemoveMohApplication(const SetupRun& run);
