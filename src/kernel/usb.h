// The USB bus driver's request blocks, and its interface for client drivers.
#pragma once

#include "kernel/wdm.h"

#include <usbdi.h>

constexpr GUID USB_CLIENT_INTERFACE_ID = {0xB1A96A13, 0x3DE0, 0x4574, {0x9B, 0x01, 0xC0, 0x8F, 0xEA, 0xB3, 0x18, 0xD6}};
constexpr USHORT USB_CLIENT_INTERFACE_VERSION = 1;

struct UsbClientInterface {
    INTERFACE header;
    void* getVersion;
    void* queryBusTime;
    void* submitIsochronousUrb;
    void* queryBusInformation;
    /// Takes `header.Context`.
    BOOLEAN(NTAPI* isDeviceHighSpeed)(void*);
};
