// Dial pulses timed by the host, for the chips that cannot time them.
#pragma once

#include "hardware/context.h"

/// Takes the digit of a DialEvent::PULSE_DIGIT record into the context.
void HwStorePulseDigit(HwContext& hw, const StatusRecord& record);
/// The same, and starts on it unless the chip does that.
void HwStartPulseDigit(HwContext& hw, const StatusRecord& record);

/// Takes the place of the sample service until the digit has ended; wants to be called every millisecond.
void HwServicePulseDialling(HwContext& hw);
