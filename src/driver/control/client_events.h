// The two events through which the driver tells the audio service of its modems.
#pragma once

#include "kernel/wdm.h"

#include <array>

enum class ClientEvent {
    /// A port has opened, or has returned to full power.
    MODEM_READY,
    /// The last modem has gone.
    DRIVER_LEAVING,
};

class ClientEvents {
public:
    using Handles = std::array<HANDLE, 2>;

    /// In the client's own thread. Both handles must name events; otherwise an earlier registration stands.
    NTSTATUS Register(const Handles& handles, KPROCESSOR_MODE requestor);
    /// These two answer whether events were registered.
    bool Release();
    bool Signal(ClientEvent which);

private:
    using Events = std::array<KEVENT*, 2>;

    bool Replace(Events replacement);

    KSPIN_LOCK lock;
    Events events;
};
