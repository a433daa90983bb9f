// The chip sets of the two USB modems, and what they share with their back-end.
#pragma once

#include "hardware/usb/control.h"

/// A word that the driver keeps the device informed of; it says how busy the link is.
enum class UsbTraffic : uint16_t { NONE, LIGHT, HEAVY };

/// Has the watchdog tell the device, and fall back to NONE after so many of its calls.
void UsbReportTraffic(HwContext& hw, UsbTraffic traffic, int watchdogCalls);
/// Tells it NONE at once. Any level up to dispatch.
void UsbEndTraffic(HwContext& hw);

void BrisellInstallOps(HwContext& hw);
void SecondUsbSetInstallOps(HwContext& hw);
