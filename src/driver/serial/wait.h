// The wait mask and the one request that waits on it.
#pragma once

#include "driver/device_extension.h"

/// Keeps those of the events that are wanted, and hands them to an armed wait. Under the pump lock.
void SerRecordEvents(Port& port, uint32_t events);

/// Ends an armed wait with no events.
void SerReplaceWaitMask(Port& port, uint32_t mask);

/// Takes the request over, and answers what the dispatch routine is to return.
NTSTATUS SerWaitOnMask(Port& port, IRP* irp);
