// The registers that AC'97 gives every modem codec, and the two of the audio codec that the modem touches.
#pragma once

#include "base/types.h"

namespace Ac97 {

enum : uint16_t {
    PHONE_VOLUME = 0x0C,
    PAGE = 0x24,
    POWER_DOWN = 0x26,
    MODEM_ID = 0x3C,
    MODEM_POWER = 0x3E,
    LINE_RATE = 0x40,
    LINE_LEVEL = 0x46,
    GPIO_DIRECTION = 0x4C,
    GPIO_POLARITY = 0x4E,
    GPIO_STICKY = 0x50,
    GPIO_WAKE = 0x52,
    GPIO_STATUS = 0x54,
    MODEM_MISC = 0x56,
    VENDOR_ID_1 = 0x7C,
    VENDOR_ID_2 = 0x7E,
    REGISTER_LIMIT = 0x80,
};

constexpr uint16_t MUTE = Bit(15);
/// In POWER_DOWN and in MODEM_MISC.
constexpr uint16_t LINK_OFF = Bit(12);
constexpr uint16_t LOOPBACK = 0x0007;
/// In MODEM_ID.
constexpr uint16_t HAS_LINE_1 = Bit(0);
/// In MODEM_POWER.
constexpr uint16_t ALL_READY = 0x000F, ALL_OFF = 0x0F00, ANALOGUE_OFF = 0x0E00, CONVERTERS_OFF = 0x0C00;
/// The GPIO pins.
constexpr uint16_t PIN_OFF_HOOK = Bit(0), PIN_RING = Bit(1), PIN_CALLER_ID = Bit(2), PIN_LINE_SENSE = Bit(5);
constexpr uint16_t WAKE_POLARITY = 0xFFEA;

constexpr uint16_t VENDOR_NORVA = 0x514E, VENDOR_SILABS = 0x5349;

constexpr bool IsRegister(uint32_t number)
{
    return number < REGISTER_LIMIT && number % 2 == 0;
}

} // namespace Ac97
