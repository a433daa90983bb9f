// What the exports of qnsetup2 share.
#pragma once

#include "tools/setup/exports.h"

/// The current folder, with what SetModemType has learnt.
SetupPackage SetupLibraryPackage();

/// NT 4 has no device tree, so the buses are scanned with the help of its network-card detection. The answer has the
/// form VEN_vvvv&DEV_dddd&SUBSYS_ssssssss. It is empty if no device is the product's, and nothing if no scan is
/// possible.
std::optional<std::string> SetupScanPciBusesNt4();

/// Hands a text to the caller unless it is empty, and answers whether it did.
inline bool SetupAnswer(const std::string& text, char* buffer, size_t size)
{
    if (!text.empty())
        CopyOut(text, {buffer, size});
    return !text.empty();
}
