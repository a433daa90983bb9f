// The COM port as the rest of the shell sees it.
#pragma once

#include "driver/device_extension.h"

void SerInitializePort(Port& port);
void SerCancelTimers(Port& port);

/// As large a receive ring as the system can spare; false if none.
bool SerAllocateRing(Port& port);
void SerFreeRing(Port& port);

/// At every open.
void DrvResetReadBuffer(Port& port);
/// At every close.
void SerClearHolds(Port& port);
void SerEndAllRequests(Port& port);

/// Moves the current write into the core and the core's output to the application. Under the core lock.
void DrvPumpSerialData(Port& port);

/// The core has switched one of its circuits.
void DrvOnModemStatus(Port& port, Circuit circuit, bool on);

/// Tells the core the application's rate and character format. Not under any lock.
void DrvSetBaudRate(Port& port);
