// Between the kernel's wide names and the simulation's strings.
#pragma once

#include <ntdef.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace sim {

inline std::string Narrow(std::u16string_view text)
{
    return {text.begin(), text.end()};
}

inline std::string Narrow(const UNICODE_STRING& text)
{
    return Narrow({text.Buffer, text.Length / sizeof(WCHAR)});
}

inline std::u16string Widen(std::string_view text)
{
    return {text.begin(), text.end()};
}

/// The order of the kernel's names, which ignores case.
struct NameOrder {
    using is_transparent = void;

    bool operator()(std::string_view a, std::string_view b) const
    {
        const auto fold = [](unsigned char c) { return std::tolower(c); };
        return std::ranges::lexicographical_compare(a, b, {}, fold, fold);
    }
};

} // namespace sim
