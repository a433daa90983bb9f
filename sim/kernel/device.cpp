#include "sim/kernel/device.h"

#include "sim/kernel/machine.h"

namespace sim {
namespace {

constexpr uint32_t CONFIG_ID = 0x00, CONFIG_REVISION = 0x08, CONFIG_FIRST_BAR = 0x10, CONFIG_EXTENDED = 0x100;
constexpr uint32_t BAR_IS_PORTS = 1;

std::string PciHardwareId(uint16_t vendor, uint16_t device, uint8_t revision)
{
    char text[64];
    std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", vendor, device, device, vendor,
                  revision);
    return text;
}

} // namespace

NTSTATUS Device::InternalControl(IRP* irp)
{
    irp->IoStatus = {STATUS_NOT_SUPPORTED, 0};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_NOT_SUPPORTED;
}

const RegisterRange& Device::AddRange(RegisterRange range)
{
    return *ranges.emplace_back(&TheMachine().bus.Place(std::move(range), this));
}

InterruptLine& Device::AddInterrupt()
{
    return *(interrupt = &TheMachine().scheduler.NewInterruptLine());
}

PciDevice::PciDevice(uint16_t vendor, uint16_t device, uint8_t revision, std::optional<PciAddress> address)
    : Device(PciHardwareId(vendor, device, revision))
{
    config[CONFIG_ID / 4] = uint32_t{device} << 16 | vendor;
    config[CONFIG_REVISION / 4] = revision;
    auto& functions = TheMachine().bus.pciFunctions;
    PciAddress free{1, 0};
    while (functions.contains(free))
        ++free.slot;
    Verify(functions.emplace(address.value_or(free), this).second, "two PCI functions at one address");
}

NTSTATUS PciDevice::AccessConfig(bool write, uint32_t offset, uint32_t& value)
{
    Verify(offset % 4 == 0 && offset < sizeof config, "a configuration access outside the function");
    if (offset >= CONFIG_EXTENDED && !extendedConfigReachable)
        return STATUS_INVALID_PARAMETER;
    if (write)
        WriteConfig(offset, value);
    else
        value = ReadConfig(offset);
    return STATUS_SUCCESS;
}

const RegisterRange& PciDevice::AddBar(int index, RegisterRange range)
{
    const RegisterRange& placed = AddRange(std::move(range));
    config[CONFIG_FIRST_BAR / 4 + size_t(index)] =
        placed.start | (placed.space == RegisterRange::PORTS ? BAR_IS_PORTS : 0);
    return placed;
}

} // namespace sim
