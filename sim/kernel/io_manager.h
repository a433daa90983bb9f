// The I/O manager: the loaded driver, device objects and their names, and requests on their way through a stack.
#pragma once

#include "sim/kernel/scheduler.h"
#include "sim/kernel/text.h"

#include <set>

namespace sim {

/// An IRP with what only the I/O manager sees of it.
struct Packet : IRP {
    std::vector<IO_STACK_LOCATION> stack;
    /// The current stack location; stack.size() while no driver has the request.
    size_t location;
    /// Runs when the completion has passed every driver, after which the packet is freed.
    std::function<void(Packet&)> onFinished;
    bool nextPowerRequestStarted = false;
};

struct StackDevice : DEVICE_OBJECT {
    std::string name;
    /// Serves the requests of a device that belongs to no loaded driver.
    std::function<NTSTATUS(IRP*)> dispatch;
};

class IoManager {
public:
    using DriverEntryPoint = NTSTATUS (*)(DRIVER_OBJECT*, UNICODE_STRING*);

    ~IoManager();

    NTSTATUS LoadDriver(std::string_view service, DriverEntryPoint entry);
    void UnloadDriver();

    /// A device of a bus driver or of some other maker's driver, to be ended with IoDeleteDevice.
    StackDevice& CreateForeignDevice(std::string name, std::function<NTSTATUS(IRP*)> dispatch);
    /// By its own name or through a link.
    StackDevice* FindDevice(std::string_view name) const;
    static DEVICE_OBJECT* TopOfStack(DEVICE_OBJECT* device);

    Packet& NewPacket(CCHAR stackSize, UCHAR major = 0, UCHAR minor = 0);
    Packet& PacketOf(IRP* irp);
    void FreePacket(Packet& packet);
    /// Sends a request that has no buffers to the top of the device's stack and waits for its status.
    NTSTATUS Call(DEVICE_OBJECT* device, const IO_STACK_LOCATION& request, NTSTATUS presetStatus = STATUS_SUCCESS);

    std::vector<std::string> Outstanding() const;

    DRIVER_OBJECT driver{};
    std::map<std::string, StackDevice*, NameOrder> devices;
    /// Other drivers, as far as their lists of devices go.
    std::map<std::string, DRIVER_OBJECT, NameOrder> foreignDrivers;
    std::map<std::string, std::string, NameOrder> links;
    /// Registered device interfaces, and whether each is enabled.
    std::map<std::string, bool> interfaces;
    /// Requests to keep the system from sleeping.
    int systemRequired = 0;
    KSPIN_LOCK cancelLock = 0;

private:
    DRIVER_EXTENSION driverExtension{};
    std::u16string driverName;
    std::set<IRP*> packets;
};

/// IoCancelIrp for a caller that has taken the cancel spin lock, at `level`, to keep the request alive.
bool CancelUnderLock(IRP* irp, KIRQL level);

} // namespace sim
