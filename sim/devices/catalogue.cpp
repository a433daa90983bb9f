#include "sim/devices/catalogue.h"

#include "sim/devices/ac97/controllers.h"
#include "sim/devices/codecs/gpio_codec.h"
#include "sim/devices/codecs/pellask.h"
#include "sim/devices/corvane.h"
#include "sim/devices/halvet.h"
#include "sim/devices/hd_audio.h"
#include "sim/devices/tolmere.h"
#include "sim/devices/usb_modem.h"
#include "sim/devices/vandry.h"

namespace sim {
namespace {

template <typename Model, typename... Details>
auto Make(Details... details)
{
    return [=](Jack& jack) { return std::make_unique<Model>(jack, details...); };
}

struct Ac97Kind {
    const char* name;
    uint32_t codecType;
    std::unique_ptr<Device> (*make)(Ac97Controller::Board);
    uint16_t vendor;
    /// On the boards with the Si3038, the Jarnell and the Pellask.
    std::array<uint16_t, 3> device;
    bool oneCodecOnly = false;
};

constexpr Ac97Kind AC97_CONTROLLERS[] = {
    {"intel", 16, MakeIch, 0x8086, {0x24C6, 0x2416, 0x2446}},
    {"amd", 47, MakeIch, 0x1022, {0x746E, 0x746E, 0x746E}},
    {"nvidia", 45, MakeIch, 0x10DE, {0x00D9, 0x01C1, 0x0039}},
    {"sis", 18, MakeIch, 0x1039, {0x7013, 0x7013, 0x7013}},
    {"realtek", 46, MakeRealtek, 0x10EC, {0x8197, 0x8197, 0x8197}, true},
    {"via", 15, MakeVia, 0x1106, {0x3068, 0x3068, 0x3068}},
    {"ati", 48, MakeAti, 0x1002, {0x434D, 0x4378, 0x438E}},
    {"ali", 20, MakeAli5451, 0x10B9, {0x5451, 0x5453, 0x5450}},
    {"ali1535", 24, MakeAli1535, 0x10B9, {0x5457, 0x5457, 0x5457}},
};

/// The Si3038 has its link to itself; the others sit behind an audio codec where the controller allows.
void AddBoards(std::vector<HardwareKind>& catalogue, const Ac97Kind& controller)
{
    const auto add = [&](const char* codecName, size_t board, auto makeCodec) {
        const auto position =
            board == 0 || controller.oneCodecOnly ? Ac97Controller::PRIMARY : Ac97Controller::SECONDARY;
        catalogue.push_back(
            {controller.name + std::string("-") + codecName, controller.codecType, [=](Jack& jack) {
                 return controller.make({controller.vendor, controller.device[board], makeCodec(jack), position});
             }});
    };
    add("si3038", 0, Make<GpioCodec>(GpioCodec::Kind::SI3038));
    add("jarnell", 1, Make<GpioCodec>(GpioCodec::Kind::JARNELL));
    add("pellask", 2, Make<Pellask>(Pellask::Link::AC97));
}

std::vector<HardwareKind> ListHardware()
{
    using enum Tolmere::LineSide;
    std::vector<HardwareKind> catalogue = {
        {"corvane", 52, Make<Corvane>()},
        {"halvet", 51, Make<Halvet>()},
        {"vandry", 43, Make<Vandry>()},
        {"tolmere", 43, Make<Tolmere>(Tolmere::Board{0x048F, 2, TOLMERE}), true},
        {"grenmoor", 43, Make<Tolmere>(Tolmere::Board{0x048C, 2, GRENMOOR}), true},
        {"si3034", 43, Make<Tolmere>(Tolmere::Board{0x048C, 2, SI3034}), true},
        {"tolwick", 43, Make<Tolmere>(Tolmere::Board{0x048E, 3, TOLMERE}), true},
        {"grenlet", 43, Make<Tolmere>(Tolmere::Board{0x048C, 3, GRENMOOR, Tolmere::LATE_DSP}), true},
        {"hda-jarnell", 50, Make<HdAudioModem>(HdAudioModem::JARNELL)},
        {"hda-falburn", 50, Make<HdAudioModem>(HdAudioModem::FALBURN)},
        {"hda-pellask1", 50, Make<HdAudioModem>(HdAudioModem::PELLASK_1)},
        {"hda-pellask2", 50, Make<HdAudioModem>(HdAudioModem::PELLASK_2)},
        {"usb-brisell", 49, Make<UsbModem>(UsbModem::Chip::BRISELL)},
        {"usb-plain", 49, Make<UsbModem>(UsbModem::Chip::PLAIN)},
    };
    for (const Ac97Kind& controller : AC97_CONTROLLERS)
        AddBoards(catalogue, controller);
    return catalogue;
}

} // namespace

const std::vector<HardwareKind>& HardwareCatalogue()
{
    static const std::vector<HardwareKind> catalogue = ListHardware();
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
