#include "sim/pc/pc.h"

#include "controller/core/instance.h"
#include "controller/dte/port.h"
#include "driver/device_extension.h"
#include "driver/dispatch.h"
#include "hardware/context.h"
#include "hardware/shell_services.h"
#include "kernel/registry.h"

namespace sim {

Pc::Pc(const MachineOptions& options) : machine(options), productKey(machine.registry[PRODUCT_KEY])
{
    productKey.Set("QUARNSetup", Option::CALL_AUDIO);
}

Pc::~Pc()
{
    ShutDown();
}

NTSTATUS Pc::LoadDriver()
{
    return std::exchange(loaded, true) ? STATUS_SUCCESS : machine.io.LoadDriver("quarn", DriverEntry);
}

Modem& Pc::Install(Jack& jack, std::string_view hardware)
{
    constexpr size_t FIRST_COM_NUMBER = 3;
    const HardwareKind& kind = FindHardware(hardware);
    Modem& modem = modems.emplace_back(kind.make(jack), jack, "COM" + std::to_string(FIRST_COM_NUMBER + modems.size()));
    const std::string& id = modem.device->hardwareId;
    modem.node.hardwareKey.Set("PortName", modem.portName);
    modem.node.driverKey.Set("CodecType", kind.codecType);
    modem.node.driverKey.Set("MatchingDeviceId", id.substr(0, id.find("&SUBSYS")));
    return modem;
}

NTSTATUS Pc::Start(Modem& modem)
{
    LoadDriver();
    NTSTATUS status = modem.node.Add();
    if (NT_SUCCESS(status) && !NT_SUCCESS(status = modem.node.Start()))
        modem.node.Remove();
    return status;
}

Modem& Pc::Plug(Jack& jack, std::string_view hardware)
{
    Modem& modem = Install(jack, hardware);
    if (const NTSTATUS status = Start(modem); !NT_SUCCESS(status))
        BugCheck("the modem did not start", ULONG(status));
    return modem;
}

size_t Pc::QueuedForLine(const Modem& modem)
{
    DEVICE_OBJECT* const device = modem.node.physicalDevice.AttachedDevice;
    if (!device)
        return 0;
    Port& port = *PortOf(device);
    const CoreLock lock(port.hw);
    if (!lock)
        return 0;
    CoreMakeCurrent(port.modemInstance);
    return size_t(CtlDte().dteInput.Size());
}

std::vector<std::string> Pc::ShutDown()
{
    for (Modem& modem : modems)
        if (modem.node.HasDriver())
            modem.node.Remove();
    if (std::exchange(loaded, false))
        machine.io.UnloadDriver();
    // Threads and work items need a moment to end.
    Run(10ms);

    std::vector<std::string> left = machine.Outstanding();
    // Each modem's physical device belongs to its bus.
    for (size_t i = 0; i < modems.size(); ++i)
        left.erase(std::ranges::find(left, "device object"));
    return left;
}

} // namespace sim
