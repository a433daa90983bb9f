// PCI configuration mechanism #1.
#include "hardware/pci.h"

#include "kernel/processor.h"

namespace {

constexpr uint16_t ADDRESS_PORT = 0xCF8;
constexpr uint16_t DATA_PORT = 0xCFC;
constexpr uint32_t ADDRESS_ENABLE = Bit(31);
constexpr BitField ADDRESS_FUNCTION{8, 3};
constexpr BitField ADDRESS_BUS{16, 8};
constexpr uint8_t BYTE_LANE = 3;

InterruptLock configurationLock;

/// Selects a dword for a scope, and leaves the address port as any interrupted access had set it.
class Selected {
public:
    Selected(uint32_t address, uint8_t offset) : previous(PortIn32(ADDRESS_PORT))
    {
        PortOut32(ADDRESS_PORT, address | offset);
    }
    ~Selected() { PortOut32(ADDRESS_PORT, previous); }

private:
    PciConfigurationHeld held;
    uint32_t previous;
};

} // namespace

PciConfigurationHeld::PciConfigurationHeld() : guard(configurationLock) {}

uint32_t PciFindDevice(uint32_t id)
{
    constexpr uint32_t SCANNED_BUSES = 255;
    for (uint32_t function = 0; function < ADDRESS_BUS.Placed(SCANNED_BUSES); function += ADDRESS_FUNCTION.Placed(1))
        if (PciReadConfigDword(ADDRESS_ENABLE | function, 0) == id)
            return ADDRESS_ENABLE | function;
    return 0;
}

uint32_t PciReadConfigDword(uint32_t address, uint8_t offset)
{
    const Selected selected(address, offset);
    return PortIn32(DATA_PORT);
}

uint32_t PciReadConfigField(uint32_t address, uint8_t offset)
{
    return PciReadConfigDword(address, offset) >> 8 * (offset & BYTE_LANE);
}

void PciWriteConfigDword(uint32_t address, uint8_t offset, uint32_t value)
{
    const Selected selected(address, offset);
    PortOut32(DATA_PORT, value);
}

void PciWriteConfigWord(uint32_t address, uint8_t offset, uint16_t value)
{
    const Selected selected(address, offset & ~BYTE_LANE);
    PortOut16(DATA_PORT + (offset & BYTE_LANE), value);
}

void PciWriteConfigByte(uint32_t address, uint8_t offset, uint8_t value)
{
    const Selected selected(address, offset & ~BYTE_LANE);
    PortOut8(DATA_PORT + (offset & BYTE_LANE), value);
}

HwResources DrvBuildPciResources(uint32_t address)
{
    constexpr uint32_t BAR_FLAGS = 7;
    constexpr uint32_t MEMORY_BYTES = 0x1000;
    address &= ~ADDRESS_FUNCTION.Mask();
    const auto line = static_cast<uint8_t>(PciReadConfigField(address, PCI_INTERRUPT_LINE));
    return {
        .memory = {{{PciReadConfigDword(address, PCI_SECOND_BAR), MEMORY_BYTES}}},
        .portBase = {static_cast<uint16_t>(PciReadConfigDword(address, PCI_FIRST_BAR) & ~BAR_FLAGS)},
        .interrupt = {{{.vector = line, .level = line, .latched = true, .affinity = 1}}},
        .memoryCount = 1,
        .portCount = 1,
        .interruptCount = 1,
    };
}
