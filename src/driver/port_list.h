// The list of modem devices, and the references that keep a port open while a request works on it.
#pragma once

#include "driver/device_extension.h"

/// While it lives, the port's modem is not taken down. Empty if the port was not open.
class PortReference {
public:
    PortReference() = default;
    explicit PortReference(Port& candidate);
    PortReference(PortReference&& other) : port(std::exchange(other.port, nullptr)) {}
    PortReference& operator=(PortReference&& other);
    ~PortReference();

    explicit operator bool() const { return port != nullptr; }
    Port& operator*() const { return *port; }
    Port* operator->() const { return port; }

private:
    friend PortReference OpenPortAfter(LIST_ENTRY& link);

    Port* port = nullptr;
};

void DrvListPort(Port& port);
/// Answers whether any modem device remains.
bool DrvUnlistPort(Port& port);

/// Clears `portOpen` and waits until the last reference has gone. Passive level.
void DrvRunDownPort(Port& port);

PortReference XfaceFirstOpenPort();
PortReference XfaceNextOpenPort(const PortReference& previous);

/// The first open port for which the test holds.
template <typename Test>
PortReference XfaceFindPort(Test test)
{
    PortReference port = XfaceFirstOpenPort();
    while (port && !test(*port))
        port = XfaceNextOpenPort(port);
    return port;
}

template <typename Visit>
void XfaceForEachOpenPort(Visit visit)
{
    XfaceFindPort([&](Port& port) { return visit(port), false; });
}
