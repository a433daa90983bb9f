// One device as the Plug and Play manager, the power manager and its bus driver treat it.
#pragma once

#include "sim/kernel/device.h"
#include "sim/kernel/io_manager.h"
#include "sim/kernel/registry.h"

namespace sim {

class DeviceNode {
public:
    explicit DeviceNode(Device& hardware);
    ~DeviceNode();
    DeviceNode(const DeviceNode&) = delete;

    /// Calls the loaded driver's add-device routine.
    NTSTATUS Add();
    /// Starts the device and asks for its capabilities.
    NTSTATUS Start();
    /// Queries first, and cancels if that is refused.
    NTSTATUS Stop();
    NTSTATUS QueryRemove() { return SendPnp(IRP_MN_QUERY_REMOVE_DEVICE); }
    /// The hardware vanishes.
    NTSTATUS SurpriseRemove();
    NTSTATUS Remove() { return SendPnp(IRP_MN_REMOVE_DEVICE); }

    NTSTATUS QuerySystemPower(SYSTEM_POWER_STATE state) { return SendSystemPower(IRP_MN_QUERY_POWER, state); }
    /// Queries first, except for the working state, and returns when the device requests that followed have ended.
    NTSTATUS SetSystemPower(SYSTEM_POWER_STATE state);

    bool HasDriver() const { return physicalDevice.AttachedDevice != nullptr; }
    bool WakeArmed() const { return waitWake != nullptr; }

    static DeviceNode& Of(DEVICE_OBJECT* physical);

    Device& device;
    const int number;
    Key& hardwareKey;
    Key& driverKey;
    StackDevice& physicalDevice;

    /// What the bus reports, and what came back up from the last query.
    DEVICE_CAPABILITIES busCapabilities, capabilities{};
    DEVICE_POWER_STATE power = PowerDeviceD0;
    /// Whether the device has ended a wait-wake request.
    bool wokeSystem = false;
    /// The bus driver fails the next requests for D0 with these, and completes each at once or later.
    std::deque<NTSTATUS> powerUpFailures;
    bool pendsPowerUp = false;
    /// The device power requests that drivers ask for are sent one at a time.
    int powerRequestsMade = 0, powerRequestsEnded = 0;

private:
    NTSTATUS SendPnp(UCHAR minor, decltype(IO_STACK_LOCATION::Parameters) parameters = {});
    NTSTATUS SendSystemPower(UCHAR minor, SYSTEM_POWER_STATE state);
    NTSTATUS Dispatch(IRP* irp);
    NTSTATUS ServePnp(const IO_STACK_LOCATION& request, NTSTATUS preset);
    NTSTATUS DispatchPower(IRP* irp, const IO_STACK_LOCATION& request);
    NTSTATUS SwitchPower(DEVICE_POWER_STATE state);
    void EndWaitWake(NTSTATUS status, KIRQL cancelLevel);

    IRP* waitWake = nullptr;
};

} // namespace sim
