// The end of a modem device; DrvAddDevice is its beginning.
#pragma once

#include "driver/device_extension.h"

/// Closes the modem, if it is up, and gives back what the start took.
void DrvStopDevice(Port& port);

/// Stops the device and ends its threads and names: all that must precede the lower drivers' removal.
void SerTeardownPort(Port& port);

/// Detaches and deletes the device, and after the last one the control device, so that the driver can unload.
void DrvRemoveDevice(Port& port);
