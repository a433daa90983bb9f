#include "sim/kernel/objects.h"

#include "sim/kernel/machine.h"

namespace sim {

void Objects::Insert(const _OBJECT_TYPE& type, std::shared_ptr<void> object)
{
    void* key = object.get();
    ++objects.try_emplace(key, &type, std::move(object)).first->second.references;
}

void Objects::Reference(void* object)
{
    Verify(objects.contains(object), "a reference to something that is no object");
    ++objects[object].references;
}

void Objects::Dereference(void* object)
{
    Verify(objects.contains(object), "an object was dereferenced once too often");
    if (--objects[object].references == 0)
        objects.extract(object);
}

HANDLE Objects::Open(const _OBJECT_TYPE& type, std::shared_ptr<void> object, ACCESS_MASK access, KPROCESSOR_MODE owner)
{
    constexpr uintptr_t HANDLE_STEP = 4;
    const auto handle = HANDLE(lastHandle += HANDLE_STEP);
    handles[handle] = {object.get(), access, owner};
    Insert(type, std::move(object));
    return handle;
}

void Objects::Close(HANDLE handle)
{
    const auto entry = handles.extract(handle);
    Verify(!entry.empty(), "a handle that is not open was closed");
    Dereference(entry.mapped().object);
}

NTSTATUS Objects::Resolve(HANDLE handle, POBJECT_TYPE type, ACCESS_MASK access, KPROCESSOR_MODE mode,
                          void** object) const
{
    const auto entry = handles.find(handle);
    if (entry == handles.end() || (mode == UserMode && entry->second.owner == KernelMode))
        return STATUS_INVALID_HANDLE;
    Verify(mode == entry->second.owner, "an application's handle was trusted as the kernel's");
    if (type && objects.at(entry->second.object).type != type)
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (access & ~entry->second.access)
        return STATUS_ACCESS_DENIED;
    *object = entry->second.object;
    return STATUS_SUCCESS;
}

void* Objects::ResolveOwn(HANDLE handle, const _OBJECT_TYPE& type, ACCESS_MASK access) const
{
    void* object = nullptr;
    if (const NTSTATUS status = Resolve(handle, &type, access, KernelMode, &object); !NT_SUCCESS(status))
        BugCheck("a kernel handle is stale, of the wrong type or without the right", ULONG(status));
    return object;
}

std::vector<std::string> Objects::Outstanding() const
{
    std::vector<std::string> list;
    for (const auto& [address, object] : objects)
        list.push_back(std::string(object.type->name) + " object");
    return list;
}

UserEvent::UserEvent(ACCESS_MASK access) : handle(TheMachine().objects.Open(EVENT_OBJECT, event, access, UserMode)) {}

UserEvent::~UserEvent()
{
    TheMachine().objects.Close(handle);
}

bool UserEvent::Take()
{
    return std::exchange(event->Header.signalled, false);
}

namespace {

POBJECT_TYPE eventType = &EVENT_OBJECT;
POBJECT_TYPE driverType = &DRIVER_OBJECT_TYPE;

} // namespace
} // namespace sim

using namespace sim;

POBJECT_TYPE* ExEventObjectType = &eventType;
POBJECT_TYPE* IoDriverObjectType = &driverType;

extern "C" NTSTATUS ObReferenceObjectByName(UNICODE_STRING* name, ULONG, void*, ACCESS_MASK, POBJECT_TYPE type,
                                            KPROCESSOR_MODE, void*, void** object)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    const auto driver = machine.io.foreignDrivers.find(Narrow(*name));
    if (type != driverType || driver == machine.io.foreignDrivers.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *object = &driver->second;
    machine.objects.Insert(*type, std::shared_ptr<void>(*object, [](void*) {}));
    return STATUS_SUCCESS;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE mode,
                                   void** object, void*)
{
    Objects& objects = Enter(PASSIVE_LEVEL).objects;
    const NTSTATUS status = objects.Resolve(handle, type, access, mode, object);
    if (NT_SUCCESS(status))
        objects.Reference(*object);
    return status;
}

void ObReferenceObject(void* object)
{
    Enter(DISPATCH_LEVEL).objects.Reference(object);
}

void ObDereferenceObject(void* object)
{
    Enter(DISPATCH_LEVEL).objects.Dereference(object);
}

NTSTATUS ZwClose(HANDLE handle)
{
    Enter(PASSIVE_LEVEL).objects.Close(handle);
    return STATUS_SUCCESS;
}

NTSTATUS PsCreateSystemThread(HANDLE* thread, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, HANDLE, void*,
                              void (*routine)(void*), void* context)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    Verify(attributes && attributes->Attributes & OBJ_KERNEL_HANDLE, "a thread handle is open to user mode");
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    const auto ended = std::make_shared<DISPATCHER_HEADER>(DISPATCHER_HEADER{.initialised = true});
    *thread = machine.objects.Open(THREAD_OBJECT, ended, access, KernelMode);
    machine.scheduler.Spawn([=, &machine] {
        routine(context);
        machine.scheduler.Signal(*ended);
    });
    return STATUS_SUCCESS;
}

// Unlike the real one it returns, so that the fiber's stack unwinds; a thread calls it last.
NTSTATUS PsTerminateSystemThread(NTSTATUS status)
{
    return status;
}

NTSTATUS ZwCreateFile(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK*, LARGE_INTEGER*,
                      ULONG, ULONG, ULONG disposition, ULONG, void*, ULONG)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    Verify(disposition == FILE_OVERWRITE_IF, "the simulated disk can only replace files");
    Verify(attributes->Attributes & OBJ_KERNEL_HANDLE, "a file handle is open to user mode");
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    std::string& contents = machine.disk[Narrow(*attributes->ObjectName)] = {};
    *file = machine.objects.Open(DISK_FILE_OBJECT, std::make_shared<std::string*>(&contents), access, KernelMode);
    return STATUS_SUCCESS;
}

NTSTATUS ZwWriteFile(HANDLE file, HANDLE, void*, void*, IO_STATUS_BLOCK* result, void* data, ULONG size, LARGE_INTEGER*,
                     ULONG*)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    machine.scheduler.Sleep(machine.options.diskLatency);
    machine.objects.Get<std::string*>(file, DISK_FILE_OBJECT, FILE_WRITE_DATA)->append(static_cast<char*>(data), size);
    *result = {STATUS_SUCCESS, size};
    return STATUS_SUCCESS;
}
