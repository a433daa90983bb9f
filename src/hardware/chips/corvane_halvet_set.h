// The chip set of the Corvane and the Halvet, which are one codec behind two kinds of register window.
#pragma once

#include "hardware/context.h"

/// Stores the set of the chip that `codecType` names and runs its power-up programme. The register access must be in
/// place.
bool CorvaneHalvetBindChip(HwContext& hw);

/// The Corvane's register that the chip set and the back-end share: power and wake.
constexpr uint16_t CORVANE_POWER = 0xE4;
enum CorvanePowerValue : uint16_t {
    CORVANE_OFF = 0,
    CORVANE_WAKE_ARMED = 1,
    CORVANE_STARTING = 0x1C,
    CORVANE_ON = 0x1F
};
constexpr uint32_t CORVANE_LAST_REGISTER = 0x100;

/// The Halvet's analogue power control.
constexpr uint16_t HALVET_ANALOGUE_POWER = 8;
