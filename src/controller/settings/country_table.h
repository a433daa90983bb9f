// The built-in countries. The shell hands the controller this table, or a copy with the registry's changes.
#pragma once

#include "controller/settings/registers.h"

constexpr int32_t END_OF_COUNTRIES = -1;
constexpr uint8_t END_OF_REGISTER_ROWS = 255;
constexpr int32_t NO_REGISTER_CODE = -1;

/// T.35 codes that the controller treats specially.
constexpr uint8_t COUNTRY_JAPAN = 0;
constexpr uint8_t COUNTRY_CANADA = 32;
constexpr uint8_t COUNTRY_UNITED_STATES = 181;
constexpr uint8_t COUNTRY_TAIWAN = 254;

struct CountryRecord {
    const char* name;
    int32_t code;                          ///< T.35; END_OF_COUNTRIES ends a list
    const RegisterDescriptor* sRegisters;  ///< up to a row numbered END_OF_REGISTER_ROWS; null for no change
    const uint32_t* countryRegisterValues; ///< COUNTRY_REGISTER_COUNT values; null for no change
};

const CountryRecord* CtlBuiltInCountries();

/// The first record of a list with this code; null if there is none.
const CountryRecord* CtlFindCountry(const CountryRecord* list, int32_t code);

/// S133 numbers the countries in its own way. These convert, answering -1 for a code without a counterpart.
int32_t CtlCountryOfRegisterCode(uint32_t registerCode);
int32_t CtlRegisterCodeOfCountry(int32_t code);
