// The table of countries, as the registry changes it, and the choice of one.
#pragma once

#include "controller/settings/country_table.h"
#include "hardware/context.h"

/// The built-in table itself if the registry has no changes or there is no memory; null if no country is left.
const CountryRecord* CfgBuildCountryTable();
void CfgFreeCountryTable(const CountryRecord* table);

/// Selects the device's stored country, or else the one chosen at setup, or else that of the telephony location.
void CfgChooseCountry(HwContext& hw, bool profileValid);
