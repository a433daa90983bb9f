// Every kind of modem hardware that can be put into the simulated PC.
#pragma once

#include "sim/kernel/device.h"
#include "sim/line/jack.h"

namespace sim {

struct HardwareKind {
    std::string name;
    /// What the installation writes as "CodecType".
    uint32_t codecType;
    std::function<std::unique_ptr<Device>(Jack&)> make;
    /// Its chip's DSP runs only on images that the driver may not have.
    bool needsFirmware = false;
};

const std::vector<HardwareKind>& HardwareCatalogue();

/// Throws std::invalid_argument if there is none of that name.
const HardwareKind& FindHardware(std::string_view name);

} // namespace sim
