#include "sim/devices/catalogue.h"

#include "sim/devices/corvane.h"
#include "sim/devices/halvet.h"

namespace sim {
namespace {

template <typename Model>
std::unique_ptr<Device> Make(Jack& jack)
{
    return std::make_unique<Model>(jack);
}

} // namespace

const std::vector<HardwareKind>& HardwareCatalogue()
{
    static const std::vector<HardwareKind> catalogue = {
        {"corvane", 52, Make<Corvane>},
        {"halvet", 51, Make<Halvet>},
    };
    return catalogue;
}

const HardwareKind& FindHardware(std::string_view name)
{
    const auto kind = std::ranges::find(HardwareCatalogue(), name, &HardwareKind::name);
    if (kind == HardwareCatalogue().end())
        throw std::invalid_argument("there is no hardware called " + std::string(name));
    return *kind;
}

} // namespace sim
