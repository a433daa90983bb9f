// Closing the modem, which may happen later than the application's close, or under its handle.
#pragma once

#include "driver/device_extension.h"

void DrvInitializeDeferredClose(Port& port);

/// The caller holds the port's lifecycle mutex for these two.
void CfgLoadDeferCloseTime(Port& port);
/// Takes the hardware and the core down, if they are up, and ends every request.
void DrvCloseModem(Port& port);

/// Carries out a pending deferred close at once.
void DrvFlushDeferredClose(Port& port);
