// Completing requests, passing them on, and asking the drivers below.
#pragma once

#include "kernel/wdm.h"

/// Completes a request without a priority boost and returns its status.
NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information = 0);

/// Hands the request to the lower driver for good.
NTSTATUS PassDown(DEVICE_OBJECT* lowerDevice, IRP* irp);

/// Lets the lower drivers work on the request and takes it back; returns their status. Passive level.
NTSTATUS ForwardAndWait(DEVICE_OBJECT* lowerDevice, IRP* irp);

/// A buffered control request whose buffer is both input and output. Passive level.
NTSTATUS SendDeviceControl(DEVICE_OBJECT* device, ULONG code, void* buffer, ULONG size);

/// An internal control request whose only argument is a pointer. Passive level.
NTSTATUS SendInternalControl(DEVICE_OBJECT* device, ULONG code, void* argument);

/// Asks the top of the device's stack for a bus interface of `size` bytes. Passive level.
NTSTATUS QueryBusInterface(DEVICE_OBJECT* device, const GUID& type, USHORT version, INTERFACE* result, USHORT size);

/// The named driver's device whose address has these low 32 bits, referenced; null if it has none. Passive level.
DEVICE_OBJECT* ReferenceDeviceOf(const char* driverName, uint32_t address);

enum class ConfigAccess { READ, WRITE };

/// Reads or writes a dword of the device's PCI configuration space through its bus driver. Passive level.
NTSTATUS DrvPciConfigAccess(DEVICE_OBJECT* device, ConfigAccess access, uint32_t offset, uint32_t& value);
