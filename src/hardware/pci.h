// PCI configuration space through mechanism #1, without the bus driver.
#pragma once

#include "hardware/context.h"
#include "kernel/processor.h"

/// The first configuration dword.
constexpr uint32_t PciId(uint16_t vendor, uint16_t device)
{
    return uint32_t{device} << 16 | vendor;
}

constexpr uint8_t PCI_FIRST_BAR = 0x10;
constexpr uint8_t PCI_SECOND_BAR = 0x14;
constexpr uint8_t PCI_INTERRUPT_LINE = 0x3C;

/// Keeps every other access to configuration space out of a scope: an interrupt's, and any other processor's. It nests.
class PciConfigurationHeld {
public:
    PciConfigurationHeld();
    PciConfigurationHeld(const PciConfigurationHeld&) = delete;

private:
    InterruptsDisabled disabled;
    InterruptLock::Guard guard;
};

/// The configuration address of the first function with this id, or 0.
uint32_t PciFindDevice(uint32_t id);

uint32_t PciReadConfigDword(uint32_t address, uint8_t offset);
/// The dword that holds the offset, shifted so that the offset's byte is the lowest.
uint32_t PciReadConfigField(uint32_t address, uint8_t offset);

void PciWriteConfigDword(uint32_t address, uint8_t offset, uint32_t value);
void PciWriteConfigWord(uint32_t address, uint8_t offset, uint16_t value);
void PciWriteConfigByte(uint32_t address, uint8_t offset, uint8_t value);

/// The resources of function 0 of the addressed device, as its configuration space shows them.
HwResources DrvBuildPciResources(uint32_t address);
