// Text for the application. It is delivered in any state, with the parity that the DTE uses.
#pragma once

#include "base/types.h"

/// A number or a text for CtlPrintf.
struct PrintValue {
    uint32_t number = 0;
    const char* text = nullptr;

    constexpr PrintValue() = default;
    constexpr PrintValue(const char* value) : text(value) {}
    template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
    constexpr PrintValue(T value) : number(static_cast<uint32_t>(value)) {}
};

int CtlPrintValues(const char* format, std::span<const PrintValue> values);

/// CR and LF in the format stand for the characters of S3 and S4. A conversion is %, a width (3 if none) and a letter:
///   b, d, l   the low 8, 16 or 32 bits in decimal, exactly that wide     D, L   decimal, as wide as needed
///   h         hexadecimal, exactly that wide                             H      hexadecimal, as wide as needed
///   x         as h, with 0x taking two of the places                     c, s   a character, a text
/// Answers the number of characters formatted.
template <typename... Values>
int CtlPrintf(const char* format, Values... values)
{
    const PrintValue list[] = {values..., PrintValue{}};
    return CtlPrintValues(format, {list, sizeof...(values)});
}

/// Bytes as they are, for the echo and for DLE-shielded codes.
void CtlWriteDteRaw(ConstBytes bytes);
/// Bytes with the response parity.
void CtlWriteDteDirect(ConstBytes bytes);

uint8_t CtlApplyDteParity(uint8_t byte);

constexpr uint8_t PARITY_BIT = 0x80;

constexpr char WithoutParity(uint8_t byte)
{
    return static_cast<char>(byte & ~PARITY_BIT);
}
