// The names under which the product has been sold, by which its devices and INF files are recognised.
#pragma once

#include "win/devices.h"

inline constexpr Words ALL_MAKERS = {"ZQ", "OSTREL", "NORVA", "KESTRON", "VANTREL", "QEL"};
inline constexpr Words MAKERS_BUT_QEL = {"ZQ", "OSTREL", "NORVA", "KESTRON", "VANTREL"};
inline constexpr Words MAKERS_BUT_KESTRON = {"ZQ", "OSTREL", "NORVA", "VANTREL", "QEL"};
inline constexpr Words MAKERS_BUT_VANTREL = {"ZQ", "OSTREL", "NORVA", "KESTRON", "QEL"};

/// Those whose drivers disabled a modem by moving it to a class of its own.
inline constexpr Words EARLIEST_MAKERS = {"ZOLVEX", "OSTREL"};

/// Case never counts.
struct Makers {
    bool NamedIn(const std::string& text) const
    {
        return ContainsAny(Upper(text), names) || Contains(Upper(text), extra);
    }

    bool Include(const std::string& name) const
    {
        return IsOneOfIgnoringCase(name, names) || (!extra.empty() && Upper(name) == extra);
    }

    bool Made(const WinDevice& device) const { return NamedIn(device.DriverKey()["Manufacturer"]); }

    Words names;
    std::string extra; ///< The package's own name for its maker, in upper case, or empty.
};
