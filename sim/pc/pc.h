// A simulated PC with the driver loaded, and the modems installed in it.
#pragma once

#include "sim/devices/catalogue.h"
#include "sim/kernel/device_node.h"
#include "sim/kernel/machine.h"

namespace sim {

constexpr char DEFAULT_HARDWARE[] = "corvane";
constexpr char CONTROL_DEVICE[] = "QUARN_xface";

struct Modem {
    Modem(std::unique_ptr<Device> hardware, Jack& socket, std::string name)
        : device(std::move(hardware)), node(*device), jack(socket), portName(std::move(name))
    {}

    template <typename Model>
    Model& As() const
    {
        return dynamic_cast<Model&>(*device);
    }

    std::unique_ptr<Device> device;
    DeviceNode node;
    Jack& jack;
    const std::string portName;
};

class Pc {
public:
    /// The driver loads with the first modem that is plugged in, or at LoadDriver.
    explicit Pc(const MachineOptions& options = {});
    /// Every handle must have been closed.
    ~Pc();

    NTSTATUS LoadDriver();
    /// Puts the hardware in and writes the registry values that the installation would. The first is COM3.
    Modem& Install(Jack& jack, std::string_view hardware = DEFAULT_HARDWARE);
    /// Adds and starts the device, and removes it again if that fails.
    NTSTATUS Start(Modem& modem);
    /// Install and Start, which must succeed.
    Modem& Plug(Jack& jack, std::string_view hardware = DEFAULT_HARDWARE);

    /// What the modem has taken from its port and not yet passed on: the fill of its transmit ring. Zero while its
    /// port is closed.
    size_t QueuedForLine(const Modem& modem);

    /// Removes every modem and unloads the driver. Answers what it has left behind.
    std::vector<std::string> ShutDown();

    double Now() const { return std::chrono::duration<double>(machine.scheduler.Now()).count(); }
    void Run(Duration duration) { machine.scheduler.Sleep(duration); }
    bool RunUntil(const std::function<bool()>& done, Duration limit) { return machine.scheduler.RunUntil(done, limit); }

    Machine machine;
    Key& productKey;
    std::deque<Modem> modems;

private:
    bool loaded = false;
};

} // namespace sim
