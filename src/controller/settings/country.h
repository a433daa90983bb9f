// Selecting a country, and handing its settings to the line interface and the call-progress detector.
#pragma once

#include "controller/settings/country_table.h"

struct CountryState {
    const CountryRecord* list; ///< the shell's; without one only the United States can be selected
    uint8_t code;              ///< T.35
    bool registerWritable;     ///< the next write to S133 is allowed
};

CountryState& CtlCountry();

/// Changes the country by its T.35 code, which resets the settings and both stored profiles.
bool CtlSelectCountry(int32_t code);
/// The same by the country's S133 code.
bool CtlSelectCountryByCode(uint32_t registerCode);
int32_t CtlGetCountryRegisterCode();

/// These two install a country's defaults and ranges.
bool CtlApplyCountryByCode(int32_t code);
bool CtlApplyCountryRecord(const CountryRecord& country);
/// Returns the registers that a country governs to their defaults.
void CtlRestoreCountryDefaults();

/// Tells the line interface.
void CtlApplyCountrySettings();
/// Tells the running call-progress detector: all of its parameters, or only the level of mains interference.
void CpdSendCountryParameters();
void CpdSendInterferenceLevel();
