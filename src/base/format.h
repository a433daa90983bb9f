// Numbers as text, without the C library.
#pragma once

#include "base/types.h"

/// Writes the low `width` digits, or all that the value has if `width` is 0, and answers how many. No terminator.
constexpr int CoreFormatDigits(uint32_t value, char* text, int width, uint32_t base)
{
    if (width == 0) {
        width = 1;
        for (uint32_t rest = value / base; rest != 0; rest /= base)
            ++width;
    }
    for (int place = width; place-- > 0; value /= base)
        text[place] = "0123456789ABCDEF"[value % base];
    return width;
}

/// Adds a terminator.
constexpr int CoreFormatDecimal(uint32_t value, char* text, int width)
{
    width = CoreFormatDigits(value, text, width, 10);
    text[width] = '\0';
    return width;
}

/// Upper case, without a terminator.
constexpr int CoreFormatHex(uint32_t value, char* text, int width)
{
    return CoreFormatDigits(value, text, width, 16);
}
