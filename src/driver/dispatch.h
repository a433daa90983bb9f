// The routines that the I/O manager calls.
#pragma once

#include "kernel/wdm.h"

extern "C" NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);

NTSTATUS NTAPI DrvAddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* physicalDevice);

NTSTATUS NTAPI DrvDispatchPnp(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI DrvDispatchPower(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI DrvDispatchInternalIoctl(DEVICE_OBJECT* device, IRP* irp);

NTSTATUS NTAPI SerDispatchCreate(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchCleanup(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchClose(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchRead(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchWrite(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchFlush(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchDeviceControl(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchQueryInformation(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchSetInformation(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS NTAPI SerDispatchSystemControl(DEVICE_OBJECT* device, IRP* irp);
