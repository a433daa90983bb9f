// The receive side of the COM port. All of these are called under the pump lock.
#pragma once

#include "driver/device_extension.h"

/// Takes a byte on its way to the application, into the current read or else into the ring.
void SerPutReceivedByte(Port& port, uint8_t byte);
/// The same whatever DSR says: the escape that reports its drop must still arrive.
void SerStoreByte(Port& port, uint8_t byte);

/// Empties the ring.
void SerPurgeRing(Port& port);
