#include "sim/kernel/io_manager.h"

#include "sim/kernel/machine.h"

namespace sim {
namespace {

UNICODE_STRING Counted(std::u16string& text)
{
    const auto bytes = USHORT(text.size() * sizeof(WCHAR));
    return {bytes, bytes, text.data()};
}

StackDevice& NewDevice(std::string name, size_t extensionSize)
{
    Machine& machine = TheMachine();
    const std::shared_ptr<StackDevice> device(new StackDevice{}, [&machine](StackDevice* dead) {
        if (dead->DeviceExtension && !machine.switchedOff)
            machine.pool.Free(dead->DeviceExtension, "device extension");
        delete dead;
    });
    if (extensionSize > 0)
        device->DeviceExtension =
            std::memset(machine.pool.Allocate(extensionSize, "device extension"), 0, extensionSize);
    device->StackSize = 1;
    device->name = std::move(name);
    if (!device->name.empty())
        machine.io.devices[device->name] = device.get();
    machine.objects.Insert(STACK_OBJECT, device);
    return *device;
}

NTSTATUS RefuseRequest(DEVICE_OBJECT*, IRP* irp)
{
    irp->IoStatus = {STATUS_INVALID_DEVICE_REQUEST, 0};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

} // namespace

IoManager::~IoManager()
{
    for (IRP* irp : packets)
        delete static_cast<Packet*>(irp);
}

NTSTATUS IoManager::LoadDriver(std::string_view service, DriverEntryPoint entry)
{
    constexpr uintptr_t IMAGE_BASE = 0xF700'0000;
    constexpr ULONG IMAGE_BYTES = 0x10'0000;
    driverName = u"\\Driver\\" + Widen(service);
    driver = {.DriverExtension = &driverExtension,
              .DriverName = Counted(driverName),
              .DriverStart = reinterpret_cast<void*>(IMAGE_BASE),
              .DriverSize = IMAGE_BYTES};
    std::ranges::fill(driver.MajorFunction, RefuseRequest);
    std::u16string keyName = u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + Widen(service);
    UNICODE_STRING key = Counted(keyName);
    return entry(&driver, &key);
}

void IoManager::UnloadDriver()
{
    std::exchange(driver.DriverUnload, nullptr)(&driver);
}

StackDevice& IoManager::CreateForeignDevice(std::string name, std::function<NTSTATUS(IRP*)> dispatch)
{
    StackDevice& device = NewDevice(std::move(name), 0);
    device.dispatch = std::move(dispatch);
    return device;
}

StackDevice* IoManager::FindDevice(std::string_view name) const
{
    if (const auto link = links.find(name); link != links.end())
        name = link->second;
    const auto device = devices.find(name);
    return device != devices.end() ? device->second : nullptr;
}

DEVICE_OBJECT* IoManager::TopOfStack(DEVICE_OBJECT* device)
{
    return device->AttachedDevice ? TopOfStack(device->AttachedDevice) : device;
}

Packet& IoManager::NewPacket(CCHAR stackSize, UCHAR major, UCHAR minor)
{
    Verify(stackSize > 0, "a request without stack locations");
    auto* packet = new Packet{{}, std::vector<IO_STACK_LOCATION>(size_t(stackSize)), size_t(stackSize)};
    packet->stack.back().MajorFunction = major;
    packet->stack.back().MinorFunction = minor;
    packets.insert(packet);
    return *packet;
}

Packet& IoManager::PacketOf(IRP* irp)
{
    Verify(packets.contains(irp), "a request was used after it had been completed");
    return *static_cast<Packet*>(irp);
}

void IoManager::FreePacket(Packet& packet)
{
    packets.erase(&packet);
    delete &packet;
}

NTSTATUS IoManager::Call(DEVICE_OBJECT* device, const IO_STACK_LOCATION& request, NTSTATUS presetStatus)
{
    Scheduler& scheduler = TheMachine().scheduler;
    DEVICE_OBJECT* top = TopOfStack(device);
    Packet& packet = NewPacket(top->StackSize);
    packet.stack.back() = request;
    packet.IoStatus.Status = presetStatus;

    DISPATCHER_HEADER done{};
    NTSTATUS status;
    bool markedPending;
    packet.onFinished = [&](Packet& finished) {
        Verify(request.MajorFunction != IRP_MJ_POWER || finished.nextPowerRequestStarted,
               "a power request ended without PoStartNextPowerIrp");
        status = finished.IoStatus.Status;
        markedPending = finished.PendingReturned;
        scheduler.Signal(done);
    };
    ObReferenceObject(top);
    const NTSTATUS returned = IoCallDriver(top, &packet);
    Verify(returned == STATUS_PENDING || done.signalled, "a dispatch routine neither completed nor pended a request");
    scheduler.Wait(done, std::nullopt);
    Verify(returned == (markedPending ? STATUS_PENDING : status), "a dispatch routine returned the wrong status");
    ObDereferenceObject(top);
    return status;
}

std::vector<std::string> IoManager::Outstanding() const
{
    std::vector<std::string> list(packets.size(), "request");
    for (const auto& [link, target] : links)
        list.push_back("link " + link);
    for (const auto& [link, enabled] : interfaces)
        if (enabled)
            list.push_back("interface " + link);
    return list;
}

namespace {

struct WorkItem {
    DEVICE_OBJECT* device;
    bool queued;
};

IRP* BuildRequest(DEVICE_OBJECT* device, UCHAR major, KEVENT* done, IO_STATUS_BLOCK* result, Action copyBack = {})
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    if (machine.pool.Exhausted())
        return nullptr;
    Packet& packet = machine.io.NewPacket(device->StackSize, major);
    packet.onFinished = [=, &machine](Packet& finished) {
        if (copyBack)
            copyBack();
        *result = finished.IoStatus;
        machine.scheduler.Signal(done->Header);
    };
    return &packet;
}

} // namespace
} // namespace sim

using namespace sim;

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, UNICODE_STRING* name, ULONG, ULONG,
                        BOOLEAN exclusive, DEVICE_OBJECT** result)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    if (machine.io.devices.contains(Narrow(*name)))
        return STATUS_OBJECT_NAME_COLLISION;
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    StackDevice& device = NewDevice(Narrow(*name), extensionSize);
    device.DriverObject = driver;
    device.Flags = exclusive ? DO_DEVICE_INITIALIZING | DO_EXCLUSIVE : DO_DEVICE_INITIALIZING;
    device.NextDevice = std::exchange(driver->DeviceObject, &device);
    *result = &device;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(DEVICE_OBJECT* device)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    machine.io.devices.erase(static_cast<StackDevice*>(device)->name);
    if (device->DriverObject) {
        DEVICE_OBJECT** link = &device->DriverObject->DeviceObject;
        for (; *link != device; link = &(*link)->NextDevice)
            Verify(*link, "a device was deleted twice");
        *link = device->NextDevice;
    }
    machine.objects.Dereference(device);
}

DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* device, DEVICE_OBJECT* target)
{
    DEVICE_OBJECT* lower = IoGetAttachedDeviceReference(target);
    lower->AttachedDevice = device;
    device->StackSize = CCHAR(lower->StackSize + 1);
    return lower;
}

void IoDetachDevice(DEVICE_OBJECT* lowerDevice)
{
    Verify(std::exchange(lowerDevice->AttachedDevice, nullptr), "a device was detached twice");
    Enter(PASSIVE_LEVEL).objects.Dereference(lowerDevice);
}

DEVICE_OBJECT* IoGetAttachedDeviceReference(DEVICE_OBJECT* device)
{
    Objects& objects = Enter(DISPATCH_LEVEL).objects;
    objects.Reference(device);
    DEVICE_OBJECT* top = IoManager::TopOfStack(device);
    objects.Reference(top);
    objects.Dereference(device);
    return top;
}

NTSTATUS IoGetDeviceObjectPointer(UNICODE_STRING* name, ACCESS_MASK, FILE_OBJECT** file, DEVICE_OBJECT** device)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    StackDevice* named = machine.io.FindDevice(Narrow(*name));
    if (!named)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    const auto opened = std::make_shared<FILE_OBJECT>(named);
    machine.objects.Insert(OPEN_DEVICE_OBJECT, opened);
    *file = opened.get();
    *device = IoManager::TopOfStack(named);
    return STATUS_SUCCESS;
}

NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* link, UNICODE_STRING* target)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    const bool added = machine.io.links.emplace(Narrow(*link), Narrow(*target)).second;
    return added ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

NTSTATUS IoCreateUnprotectedSymbolicLink(UNICODE_STRING* link, UNICODE_STRING* target)
{
    return IoCreateSymbolicLink(link, target);
}

NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* link)
{
    return Enter(PASSIVE_LEVEL).io.links.erase(Narrow(*link)) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    Machine& machine = Enter(DISPATCH_LEVEL);
    return machine.pool.Exhausted() ? nullptr : &machine.io.NewPacket(stackSize);
}

void IoReuseIrp(IRP* irp, NTSTATUS status)
{
    Packet& packet = Enter(DISPATCH_LEVEL).io.PacketOf(irp);
    Verify(packet.location == packet.stack.size(), "a request was reused while a driver had it");
    *irp = {.IoStatus = {status, 0}};
}

void IoFreeIrp(IRP* irp)
{
    IoManager& io = Enter(DISPATCH_LEVEL).io;
    Packet& packet = io.PacketOf(irp);
    Verify(packet.location == packet.stack.size() && !packet.onFinished,
           "a request was freed by one who does not own it");
    io.FreePacket(packet);
}

IRP* IoBuildSynchronousFsdRequest(ULONG major, DEVICE_OBJECT* device, void*, ULONG, LARGE_INTEGER*, KEVENT* done,
                                  IO_STATUS_BLOCK* result)
{
    return BuildRequest(device, UCHAR(major), done, result);
}

IRP* IoBuildDeviceIoControlRequest(ULONG code, DEVICE_OBJECT* device, void* input, ULONG inputLength, void* output,
                                   ULONG outputLength, BOOLEAN internal, KEVENT* done, IO_STATUS_BLOCK* result)
{
    const auto buffer = std::make_shared<std::vector<char>>(std::max(inputLength, outputLength));
    std::copy_n(static_cast<char*>(input), inputLength, buffer->begin());
    IRP* irp = BuildRequest(device, internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL, done, result,
                            [=] { std::copy_n(buffer->begin(), outputLength, static_cast<char*>(output)); });
    if (irp) {
        irp->AssociatedIrp.SystemBuffer = buffer->data();
        IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl = {outputLength, inputLength, code};
    }
    return irp;
}

IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp)
{
    Packet& packet = TheMachine().io.PacketOf(irp);
    Verify(packet.location < packet.stack.size(), "a request has no current stack location");
    return &packet.stack[packet.location];
}

IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp)
{
    Packet& packet = TheMachine().io.PacketOf(irp);
    Verify(packet.location > 0, "a request has no more stack locations");
    return &packet.stack[packet.location - 1];
}

void IoSkipCurrentIrpStackLocation(IRP* irp)
{
    ++TheMachine().io.PacketOf(irp).location;
}

void IoCopyCurrentIrpStackLocationToNext(IRP* irp)
{
    const IO_STACK_LOCATION& current = *IoGetCurrentIrpStackLocation(irp);
    *IoGetNextIrpStackLocation(irp) = {current.MajorFunction, current.MinorFunction, false, current.Parameters};
}

void IoSetCompletionRoutine(IRP* irp, PIO_COMPLETION_ROUTINE routine, void* context, BOOLEAN onSuccess, BOOLEAN onError,
                            BOOLEAN onCancel)
{
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.CompletionRoutine = routine;
    next.Context = context;
    next.callOnSuccess = onSuccess;
    next.callOnError = onError;
    next.callOnCancel = onCancel;
}

void IoMarkIrpPending(IRP* irp)
{
    IoGetCurrentIrpStackLocation(irp)->markedPending = true;
}

NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp)
{
    Machine& machine = Enter(DISPATCH_LEVEL);
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    --machine.io.PacketOf(irp).location;
    next.DeviceObject = device;
    const KIRQL level = KeGetCurrentIrql();
    const NTSTATUS status = device->DriverObject ? device->DriverObject->MajorFunction[next.MajorFunction](device, irp)
                                                 : static_cast<StackDevice*>(device)->dispatch(irp);
    Verify(KeGetCurrentIrql() == level, "a dispatch routine changed the IRQL");
    return status;
}

void IoCompleteRequest(IRP* irp, CCHAR)
{
    Machine& machine = Enter(DISPATCH_LEVEL);
    Packet& packet = machine.io.PacketOf(irp);
    Verify(packet.location < packet.stack.size(), "a request was completed twice");
    Verify(irp->IoStatus.Status != STATUS_PENDING, "a request was completed as pending");
    Verify(!irp->CancelRoutine, "a request was completed with its cancel routine set");
    Verify(machine.scheduler.SpinLocksHeld() == 0, "a request was completed under a spin lock");

    while (packet.location < packet.stack.size()) {
        const IO_STACK_LOCATION left = std::exchange(packet.stack[packet.location++], {});
        IO_STACK_LOCATION* above = packet.location < packet.stack.size() ? &packet.stack[packet.location] : nullptr;
        irp->PendingReturned = left.markedPending;
        const bool wanted = NT_SUCCESS(irp->IoStatus.Status) ? left.callOnSuccess : left.callOnError;
        if (wanted || (irp->Cancel && left.callOnCancel)) {
            if (left.CompletionRoutine(above ? above->DeviceObject : nullptr, irp, left.Context) ==
                STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (above && left.markedPending) {
            above->markedPending = true;
        }
    }
    Verify(bool(packet.onFinished), "a driver's own request was completed back to the I/O manager");
    packet.onFinished(packet);
    machine.io.FreePacket(packet);
}

void IoAcquireCancelSpinLock(KIRQL* previous)
{
    KeAcquireSpinLock(&TheMachine().io.cancelLock, previous);
}

void IoReleaseCancelSpinLock(KIRQL previous)
{
    KeReleaseSpinLock(&TheMachine().io.cancelLock, previous);
}

PDRIVER_CANCEL IoSetCancelRoutine(IRP* irp, PDRIVER_CANCEL routine)
{
    return std::exchange(TheMachine().io.PacketOf(irp).CancelRoutine, routine);
}

BOOLEAN IoCancelIrp(IRP* irp)
{
    KIRQL level;
    IoAcquireCancelSpinLock(&level);
    return CancelUnderLock(irp, level);
}

bool sim::CancelUnderLock(IRP* irp, KIRQL level)
{
    const PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    irp->Cancel = TRUE;
    irp->CancelIrql = level;
    if (routine)
        routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    else
        IoReleaseCancelSpinLock(level);
    Verify(KeGetCurrentIrql() == level, "a cancel routine kept the cancel spin lock");
    return routine != nullptr;
}

PIO_WORKITEM IoAllocateWorkItem(DEVICE_OBJECT* device)
{
    Pool& pool = Enter(DISPATCH_LEVEL).pool;
    if (pool.Exhausted())
        return nullptr;
    return reinterpret_cast<PIO_WORKITEM>(new (pool.Allocate(sizeof(WorkItem), "work item")) WorkItem{device, false});
}

void IoQueueWorkItem(PIO_WORKITEM handle, void (*routine)(DEVICE_OBJECT*, void*), WORK_QUEUE_TYPE, void* context)
{
    Machine& machine = Enter(DISPATCH_LEVEL);
    auto& item = *reinterpret_cast<WorkItem*>(handle);
    Verify(!std::exchange(item.queued, true), "a work item was queued twice");
    machine.objects.Reference(item.device);
    machine.scheduler.Spawn([&item, device = item.device, routine, context] {
        item.queued = false;
        routine(device, context);
        ObDereferenceObject(device);
    });
}

void IoFreeWorkItem(PIO_WORKITEM item)
{
    Pool& pool = Enter(DISPATCH_LEVEL).pool;
    Verify(!reinterpret_cast<WorkItem*>(item)->queued, "a queued work item was freed");
    pool.Free(item, "work item");
}
