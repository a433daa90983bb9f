// The wait mask and the one request that waits on it.
#pragma once

#include "driver/device_extension.h"

/// Keeps those of the events that are wanted, and hands them to an armed wait. Under the pump lock.
void SerRecordEvents(Port& port, uint32_t events);

/// Serves IOCTL_SERIAL_SET_WAIT_MASK, whose mask is valid, and IOCTL_SERIAL_WAIT_ON_MASK. Answers what the dispatch
/// routine is to return.
NTSTATUS SerStartMaskRequest(Port& port, IRP* irp);
