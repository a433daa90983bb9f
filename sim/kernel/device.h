// What a hardware model is made of: a device as its bus presents it, its register ranges, and a PCI function.
#pragma once

#include "sim/kernel/scheduler.h"

#include <array>
#include <string>

namespace sim {

/// A range of I/O ports or of memory addresses. Widths count bytes. A model answers an access that its chip does not
/// have with BugCheck.
struct RegisterRange {
    enum Space { PORTS, MEMORY } space;
    uint32_t length;
    std::function<uint32_t(uint32_t offset, int width)> read;
    std::function<void(uint32_t offset, int width, uint32_t value)> write;
    /// Assigned by the bus.
    uint32_t start = 0;
};

/// Created while its machine exists, and destroyed only when the machine will run no more.
class Device {
public:
    explicit Device(std::string id) : hardwareId(std::move(id)) {}
    Device(const Device&) = delete;
    virtual ~Device() = default;

    // What the bus driver does for the function driver.
    virtual NTSTATUS QueryInterface(const GUID&, USHORT /*version*/, INTERFACE*, USHORT /*size*/)
    {
        return STATUS_NOT_SUPPORTED;
    }
    /// An internal control request, such as a URB: to be completed, or marked pending, as a dispatch routine would.
    virtual NTSTATUS InternalControl(IRP* irp);
    virtual NTSTATUS AccessConfig(bool /*write*/, uint32_t /*offset*/, uint32_t& /*value*/)
    {
        return STATUS_NOT_SUPPORTED;
    }
    /// The bus has switched the device's power.
    virtual void OnPower(DEVICE_POWER_STATE) {}
    /// A register whose bits are cleared by writing ones, which any number of writers may do at once.
    virtual bool ClearedByWriting(const RegisterRange& /*range*/, uint32_t /*offset*/) const { return false; }

    const std::string hardwareId;
    /// The resources of the start request, in this order.
    std::vector<const RegisterRange*> ranges;
    InterruptLine* interrupt = nullptr;
    /// Once false, every register reads as all ones.
    bool present = true;
    /// Set by the model to complete a pending wait-wake request.
    std::function<void()> signalWake = [] {};

protected:
    /// Puts the range on the bus and among the resources.
    const RegisterRange& AddRange(RegisterRange range);
    InterruptLine& AddInterrupt();
};

/// On bus 0.
struct PciAddress {
    uint32_t slot, function;
    auto operator<=>(const PciAddress&) const = default;
};

class PciDevice : public Device {
public:
    /// Without an address, takes the first free slot.
    PciDevice(uint16_t vendor, uint16_t device, uint8_t revision = 1, std::optional<PciAddress> address = {});

    NTSTATUS AccessConfig(bool write, uint32_t offset, uint32_t& value) override;

    /// Whole dwords. A model overrides these for the registers that do more than hold a value.
    virtual uint32_t ReadConfig(uint32_t offset) { return config[offset / 4]; }
    virtual void WriteConfig(uint32_t offset, uint32_t value) { config[offset / 4] = value; }

    /// Whether the bus driver reaches beyond the first 256 bytes.
    bool extendedConfigReachable = true;
    std::array<uint32_t, 1024> config{};

protected:
    /// AddRange, also entered in base address register `index`.
    const RegisterRange& AddBar(int index, RegisterRange range);
};

} // namespace sim
