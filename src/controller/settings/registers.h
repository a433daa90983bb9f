// The S-registers and the extended registers: their defaults, ranges and current values.
#pragma once

#include "base/registers.h"
#include "base/settings.h"

#include <array>

constexpr int S_REGISTER_COUNT = 63;
constexpr int EXT_REGISTER_COUNT = Raw(LAST_EXTENDED_REG) - Raw(FIRST_EXTENDED_REG) + 1;
constexpr int COUNTRY_REGISTER_COUNT = Raw(LAST_EXTENDED_REG) - Raw(FIRST_COUNTRY_REG) + 1;

struct RegisterDescriptor {
    uint8_t number;
    uint8_t defaultValue;
    uint8_t maximum;
    uint8_t minimum;

    /// Bit-mapped and read-only registers have no range, and the S command does not write them.
    constexpr bool HasRange() const { return maximum >= minimum; }
};

using RegisterDescriptors = std::array<RegisterDescriptor, S_REGISTER_COUNT>;
/// The values of the S-registers in the order of their descriptors.
using RegisterValues = std::array<uint8_t, S_REGISTER_COUNT>;
using ExtRegisterValues = std::array<uint32_t, EXT_REGISTER_COUNT>;

struct RegisterFile {
    RegisterDescriptors descriptors;
    RegisterValues values;
    ExtRegisterValues extRegisterDefault;
    ExtRegisterValues extRegister;

    bool v92BarredByHardware;
    bool v92ChangedByHost;
    bool v92DisabledByHost;
};

RegisterFile& CtlRegisters();

constexpr bool IsExtended(Reg number)
{
    return number >= FIRST_EXTENDED_REG && number <= LAST_EXTENDED_REG;
}

constexpr int ExtIndex(Reg number)
{
    return Raw(number) - Raw(FIRST_EXTENDED_REG);
}

/// The descriptor of an S-register in force; null if there is no such register.
RegisterDescriptor* CtlFindDescriptor(Reg number);

/// A register of either kind; 0 if there is none.
uint32_t CtlGetRegister(Reg number);
/// The same for the times, levels and frequencies, which are signed.
inline int32_t CtlGetSigned(Reg number)
{
    return static_cast<int32_t>(CtlGetRegister(number));
}
/// Writes a register of either kind. S60 and the low byte of register 505 follow each other.
void CtlSetRegister(Reg number, uint32_t value);
void CtlSetSRegBits(Reg number, uint32_t value, BitField bits);
/// An S-register of another set of values, such as a stored profile.
uint8_t CtlGetSRegFrom(Reg number, const RegisterValues& values);

/// These three set a default and the current value with it; false if there is no such register.
bool CtlSetSRegDefault(Reg number, uint8_t value);
bool CtlSetRegisterDefault(Reg number, uint32_t value);
bool CtlSetSRegRange(const RegisterDescriptor& descriptor);

/// Restores the built-in descriptors and defaults, undoing a country. The current values stay.
void CtlInitRegisterTables();
void CtlLoadFactoryDefaults();
/// Makes a stored set of values the current one.
void CtlLoadRegisterValues(const RegisterValues& values);

/// The host's switch for V.92, which outlasts a reset to the factory defaults.
void CtlEnableV92(bool enable);
