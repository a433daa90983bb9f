// The record of one modem device.
#pragma once

#include "driver/config/settings.h"
#include "driver/control/rings.h"
#include "driver/cpu_notice.h"
#include "driver/diagnostics/session.h"
#include "driver/passive_work.h"
#include "driver/port_name.h"
#include "driver/power.h"
#include "driver/serial/state.h"
#include "hardware/context.h"
#include "kernel/timer_thread.h"

struct ModemInstance;

/// Zero-filled when the device is created.
struct ModemDeviceExtension {
    HwContext hw;
    PortNames names;
    LIST_ENTRY portsLink;
    bool usbFamily;

    /// Serialises opening, closing, starting, stopping and changes of power.
    Mutex lifecycle;
    bool started;
    /// An application has the port. A stop or a removal closes the modem under its handle.
    std::atomic<bool> handleOpen;
    /// The hardware and the core are up, which they stay during a deferred close.
    std::atomic<bool> portOpen;
    /// Holders of a PortReference.
    std::atomic<int> users;

    /// How long the modem stays up after a close, in ms.
    uint32_t deferCloseTime;
    std::atomic<bool> deferredClosePending;
    uint32_t closeTick;
    TimerThread deferredCloseThread;

    /// Changes only under the core lock, as do the fields up to the session.
    ModemInstance* modemInstance;
    PortSettings settings;
    uint8_t lastLineStatus;
    bool echoingStatus;
    bool lastDataMode;
    StatusTextRing statusTextRing;
    CaptureRing captureRing;
    CallAudioRing callAudioRing;
    Session session;

    /// In CoreLockState::refusedPorts.
    LIST_ENTRY retryLink;
    bool queuedForRetry;

    ComPortState serial;
    PowerState power;
    TimerThread pollThread;
    PassiveWork passiveWork;
    CpuNotice cpuNotice;
};

using Port = ModemDeviceExtension;

/// Null for the control device.
inline Port* PortOf(DEVICE_OBJECT* device)
{
    return static_cast<Port*>(device->DeviceExtension);
}

inline Port& PortOf(HwContext& hw)
{
    return *hw.deviceRecord;
}
