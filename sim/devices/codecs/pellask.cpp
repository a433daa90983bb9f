#include "sim/devices/codecs/pellask.h"

namespace sim {
namespace {

enum : uint32_t {
    PAGE = 0x24,
    FIRST_REGISTER = 0x3A,
    MODEM_ID = 0x3C,
    WAKE_MASK = 0x52,
    GPIO = 0x54,
    HOOK = 0x60,
    FIRST_PAGED = 0x60,
    LAST_PAGED = 0x6C,
    VENDOR_1 = 0x7C,
    VENDOR_2 = 0x7E,
};

constexpr uint16_t LINE_1 = 1, HOOK_CLOSED = 1, HOOK_PIN = 0x100, RING_PIN = 4;
constexpr int CHIP_KIND = 131;

using Role = LineSideModel::Role;
const std::map<uint32_t, Role> LINE_SIDE_REGISTERS = {
    {0x62, Role::STATUS}, {0x64, Role::ACCESS},        {0x66, Role::RESULT},       {0x68, Role::TRIM},
    {0x6E, Role::GAUGE},  {0x76, Role::PULSE_CONTROL}, {0x78, Role::PULSE_TIMING},
};

} // namespace

Pellask::Pellask(Jack& socket, Link linkKind)
    : Codec(socket, CHIP_KIND), lineSide(socket), link(linkKind), registers("Pellask", {{PAGE, 2}})
{
    for (uint32_t index = FIRST_REGISTER; index <= VENDOR_2; index += 2)
        registers.Add(index, 2);
}

void Pellask::Reset()
{
    registers.Clear();
    lineSide.Sleep();
    lineSide.SetHook(false);
}

// The other pages hold analogue settings, which change nothing here.
bool Pellask::OnOtherPage(uint32_t index)
{
    return registers[PAGE] != 0 && index >= FIRST_PAGED && index <= LAST_PAGED;
}

uint16_t Pellask::Read(uint32_t index)
{
    const uint32_t stored = registers.At(index, 2);
    if (OnOtherPage(index))
        return 0;
    if (const auto role = LINE_SIDE_REGISTERS.find(index); role != LINE_SIDE_REGISTERS.end())
        return lineSide.Read(role->second);
    switch (index) {
    case MODEM_ID: return LINE_1;
    case GPIO: return Pins();
    case VENDOR_1: return 0x514E;
    case VENDOR_2: return 0x5201;
    default: return uint16_t(stored);
    }
}

void Pellask::Write(uint32_t index, uint16_t value)
{
    if (OnOtherPage(index))
        return;
    registers.At(index, 2) = value;
    if (const auto role = LINE_SIDE_REGISTERS.find(index); role != LINE_SIDE_REGISTERS.end())
        lineSide.Write(role->second, value);
    else if (index == HOOK && link == Link::AC97)
        lineSide.SetHook(value & HOOK_CLOSED);
}

uint16_t Pellask::Pins()
{
    return jack.Ringing() ? RING_PIN : 0;
}

void Pellask::DrivePins(uint16_t value)
{
    if (link == Link::HD_AUDIO)
        lineSide.SetHook(value & HOOK_PIN);
}

bool Pellask::Alerting()
{
    return Pins() & registers[WAKE_MASK];
}

} // namespace sim
