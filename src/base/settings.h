// What the signal layers may ask of the controller's settings. The controller defines these.
#pragma once

#include "base/registers.h"

/// The current value of an S-register.
uint8_t CtlGetSReg(Reg number);

/// The current value of an extended register.
uint32_t CtlGetExtRegister(Reg number);

/// The country's line option flags, Reg::LINE_OPTIONS.
uint32_t CtlGetLineOptions();
