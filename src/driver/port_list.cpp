// The list of modem devices.
#include "driver/port_list.h"

#include "driver/globals.h"

PortReference::PortReference(Port& candidate)
{
    const SpinLockGuard guard(globals.portsLock);
    if (candidate.portOpen) {
        port = &candidate;
        ++port->users;
    }
}

PortReference& PortReference::operator=(PortReference&& other)
{
    std::swap(port, other.port);
    return *this;
}

PortReference::~PortReference()
{
    if (port)
        --port->users;
}

// A referenced port cannot finish closing, and so cannot leave the list.
PortReference OpenPortAfter(LIST_ENTRY& link)
{
    PortReference found;
    const SpinLockGuard guard(globals.portsLock);
    for (LIST_ENTRY* next = link.Flink; next != &globals.ports && !found; next = next->Flink) {
        if (Port* port = CONTAINING_RECORD(next, Port, portsLink); port->portOpen) {
            found.port = port;
            ++port->users;
        }
    }
    return found;
}

PortReference XfaceFirstOpenPort()
{
    return OpenPortAfter(globals.ports);
}

PortReference XfaceNextOpenPort(const PortReference& previous)
{
    return previous ? OpenPortAfter(previous->portsLink) : PortReference();
}

void DrvListPort(Port& port)
{
    const SpinLockGuard guard(globals.portsLock);
    InsertHeadList(&globals.ports, &port.portsLink);
}

bool DrvUnlistPort(Port& port)
{
    const SpinLockGuard guard(globals.portsLock);
    RemoveEntryList(&port.portsLink);
    return !IsListEmpty(&globals.ports);
}

void DrvRunDownPort(Port& port)
{
    {
        const SpinLockGuard guard(globals.portsLock);
        port.portOpen = false;
    }
    while (port.users != 0)
        DrvSleepMs(1);
}
