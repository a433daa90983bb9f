// The audio service's events.
#include "driver/control/client_events.h"

#include "kernel/sync.h"

namespace {

void Dereference(std::span<KEVENT* const> events)
{
    for (KEVENT* event : events)
        if (event)
            ObDereferenceObject(event);
}

} // namespace

NTSTATUS ClientEvents::Register(const Handles& handles, KPROCESSOR_MODE requestor)
{
    Events referenced{};
    for (size_t i = 0; i < handles.size(); ++i) {
        void* event;
        const NTSTATUS status =
            ObReferenceObjectByHandle(handles[i], EVENT_MODIFY_STATE, *ExEventObjectType, requestor, &event, nullptr);
        if (!NT_SUCCESS(status)) {
            Dereference(referenced);
            return status;
        }
        referenced[i] = static_cast<KEVENT*>(event);
    }
    Replace(referenced);
    return STATUS_SUCCESS;
}

bool ClientEvents::Release()
{
    return Replace({});
}

bool ClientEvents::Replace(Events replacement)
{
    {
        const SpinLockGuard guard(lock);
        std::swap(events, replacement);
    }
    Dereference(replacement);
    return replacement[0] != nullptr;
}

bool ClientEvents::Signal(ClientEvent which)
{
    const SpinLockGuard guard(lock);
    KEVENT* event = events[Raw(which)];
    if (event)
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
    return event != nullptr;
}
