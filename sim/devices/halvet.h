// The Halvet: a PCI modem chip behind I/O ports, with an index port for its codec's registers.
#pragma once

#include "sim/devices/converter.h"
#include "sim/devices/line_side.h"
#include "sim/devices/linear_dma.h"

namespace sim {

class Halvet : public PciDevice {
public:
    explicit Halvet(Jack& jack);

    void OnPower(DEVICE_POWER_STATE state) override;

    LineSideModel lineSide;

private:
    uint32_t Read(uint32_t offset, int width);
    void Write(uint32_t offset, int width, uint32_t value);
    uint16_t ReadCodec();
    void WriteCodec(uint16_t value);
    void Step(Samples rx, Samples tx);
    void UpdateInterrupt();

    /// By offset, as last written.
    std::array<uint32_t, 0x40> ports{};
    std::map<uint32_t, uint16_t> codec;
    LinearDma dma;
    uint16_t causes = 0;
    Converter converter;
};

} // namespace sim
