#include "sim/devices/codecs/gpio_codec.h"

namespace sim {

struct GpioCodec::Layout {
    uint32_t first, last, stride;
    uint32_t power, rate, sticky, wakeMask, gpio, lineStatus;
    uint16_t hookPin, callerIdPin, ringPin;
};

namespace {

enum : uint32_t { PAGE = 0x24, MODEM_ID = 0x3C, REVISION = 0x5A, DAA = 0x62, VENDOR_1 = 0x7C, VENDOR_2 = 0x7E };
constexpr uint32_t HDA_REVISION = 12;

constexpr uint16_t LINE_1 = 1, DAA_READY = 0x7000, SILICON_C_LINE_SIDE_B = 0x23;
constexpr BitField READY{0, 4}, POWER_DOWN{8, 4};
/// 42 mA.
constexpr uint16_t LOOP_CURRENT = 5 << 2, LOOP_CURRENT_BITS = 0xBC;

int ChipKind(GpioCodec::Kind kind)
{
    return kind == GpioCodec::Kind::SI3038 ? 160 : 154;
}

} // namespace

GpioCodec::GpioCodec(Jack& socket, Kind codecKind)
    : Codec(socket, ChipKind(codecKind)), kind(codecKind), layout([this]() -> const Layout& {
          static constexpr Layout AC97{MODEM_ID, VENDOR_2, 2, 0x3E, 0x40, 0x50, 0x52, 0x54, 0x5E, 1, 4, 2};
          static constexpr Layout HDA{2, 21, 1, 2, 3, 7, 8, 9, 14, 0x100, 0x200, 4};
          return OnHdAudio() ? HDA : AC97;
      }()),
      registers("codec", {})
{
    for (uint32_t index = layout.first; index <= layout.last; index += layout.stride)
        registers.Add(index, 2);
    if (kind == Kind::JARNELL)
        registers.Add(PAGE, 2);
    Reset();
}

void GpioCodec::Reset()
{
    registers.Clear();
    registers[layout.power] = POWER_DOWN.Mask();
    DrivePins(0);
}

uint16_t GpioCodec::ReadIdentity(uint32_t index, uint16_t stored) const
{
    switch (index) {
    case MODEM_ID: return LINE_1;
    case HDA_REVISION:
    case REVISION: return SILICON_C_LINE_SIDE_B;
    case DAA: return stored | DAA_READY;
    case VENDOR_1: return kind == Kind::JARNELL ? 0x514E : 0x5349;
    case VENDOR_2: return kind == Kind::JARNELL ? 0x521A : 0x4C22;
    default: return stored;
    }
}

uint16_t GpioCodec::Read(uint32_t index)
{
    const uint32_t stored = registers.At(index, 2);
    if (index == layout.power)
        return uint16_t(READY.With(stored, ~POWER_DOWN.Of(stored)));
    if (index == layout.gpio)
        return Pins();
    if (index == layout.lineStatus)
        return uint16_t((stored & ~LOOP_CURRENT_BITS) | (jack.OffHook() && !lineDead ? LOOP_CURRENT : 0));
    return ReadIdentity(index, uint16_t(stored));
}

void GpioCodec::Write(uint32_t index, uint16_t value)
{
    registers.At(index, 2) = value;
    if (index == layout.gpio)
        DrivePins(value);
    else if (index == layout.power)
        UpdateLoop();
}

uint16_t GpioCodec::Pins()
{
    const bool ringing = jack.Ringing();
    ringLatched = (ringLatched || ringing) && registers[layout.sticky] & layout.ringPin;
    return outputs | (ringing || ringLatched ? layout.ringPin : 0);
}

void GpioCodec::DrivePins(uint16_t value)
{
    outputs = value & (layout.hookPin | layout.callerIdPin);
    ringLatched &= (value & layout.ringPin) != 0;
    UpdateLoop();
}

void GpioCodec::UpdateLoop()
{
    constexpr uint32_t PINS_POWERED_DOWN = Bit(8);
    jack.SetOffHook(outputs & layout.hookPin && !(registers[layout.power] & PINS_POWERED_DOWN));
}

bool GpioCodec::Converting()
{
    return POWER_DOWN.Of(registers[layout.power]) == 0 && registers[layout.rate] == CODEC_RATE_HZ;
}

bool GpioCodec::Alerting()
{
    return Pins() & registers[layout.wakeMask];
}

void GpioCodec::Gate(Samples rx, Samples tx)
{
    GateByHook(jack, outputs & layout.callerIdPin, rx, tx);
}

} // namespace sim
