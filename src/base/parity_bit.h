// The parity rule of start-stop characters.
#pragma once

#include "base/message.h"

/// The parity bit that goes with these data bits.
constexpr bool ParityBit(Parity parity, uint32_t data)
{
    return parity == Parity::MARK || parity == (__builtin_parity(data) ? Parity::EVEN : Parity::ODD);
}
