// The counted wide strings that the kernel takes, built from the driver's 8-bit texts.
#pragma once

#include "kernel/wdm.h"

#include <string_view>

/// Room for `Capacity` characters and a terminator. A text that does not fit is cut.
template <size_t Capacity>
class WideText {
public:
    template <typename... Parts>
    explicit WideText(const Parts&... parts)
    {
        Assign(parts...);
    }
    WideText(const WideText&) = delete;

    /// The parts, one after another.
    template <typename... Parts>
    void Assign(const Parts&... parts)
    {
        string = {0, sizeof characters, characters};
        characters[0] = 0;
        (Append(parts), ...);
    }

    UNICODE_STRING* String() { return &string; }
    WCHAR* Characters() { return characters; }
    ULONG BytesWithTerminator() const { return string.Length + sizeof(WCHAR); }

private:
    void Append(std::string_view text)
    {
        size_t length = string.Length / sizeof(WCHAR);
        for (size_t i = 0; i < text.size() && length < Capacity; ++i)
            characters[length++] = static_cast<uint8_t>(text[i]);
        characters[length] = 0;
        string.Length = static_cast<USHORT>(length * sizeof(WCHAR));
    }

    UNICODE_STRING string;
    WCHAR characters[Capacity + 1];
};

/// Narrows `wide` up to its end or its first NUL into `text` and terminates it. Returns the bytes used, the
/// terminator included, or 0 without touching `text` when they do not fit.
inline size_t NarrowText(std::span<const WCHAR> wide, std::span<char> text)
{
    size_t length = 0;
    while (length < wide.size() && wide[length] != 0)
        ++length;
    if (length >= text.size())
        return 0;
    for (size_t i = 0; i < length; ++i)
        text[i] = wide[i] <= UINT8_MAX ? static_cast<char>(wide[i]) : '?';
    text[length] = '\0';
    return length + 1;
}

/// For an object whose handle user mode must not be able to reach.
inline OBJECT_ATTRIBUTES KernelObjectAttributes(UNICODE_STRING* name, HANDLE parent = nullptr)
{
    return {sizeof(OBJECT_ATTRIBUTES), parent, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE};
}
