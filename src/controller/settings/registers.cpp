// Access to the registers, and their return to the defaults.
#include "controller/settings/registers.h"

#include "controller/settings/country.h"
#include "controller/settings/fields.h"
#include "controller/settings/profile.h"
#include "controller/settings/register_defaults.h"

namespace {

constexpr int8_t NO_INDEX = -1;
constexpr BitField LOW_BYTE{0, 8};

/// The place of each register number among the descriptors. A country changes ranges, never the order.
constexpr auto INDEX_BY_NUMBER = [] {
    std::array<int8_t, BUILT_IN_DESCRIPTORS.back().number + 1> indices{};
    indices.fill(NO_INDEX);
    for (int8_t index = 0; index < S_REGISTER_COUNT; ++index)
        indices[BUILT_IN_DESCRIPTORS[index].number] = index;
    return indices;
}();

int IndexOf(Reg number)
{
    return Raw(number) >= 0 && Raw(number) < Count(INDEX_BY_NUMBER) ? INDEX_BY_NUMBER[Raw(number)] : NO_INDEX;
}

void MirrorSymbolRates(ExtRegisterValues& registers, uint8_t lowByte)
{
    uint32_t& symbolRates = registers[ExtIndex(Reg::SYMBOL_RATES)];
    symbolRates = LOW_BYTE.With(symbolRates, lowByte);
}

void ApplyHardwareBar(ExtRegisterValues& registers)
{
    if (!CtlRegisters().v92BarredByHardware)
        return;
    registers[ExtIndex(Reg::FEATURE_OPTIONS)] |=
        setting::PCM_UPSTREAM_BARRED.bits.Mask() | setting::V92_BARRED.bits.Mask() | setting::HOLD_BARRED.bits.Mask();
    registers[ExtIndex(Reg::V92_START_OPTIONS)] |= V92_FEATURES_WITHHELD;
}

void WithholdV92(bool withheld)
{
    const uint32_t options = CtlGetExtRegister(Reg::V92_START_OPTIONS) & ~V92_FEATURES_WITHHELD;
    CtlSetRegister(Reg::V92_START_OPTIONS, withheld ? options | V92_FEATURES_WITHHELD : options);
    setting::V92_BARRED.Set(withheld);
}

/// The host cannot switch on what the country bars.
void ApplyHostChoice()
{
    const RegisterFile& file = CtlRegisters();
    const bool barred = setting::V92_BARRED.bits.Of(file.extRegisterDefault[ExtIndex(Reg::FEATURE_OPTIONS)]);
    if (file.v92ChangedByHost && (file.v92DisabledByHost || !barred))
        WithholdV92(file.v92DisabledByHost);
}

} // namespace

RegisterDescriptor* CtlFindDescriptor(Reg number)
{
    const int index = IndexOf(number);
    return index == NO_INDEX ? nullptr : &CtlRegisters().descriptors[index];
}

uint8_t CtlGetSRegFrom(Reg number, const RegisterValues& values)
{
    const int index = IndexOf(number);
    return index == NO_INDEX ? 0 : values[index];
}

uint8_t CtlGetSReg(Reg number)
{
    return CtlGetSRegFrom(number, CtlRegisters().values);
}

uint32_t CtlGetExtRegister(Reg number)
{
    return CtlRegisters().extRegister[ExtIndex(number)];
}

uint32_t CtlGetLineOptions()
{
    return CtlGetExtRegister(Reg::LINE_OPTIONS);
}

uint32_t CtlGetRegister(Reg number)
{
    return IsExtended(number) ? CtlGetExtRegister(number) : CtlGetSReg(number);
}

void CtlSetRegister(Reg number, uint32_t value)
{
    RegisterFile& file = CtlRegisters();
    const auto byte = static_cast<uint8_t>(value);
    if (IsExtended(number))
        file.extRegister[ExtIndex(number)] = value;
    else if (const int index = IndexOf(number); index != NO_INDEX)
        file.values[index] = byte;

    if (number == Reg::SYMBOL_RATES)
        file.values[IndexOf(Reg::SYMBOL_RATES_LOW)] = byte;
    else if (number == Reg::SYMBOL_RATES_LOW)
        MirrorSymbolRates(file.extRegister, byte);
}

void CtlSetSRegBits(Reg number, uint32_t value, BitField bits)
{
    CtlSetRegister(number, bits.With(CtlGetRegister(number), value));
}

bool CtlSetSRegDefault(Reg number, uint8_t value)
{
    const int index = IndexOf(number);
    if (index == NO_INDEX)
        return false;

    RegisterFile& file = CtlRegisters();
    file.descriptors[index].defaultValue = value;
    CtlSetRegister(number, value);
    if (number == Reg::SYMBOL_RATES_LOW)
        MirrorSymbolRates(file.extRegisterDefault, value);

    if (StoredProfileRecord* profile = CtlValidProfile()) {
        for (RegisterValues& stored : profile->profiles)
            stored[index] = value;
        CtlSealProfile();
    }
    return true;
}

bool CtlSetRegisterDefault(Reg number, uint32_t value)
{
    if (!IsExtended(number))
        return CtlSetSRegDefault(number, static_cast<uint8_t>(value));

    CtlRegisters().extRegisterDefault[ExtIndex(number)] = value;
    CtlSetRegister(number, value);
    if (number == Reg::SYMBOL_RATES)
        CtlSetSRegDefault(Reg::SYMBOL_RATES_LOW, static_cast<uint8_t>(value));
    else if (number == Reg::HARDWARE_CONFIGURATION)
        CtlApplyCountrySettings();
    return true;
}

bool CtlSetSRegRange(const RegisterDescriptor& descriptor)
{
    const auto number = static_cast<Reg>(descriptor.number);
    RegisterDescriptor* current = CtlFindDescriptor(number);
    if (!current)
        return false;
    *current = descriptor;
    CtlSetRegister(number, descriptor.defaultValue);
    return true;
}

void CtlInitRegisterTables()
{
    RegisterFile& file = CtlRegisters();
    file.descriptors = BUILT_IN_DESCRIPTORS;
    file.extRegisterDefault = BUILT_IN_EXT_REGISTERS;
    ApplyHardwareBar(file.extRegisterDefault);
}

void CtlLoadRegisterValues(const RegisterValues& values)
{
    RegisterFile& file = CtlRegisters();
    file.values = values;
    MirrorSymbolRates(file.extRegister, CtlGetSReg(Reg::SYMBOL_RATES_LOW));
    ApplyHardwareBar(file.extRegister);
}

void CtlLoadFactoryDefaults()
{
    RegisterFile& file = CtlRegisters();
    RegisterValues defaults;
    for (int index = 0; index < S_REGISTER_COUNT; ++index)
        defaults[index] = file.descriptors[index].defaultValue;

    file.extRegister = file.extRegisterDefault;
    CtlLoadRegisterValues(defaults);
    if (setting::V92_BARRED.IsOn())
        WithholdV92(true);
    ApplyHostChoice();
    CtlApplyCountrySettings();
}

void CtlEnableV92(bool enable)
{
    RegisterFile& file = CtlRegisters();
    file.v92ChangedByHost = true;
    file.v92DisabledByHost = !enable;
    ApplyHostChoice();
}
