// The Vandry: a PCI modem chip with the Wendrick line side, and rings of 32-bit slots.
#pragma once

#include "sim/devices/converter.h"
#include "sim/devices/register_file.h"
#include "sim/kernel/device.h"

namespace sim {

class Vandry : public PciDevice {
public:
    explicit Vandry(Jack& socket);

    void OnPower(DEVICE_POWER_STATE state) override;
    bool DmaRunning();

private:
    uint32_t Read(uint32_t offset, int width);
    void Write(uint32_t offset, int width, uint32_t value);
    void Step(Samples rx, Samples tx);
    void UpdateInterrupt();

    Jack& jack;
    RegisterFile registers;
    bool powered = true;
    Converter converter;
};

} // namespace sim
