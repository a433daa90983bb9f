// The table of countries and the choice of one.
#include "driver/config/countries.h"

#include "controller/settings/register_defaults.h"
#include "driver/config/telephony.h"
#include "hardware/shell_services.h"
#include "kernel/pool.h"
#include "kernel/registry.h"

#include <algorithm>

namespace {

constexpr char COUNTRY_KEY[] = "SOFTWARE\\Norva\\Tarvelink\\Country\\";
constexpr int T35_CODES = 256;

using KeyName = ShortText<sizeof COUNTRY_KEY + 16>;

const RegisterDescriptor* FindRow(const RegisterDescriptor* rows, uint8_t number)
{
    for (; rows && rows->number != END_OF_REGISTER_ROWS; ++rows)
        if (rows->number == number)
            return rows;
    return nullptr;
}

template <typename Field>
bool Override(const char* key, const char* nameFormat, int number, Field& field)
{
    const auto value = CfgReadNumber(key, ShortText<16>(nameFormat, number).Text());
    field = static_cast<Field>(value.value_or(field));
    return value.has_value();
}

/// A country's values that do not come straight from the built-in table.
struct Overrides {
    RegisterDescriptor sRegisters[S_REGISTER_COUNT + 1];
    uint32_t countryRegisterValues[COUNTRY_REGISTER_COUNT];
};

/// A table that was built, as one block. It begins with the rows.
struct BuiltTable {
    CountryRecord rows[T35_CODES + 1];
    Overrides* overrides[T35_CODES];
};

void OverrideRegisters(const char* key, CountryRecord& country, Overrides& room)
{
    RegisterDescriptor* next = room.sRegisters;
    for (const RegisterDescriptor& standard : BUILT_IN_DESCRIPTORS) {
        const RegisterDescriptor* builtIn = FindRow(country.sRegisters, standard.number);
        *next = builtIn ? *builtIn : standard;
        bool changed = builtIn != nullptr;
        changed |= Override(key, "S%d_min", next->number, next->minimum);
        changed |= Override(key, "S%d_max", next->number, next->maximum);
        changed |= Override(key, "S%d", next->number, next->defaultValue);
        next += changed;
    }
    next->number = END_OF_REGISTER_ROWS;
    country.sRegisters = next != room.sRegisters ? room.sRegisters : nullptr;
}

void OverrideCallProgress(const char* key, CountryRecord& country, Overrides& room)
{
    const uint32_t* builtIn = country.countryRegisterValues;
    std::copy_n(builtIn ? builtIn : &BUILT_IN_EXT_REGISTERS[ExtIndex(FIRST_COUNTRY_REG)], COUNTRY_REGISTER_COUNT,
                room.countryRegisterValues);
    for (int i = 0; i < COUNTRY_REGISTER_COUNT; ++i)
        if (Override(key, "S%d", Raw(FIRST_COUNTRY_REG) + i, room.countryRegisterValues[i]))
            country.countryRegisterValues = room.countryRegisterValues;
}

std::optional<CountryRecord> BuildRow(int code, Overrides*& overrides)
{
    if (CfgOpenKey(KeyName("%sDisabled\\%02X", COUNTRY_KEY, code).Text()))
        return std::nullopt;
    const CountryRecord* builtIn = CtlFindCountry(CtlBuiltInCountries(), code);
    CountryRecord country = builtIn ? *builtIn : CountryRecord{.code = code};
    if (const KeyName key("%s%02X", COUNTRY_KEY, code); CfgOpenKey(key.Text())) {
        // Without its changes the country would be the wrong one.
        if (!(overrides = PoolAllocate<Overrides>()))
            return std::nullopt;
        OverrideRegisters(key.Text(), country, *overrides);
        OverrideCallProgress(key.Text(), country, *overrides);
    }
    return builtIn || country.sRegisters || country.countryRegisterValues ? std::optional(country) : std::nullopt;
}

/// Falls back to the United States, and answers false, if the core refuses.
bool Select(HwContext& hw, int32_t country)
{
    if (DrvPost(hw, Message::SELECT_COUNTRY, country))
        return true;
    DrvPost(hw, Message::SELECT_COUNTRY, COUNTRY_UNITED_STATES);
    return false;
}

bool SelectStoredCountry(HwContext& hw, uint32_t country)
{
    if (Select(hw, country))
        return true;
    CfgWriteNumber(hw.driverKey, "CountryID", COUNTRY_UNITED_STATES);
    return false;
}

bool SelectSetupCountry(HwContext& hw)
{
    auto country = CfgQueryNumber(PRODUCT_KEY, "CountryID");
    if (country.answered && !country.value)
        country = CfgQueryNumber(hw.driverKey, "MSCurrentCountry");
    return !country.value || Select(hw, *country.value);
}

// The user hears of a location that cannot be served only once. When the location or the record of the last one
// could not be read, the core keeps the country it has and nothing is recorded.
bool SelectLocationCountry(HwContext& hw)
{
    const auto found = CfgLocationCountry();
    const auto mirror = CfgQueryNumber(hw.driverKey, "TAPICountryIDMirror");
    if (!found.answered || !mirror.answered)
        return true;
    const uint32_t location = found.value;
    const bool moved = location != mirror.value.value_or(0);
    CfgWriteNumber(hw.driverKey, "TAPICountryIDMirror", location);
    if (location == 0)
        return true;
    const int32_t country = CfgTapiCountryToT35(location);
    if (country == NO_T35_CODE && moved)
        return false;
    return Select(hw, country) || !moved;
}

} // namespace

const CountryRecord* CfgBuildCountryTable()
{
    BuiltTable* table = CfgOpenKey(COUNTRY_KEY) ? PoolAllocate<BuiltTable>() : nullptr;
    if (!table)
        return CtlBuiltInCountries();
    CountryRecord* next = table->rows;
    for (int code = 0; code < T35_CODES; ++code)
        if (const auto row = BuildRow(code, table->overrides[code]))
            *next++ = *row;
    next->code = END_OF_COUNTRIES;
    if (next != table->rows)
        return table->rows;
    CfgFreeCountryTable(table->rows);
    return nullptr;
}

void CfgFreeCountryTable(const CountryRecord* table)
{
    if (!table || table == CtlBuiltInCountries())
        return;
    auto* built = reinterpret_cast<BuiltTable*>(const_cast<CountryRecord*>(table));
    for (Overrides*& overrides : built->overrides)
        PoolFree(overrides);
    PoolFree(built);
}

void CfgChooseCountry(HwContext& hw, bool profileValid)
{
    const auto [answered, stored] = CfgQueryNumber(hw.driverKey, "CountryID");
    if (!answered)
        return;
    const bool accepted = stored                                 ? SelectStoredCountry(hw, *stored)
                          : hw.hwOptions & Option::SETUP_COUNTRY ? profileValid || SelectSetupCountry(hw)
                                                                 : SelectLocationCountry(hw);
    if (!accepted)
        XfaceSetNoticeFlags(hw, NoticeFlags::COUNTRY_REFUSED);
}
