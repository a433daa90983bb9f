// The country of the user's current dialling location.
#pragma once

#include "base/types.h"
#include "kernel/registry.h"

constexpr int32_t NO_T35_CODE = -1;

/// The telephony service's id of the country; 0 if no location is current. Not answered when the locations could not
/// be read.
CfgReading<uint32_t> CfgLocationCountry();

int32_t CfgTapiCountryToT35(uint32_t id);
