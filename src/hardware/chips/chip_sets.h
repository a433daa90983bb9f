// The chip sets that the AC'97 and HD Audio back-ends bind, and what all chip sets share.
#pragma once

#include "hardware/register_bank.h"

/// Each stores its operations and its `chipKind`.
void PellaskInstallOps(HwContext& hw);
void JarnellInstallOps(HwContext& hw);
void Si3038InstallOps(HwContext& hw);

/// The Si3038's HwOps::chipPower on controllers that cannot read the GPIO pins back while powering down.
bool Si3038PowerDirect(HwContext& hw, PowerLevel level);
bool JarnellConfigureCountry(HwContext& hw, uint32_t country);

/// The countries that chip sets treat specially, by their T.35 codes.
namespace T35 {
constexpr uint32_t AUSTRALIA = 9;
constexpr uint32_t BRAZIL = 22;
constexpr uint32_t BELARUS = 30;
constexpr uint32_t NEW_ZEALAND = 126;
constexpr uint32_t SOUTH_AFRICA = 159;
constexpr uint32_t UKRAINE = 178;
constexpr uint32_t UNITED_STATES = 181;
} // namespace T35

/// The country's line termination, as Reg::HARDWARE_CONFIGURATION gives it.
namespace DaaMode {
constexpr uint32_t COMPLEX_IMPEDANCE = Bit(0);
constexpr uint32_t LOW_VOLTAGE_WHILE_PULSING = Bit(1);
constexpr uint32_t SLOW_ON_HOOK = Bit(2);
constexpr BitField DC_TERMINATION{3, 2};
constexpr uint32_t HIGH_RING_THRESHOLD = Bit(5);
constexpr BitField CURRENT_LIMIT{6, 2};
constexpr BitField LINE_VOLTAGE{8, 2};
constexpr uint32_t RINGER_IMPEDANCE = Bit(10);
constexpr uint32_t SLOW_ON_HOOK_WHILE_PULSING = Bit(11);

/// Values of DC_TERMINATION.
constexpr uint32_t DC_LOW_VOLTAGE = 1, DC_STANDARD = 2, DC_CURRENT_LIMITED = 3;

constexpr bool LimitsCurrent(uint32_t mode)
{
    return (mode & CURRENT_LIMIT.Mask()) == CURRENT_LIMIT.Mask();
}

/// The line sides take this field in Gray code.
constexpr uint32_t LineVoltageCode(uint32_t mode)
{
    return LINE_VOLTAGE.Of(mode) ^ LINE_VOLTAGE.Of(mode) >> 1;
}

/// The termination register of the Wendrick and the Si3034.
constexpr uint8_t TerminationByte(uint32_t mode)
{
    return (mode & COMPLEX_IMPEDANCE ? Bit(5) : 0) | (mode & SLOW_ON_HOOK ? Bit(6) : 0) | DC_TERMINATION.Of(mode) << 2 |
           (mode & RINGER_IMPEDANCE ? Bit(1) : 0);
}
} // namespace DaaMode

namespace CodecFlag {
constexpr uint32_t IGNORE_OVERCURRENT = Bit(27);
}

/// What a line side's four-bit current gauge reads, in mA.
inline constexpr uint8_t LOOP_CURRENT_MA[16] = {0, 6, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 140};

/// What a line side reports when the current is beyond its gauge.
constexpr int32_t OFF_SCALE_MA = 200;

/// Levels of HwOps::selectLinePath; any other is low.
constexpr uint32_t MEDIUM_VOLUME = 2, HIGH_VOLUME = 3;

/// The PCI chips flash for half a second in the United States; answers whether that is the country.
inline bool ShortenAmericanFlash(HwContext& hw, uint32_t country)
{
    constexpr uint32_t HALF_SECOND = 50;
    if (country == T35::UNITED_STATES)
        DrvPost(hw, Message::SET_REGISTER, Reg::FLASH_TIME, HALF_SECOND);
    return country == T35::UNITED_STATES;
}

/// Questions that a chip set answers by writing the code into word 1, to say that it is there.
constexpr Status PULSE_ENGINE_QUERY{1001};
constexpr Status VANDRY_QUERY{1005};
