#include "sim/kernel/device_node.h"

#include "sim/kernel/machine.h"

namespace sim {
namespace {

constexpr DEVICE_CAPABILITIES WAKES_FROM_S3 = {
    .DeviceState = {PowerDeviceUnspecified, PowerDeviceD0, PowerDeviceD1, PowerDeviceD2, PowerDeviceD3, PowerDeviceD3,
                    PowerDeviceD3},
    .SystemWake = PowerSystemSleeping3,
    .DeviceWake = PowerDeviceD3,
};

NTSTATUS Complete(IRP* irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

CM_RESOURCE_LIST ResourcesOf(const Device& device)
{
    CM_RESOURCE_LIST resources{.Count = 1};
    CM_PARTIAL_RESOURCE_LIST& list = resources.List[0].PartialResourceList;
    for (const RegisterRange* range : device.ranges) {
        auto& descriptor = list.PartialDescriptors[list.Count++];
        descriptor.Type = range->space == RegisterRange::PORTS ? CmResourceTypePort : CmResourceTypeMemory;
        descriptor.u.Memory = {{.QuadPart = range->start}, range->length};
    }
    if (device.interrupt) {
        auto& descriptor = list.PartialDescriptors[list.Count++];
        descriptor.Type = CmResourceTypeInterrupt;
        descriptor.u.Interrupt = {device.interrupt->level, device.interrupt->vector, KeQueryActiveProcessors()};
    }
    return resources;
}

} // namespace

DeviceNode::DeviceNode(Device& hardware)
    : device(hardware), number(int(TheMachine().nodes.size())),
      hardwareKey(TheMachine().registry["SYSTEM\\CurrentControlSet\\Enum"][device.hardwareId][std::to_string(number)]),
      driverKey(TheMachine().registry["SYSTEM\\CurrentControlSet\\Control\\Class\\Modem"][std::to_string(number)]),
      physicalDevice(TheMachine().io.CreateForeignDevice("", std::bind_front(&DeviceNode::Dispatch, this))),
      busCapabilities(WAKES_FROM_S3)
{
    TheMachine().nodes.push_back(this);
    device.signalWake = [this] {
        TheMachine().scheduler.QueueDpc([this] {
            KIRQL level;
            IoAcquireCancelSpinLock(&level);
            EndWaitWake(STATUS_SUCCESS, level);
        });
    };
}

DeviceNode::~DeviceNode()
{
    TheMachine().nodes[size_t(number)] = nullptr;
    TheMachine().objects.Dereference(&physicalDevice);
}

DeviceNode& DeviceNode::Of(DEVICE_OBJECT* physical)
{
    for (DeviceNode* node : TheMachine().nodes)
        if (node && &node->physicalDevice == physical)
            return *node;
    BugCheck("a routine that takes a physical device object was given another");
}

NTSTATUS DeviceNode::Add()
{
    DRIVER_OBJECT& driver = TheMachine().io.driver;
    const NTSTATUS status = driver.DriverExtension->AddDevice(&driver, &physicalDevice);
    Verify(NT_SUCCESS(status) == HasDriver(), "add-device left the stack at odds with its status");
    Verify(!HasDriver() || !(physicalDevice.AttachedDevice->Flags & DO_DEVICE_INITIALIZING),
           "add-device left its device initialising");
    return status;
}

NTSTATUS DeviceNode::SendPnp(UCHAR minor, decltype(IO_STACK_LOCATION::Parameters) parameters)
{
    return TheMachine().io.Call(&physicalDevice, {IRP_MJ_PNP, minor, false, parameters}, STATUS_NOT_SUPPORTED);
}

NTSTATUS DeviceNode::Start()
{
    CM_RESOURCE_LIST resources = ResourcesOf(device);
    const bool any = resources.List[0].PartialResourceList.Count > 0;
    const NTSTATUS status = SendPnp(IRP_MN_START_DEVICE, {.StartDevice = {any ? &resources : nullptr}});
    if (NT_SUCCESS(status))
        SendPnp(IRP_MN_QUERY_CAPABILITIES, {.DeviceCapabilities = {&capabilities}});
    return status;
}

NTSTATUS DeviceNode::Stop()
{
    const NTSTATUS status = SendPnp(IRP_MN_QUERY_STOP_DEVICE);
    const NTSTATUS outcome = SendPnp(NT_SUCCESS(status) ? IRP_MN_STOP_DEVICE : IRP_MN_CANCEL_STOP_DEVICE);
    return NT_SUCCESS(status) ? outcome : status;
}

NTSTATUS DeviceNode::SurpriseRemove()
{
    device.present = false;
    return SendPnp(IRP_MN_SURPRISE_REMOVAL);
}

NTSTATUS DeviceNode::SendSystemPower(UCHAR minor, SYSTEM_POWER_STATE state)
{
    Machine& machine = TheMachine();
    const IO_STACK_LOCATION request{IRP_MJ_POWER, minor, false, {.Power = {SystemPowerState, {.SystemState = state}}}};
    const NTSTATUS status = machine.io.Call(&physicalDevice, request, STATUS_NOT_SUPPORTED);
    Verify(machine.scheduler.RunUntil([&] { return powerRequestsEnded == powerRequestsMade; }, 60s),
           "a device power request never ended");
    return status;
}

NTSTATUS DeviceNode::SetSystemPower(SYSTEM_POWER_STATE state)
{
    const NTSTATUS status = state == PowerSystemWorking ? STATUS_SUCCESS : QuerySystemPower(state);
    return NT_SUCCESS(status) ? SendSystemPower(IRP_MN_SET_POWER, state) : status;
}

NTSTATUS DeviceNode::Dispatch(IRP* irp)
{
    const IO_STACK_LOCATION& request = *IoGetCurrentIrpStackLocation(irp);
    switch (request.MajorFunction) {
    case IRP_MJ_PNP: return Complete(irp, ServePnp(request, irp->IoStatus.Status));
    case IRP_MJ_POWER: return DispatchPower(irp, request);
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: return device.InternalControl(irp);
    default: return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS DeviceNode::ServePnp(const IO_STACK_LOCATION& request, NTSTATUS preset)
{
    Enter(PASSIVE_LEVEL);
    switch (request.MinorFunction) {
    case IRP_MN_QUERY_CAPABILITIES:
        *request.Parameters.DeviceCapabilities.Capabilities = busCapabilities;
        return STATUS_SUCCESS;
    case IRP_MN_QUERY_INTERFACE: {
        const auto& query = request.Parameters.QueryInterface;
        const NTSTATUS status = device.QueryInterface(*query.InterfaceType, query.Version, query.Interface, query.Size);
        return status == STATUS_NOT_SUPPORTED ? preset : status;
    }
    case IRP_MN_READ_CONFIG:
    case IRP_MN_WRITE_CONFIG: {
        const auto& access = request.Parameters.ReadWriteConfig;
        Verify(access.Length == sizeof(uint32_t), "the simulated bus driver moves configuration dwords only");
        return device.AccessConfig(request.MinorFunction == IRP_MN_WRITE_CONFIG, access.Offset,
                                   *static_cast<uint32_t*>(access.Buffer));
    }
    default: return STATUS_SUCCESS;
    }
}

NTSTATUS DeviceNode::SwitchPower(DEVICE_POWER_STATE state)
{
    if (state == PowerDeviceD0 && !powerUpFailures.empty()) {
        const NTSTATUS failure = powerUpFailures.front();
        powerUpFailures.pop_front();
        return failure;
    }
    if (std::exchange(power, state) != state)
        device.OnPower(state);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceNode::DispatchPower(IRP* irp, const IO_STACK_LOCATION& request)
{
    if (request.MinorFunction == IRP_MN_WAIT_WAKE) {
        KIRQL level;
        IoAcquireCancelSpinLock(&level);
        Verify(!std::exchange(waitWake, irp), "a second wait-wake request");
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, [](DEVICE_OBJECT* physical, IRP* cancelled) {
            Of(physical).EndWaitWake(STATUS_CANCELLED, cancelled->CancelIrql);
        });
        if (irp->Cancel)
            EndWaitWake(STATUS_CANCELLED, level);
        else
            IoReleaseCancelSpinLock(level);
        return STATUS_PENDING;
    }
    if (request.MinorFunction != IRP_MN_SET_POWER || request.Parameters.Power.Type != DevicePowerState)
        return Complete(irp, STATUS_SUCCESS);

    const DEVICE_POWER_STATE state = request.Parameters.Power.State.DeviceState;
    if (state != PowerDeviceD0 || !pendsPowerUp)
        return Complete(irp, SwitchPower(state));
    IoMarkIrpPending(irp);
    Scheduler& scheduler = TheMachine().scheduler;
    scheduler.At(scheduler.Now() + 10ms,
                 [=, this, &scheduler] { scheduler.QueueDpc([=, this] { Complete(irp, SwitchPower(state)); }); });
    return STATUS_PENDING;
}

// Entered with the cancel spin lock.
void DeviceNode::EndWaitWake(NTSTATUS status, KIRQL cancelLevel)
{
    IRP* irp = std::exchange(waitWake, nullptr);
    if (irp)
        IoSetCancelRoutine(irp, nullptr);
    IoReleaseCancelSpinLock(cancelLevel);
    if (irp) {
        wokeSystem |= NT_SUCCESS(status);
        Complete(irp, status);
    }
}

} // namespace sim

using namespace sim;

NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* physicalDevice, ULONG which, ACCESS_MASK access, HANDLE* handle)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    DeviceNode& node = DeviceNode::Of(physicalDevice);
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    Key& key = which == PLUGPLAY_REGKEY_DRIVER ? node.driverKey : node.hardwareKey;
    *handle = machine.objects.Open(KEY_OBJECT, std::shared_ptr<Key>(&key, [](Key*) {}), access, KernelMode);
    return STATUS_SUCCESS;
}

NTSTATUS IoGetDeviceProperty(DEVICE_OBJECT* physicalDevice, DEVICE_REGISTRY_PROPERTY property, ULONG size, void* buffer,
                             ULONG* needed)
{
    Enter(PASSIVE_LEVEL);
    // The list of ids ends with two NULs, and bus 0 is spelt the same way.
    const std::u16string text =
        Widen(property == DevicePropertyHardwareID ? DeviceNode::Of(physicalDevice).device.hardwareId : "") + u'\0';
    *needed = ULONG((text.size() + 1) * sizeof(WCHAR));
    if (size < *needed)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), *needed);
    return STATUS_SUCCESS;
}

NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* physicalDevice, const GUID* type, UNICODE_STRING*,
                                   UNICODE_STRING* link)
{
    Machine& machine = Enter(PASSIVE_LEVEL);
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    char name[32];
    std::snprintf(name, sizeof name, "%d#{%08X}", DeviceNode::Of(physicalDevice).number, type->Data1);
    machine.io.interfaces.try_emplace(name, false);
    const std::u16string wide = Widen(name);
    const auto bytes = USHORT(wide.size() * sizeof(WCHAR));
    *link = {bytes, bytes,
             static_cast<WCHAR*>(std::memcpy(machine.pool.Allocate(bytes, "string"), wide.data(), bytes))};
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(UNICODE_STRING* link, BOOLEAN enable)
{
    auto& interfaces = Enter(PASSIVE_LEVEL).io.interfaces;
    Verify(interfaces.contains(Narrow(*link)), "an interface that was never registered");
    interfaces[Narrow(*link)] = enable;
    return STATUS_SUCCESS;
}

void RtlFreeUnicodeString(UNICODE_STRING* text)
{
    Enter(PASSIVE_LEVEL).pool.Free(std::exchange(*text, {}).Buffer, "string");
}

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp)
{
    return IoCallDriver(device, irp);
}

void PoStartNextPowerIrp(IRP* irp)
{
    IoGetCurrentIrpStackLocation(irp);
    Enter(DISPATCH_LEVEL).io.PacketOf(irp).nextPowerRequestStarted = true;
}

// Drivers of pageable devices get their power requests at passive level, so a worker sends all but wait-wake.
NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT* device, UCHAR minor, POWER_STATE state, PREQUEST_POWER_COMPLETE completion,
                           void* context, IRP** irp)
{
    Machine& machine = Enter(minor == IRP_MN_WAIT_WAKE ? PASSIVE_LEVEL : DISPATCH_LEVEL);
    DeviceNode& node = DeviceNode::Of(device);
    if (machine.pool.Exhausted())
        return STATUS_INSUFFICIENT_RESOURCES;
    const auto report = [=](IO_STATUS_BLOCK result) {
        if (completion)
            completion(device, minor, state, context, &result);
    };
    if (minor == IRP_MN_WAIT_WAKE) {
        DEVICE_OBJECT* top = IoManager::TopOfStack(device);
        Packet& packet = machine.io.NewPacket(top->StackSize, IRP_MJ_POWER, minor);
        packet.onFinished = [=](Packet& finished) { report(finished.IoStatus); };
        IoCallDriver(top, *irp = &packet);
        return STATUS_PENDING;
    }
    machine.scheduler.Spawn([=, &machine, &node, turn = node.powerRequestsMade++] {
        machine.scheduler.RunUntil([&] { return node.powerRequestsEnded == turn; }, 60s);
        report({machine.io.Call(device, {IRP_MJ_POWER, minor, false, {.Power = {DevicePowerState, state}}},
                                STATUS_NOT_SUPPORTED)});
        ++node.powerRequestsEnded;
    });
    return STATUS_PENDING;
}

POWER_STATE PoSetPowerState(DEVICE_OBJECT*, POWER_STATE_TYPE, POWER_STATE state)
{
    Enter(DISPATCH_LEVEL);
    return state;
}

void* PoRegisterSystemState(void* registration, ULONG)
{
    Machine& machine = Enter(APC_LEVEL);
    if (registration || machine.pool.Exhausted())
        return registration;
    ++machine.io.systemRequired;
    return machine.pool.Allocate(1, "system state");
}

void PoUnregisterSystemState(void* registration)
{
    Machine& machine = Enter(APC_LEVEL);
    machine.pool.Free(registration, "system state");
    --machine.io.systemRequired;
}
