// Selecting, reading and writing registers: S, the full stop, =, ? and %R.
#include "controller/commands/handlers.h"
#include "controller/dte/command_line.h"
#include "controller/settings/country.h"

#include <utility>

namespace {

/// A caller-ID time that is not off is at least this long.
constexpr uint32_t MIN_CALLER_ID_TIME = 5;

Reg ParseRegister(CommandLine& line)
{
    return static_cast<Reg>(std::min<uint32_t>(AtParseNumber(line), INT32_MAX));
}

bool Selectable(Reg number)
{
    if (IsExtended(number))
        return CtlCommands().debugLevel != 0;
    // Only +ETBM sets the hang-up wait.
    return number == Reg::COUNTRY_CODE || (number != Reg::HANG_UP_WAIT && CtlFindDescriptor(number));
}

bool HaveSelection(const CommandState& commands)
{
    return commands.selectedRegister != NO_REGISTER && commands.selectedBit != INVALID_BIT;
}

bool WriteSRegister(Reg number, uint32_t value, bool wholeRegister)
{
    const RegisterDescriptor& descriptor = *CtlFindDescriptor(number);
    if (number == Reg::CALLER_ID_TIME && value != 0)
        value = std::max(value, MIN_CALLER_ID_TIME);

    if (CtlCommands().debugLevel == 0) {
        if (!descriptor.HasRange())
            return false;
        const uint32_t allowed = std::clamp<uint32_t>(value, descriptor.minimum, descriptor.maximum);
        if (value != allowed && value != descriptor.defaultValue) {
            if (!wholeRegister)
                return false;
            value = allowed;
        }
    }
    CtlSetRegister(number, value);
    return true;
}

} // namespace

bool AtSelectRegister(CommandLine& line)
{
    const Reg number = ParseRegister(line);
    CtlCommands().selectedRegister = Selectable(number) ? number : NO_REGISTER;
    CtlCommands().selectedBit = WHOLE_REGISTER;
    return true;
}

bool AtSelectBit(CommandLine& line)
{
    CommandState& commands = CtlCommands();
    const Reg number = commands.selectedRegister;
    const uint32_t width = IsExtended(number) ? 32 : CtlFindDescriptor(number) ? 8 : 0;
    const uint32_t bit = AtParseNumber(line);
    commands.selectedBit = bit < width ? static_cast<int>(bit) : INVALID_BIT;
    return bit < width;
}

bool AtWriteRegister(CommandLine& line)
{
    const CommandState& commands = CtlCommands();
    const Reg number = commands.selectedRegister;
    if (!HaveSelection(commands))
        return false;
    if (number == Reg::COUNTRY_CODE)
        return std::exchange(CtlCountry().registerWritable, false) &&
               CtlSelectCountryByCode(AtParseNumber(line, HEXADECIMAL));

    const bool wholeRegister = commands.selectedBit == WHOLE_REGISTER;
    uint32_t value = AtParseNumberAuto(line);
    if (!wholeRegister) {
        if (value > 1)
            return false;
        value = BitField{commands.selectedBit, 1}.With(CtlGetRegister(number), value);
    }
    if (!IsExtended(number))
        return WriteSRegister(number, value, wholeRegister);

    CtlSetRegister(number, value);
    if (number >= Reg::HARDWARE_CONFIGURATION)
        CtlApplyCountrySettings();
    return true;
}

bool AtReadRegister(CommandLine&)
{
    const CommandState& commands = CtlCommands();
    const Reg number = commands.selectedRegister;
    if (!HaveSelection(commands))
        return false;
    if (number == Reg::COUNTRY_CODE)
        return AtReply("\r\n%2H\r\n", CtlGetCountryRegisterCode());

    const uint32_t value = CtlGetRegister(number);
    if (commands.selectedBit != WHOLE_REGISTER)
        return AtReply("\r\n%b\r\n", BitField{commands.selectedBit, 1}.Of(value));
    return IsExtended(number) ? AtReply("\r\n%10l(%10x)\r\n", value, value) : AtReply("\r\n%b\r\n", value);
}

bool AtRegisterDefaults(CommandLine& line)
{
    const Reg number = ParseRegister(line);
    if (IsExtended(number))
        return AtReply("\r\n%L\r\n", CtlRegisters().extRegisterDefault[ExtIndex(number)]);

    const RegisterDescriptor* descriptor = CtlFindDescriptor(number);
    return descriptor && AtReply(descriptor->HasRange() ? "\r\n%D,%D,%D\r\n" : "\r\n%D\r\n", descriptor->defaultValue,
                                 descriptor->minimum, descriptor->maximum);
}
