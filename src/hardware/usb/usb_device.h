// The USB modem as Plug and Play, the power manager and the port's opens and closes meet it.
#pragma once

#include "hardware/usb/usb_state.h"

/// At add-device, for every device; succeeds only for a USB modem. The shell calls the rest only then.
NTSTATUS UsbInitDeviceContext(HwContext& hw);
/// From the selection of the codec family.
NTSTATUS UsbStartDevice(HwContext& hw);

/// The shell passes each request down afterwards. It closes the port before a stop or a removal, and after a
/// surprise removal.
void UsbPnpQueryStop(HwContext& hw);
void UsbPnpCancelStop(HwContext& hw);
void UsbPnpStopDevice(HwContext& hw);
void UsbPnpSurpriseRemoval(HwContext& hw);
void UsbPnpRemoveDevice(HwContext& hw);

void UsbAddOpenReference(HwContext& hw);
void UsbReleaseOpenReference(HwContext& hw);

/// At every return to full power: lets register transfers be tried again.
void UsbForgetFailures(HwContext& hw);
/// Then, if the port is closed: stream mode 1, the device's registers and its run bits.
void UsbResumeIdleDevice(HwContext& hw);
