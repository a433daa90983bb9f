// The Corvane: a PCIe modem chip with 16-bit registers in mapped memory.
#pragma once

#include "sim/devices/converter.h"
#include "sim/devices/line_side.h"
#include "sim/devices/linear_dma.h"

namespace sim {

class Corvane : public PciDevice {
public:
    explicit Corvane(Jack& jack);

    void OnPower(DEVICE_POWER_STATE state) override;

    LineSideModel lineSide;

private:
    uint16_t& Register(uint32_t offset, int width = 2);
    uint32_t Read(uint32_t offset, int width);
    void Write(uint32_t offset, int width, uint32_t value);
    void StartDma();
    void Step(Samples rx, Samples tx);
    void UpdateInterrupt();

    std::array<uint16_t, 65> registers{};
    LinearDma dma;
    bool blockDone = false;
    Converter converter;
};

} // namespace sim
