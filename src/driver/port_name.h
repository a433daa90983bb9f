// The names under which a modem device appears as a COM port.
#pragma once

#include "kernel/text_writer.h"
#include "kernel/wide_text.h"

struct ModemDeviceExtension;

struct PortNames {
    /// Such as "COM3".
    char portName[128];
    uint32_t comNumber;
    bool linkCreated;
    bool serialCommWritten;
    UNICODE_STRING interfaceLinkName;
};

/// The kernel's name of the device with this number; the first one is NorvaModem5.
struct DeviceName : WideText<32> {
    explicit DeviceName(uint32_t number) : WideText(ShortText<32>("\\Device\\NorvaModem%u", number + 4)) {}
};

/// Creates the link, the SERIALCOMM value and the device interface. SerRemovePortNames also undoes a failed attempt.
NTSTATUS DrvCreatePortName(ModemDeviceExtension& port);
void SerRemovePortNames(ModemDeviceExtension& port);

void DrvEnablePortInterface(ModemDeviceExtension& port, bool enable);
