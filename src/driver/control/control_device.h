// The control device, through which programs reach the modems without opening a COM port.
#pragma once

#include "kernel/wdm.h"

/// Creates it unless it exists.
void XfaceCreateDevice();
/// Deletes it unless a modem has been added meanwhile.
void XfaceDeleteDevice();

NTSTATUS XfaceDispatchIoctl(IRP* irp);
