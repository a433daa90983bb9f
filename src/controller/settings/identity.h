// The texts by which the modem identifies itself. The shell may replace any of them, and keeps its texts alive.
#pragma once

#include "base/types.h"

#include <array>

/// The arguments of the I command.
enum class InfoSlot {
    PRODUCT = 0,
    PRODUCT_CHECKSUM = 1,
    VERSION = 3,
    BUILD_DATE = 4,
    COUNTRY_SUMMARY = 5,
    CONTROLLER = 7,
    CODEC = 8,
    COUNTRY_NAME = 9,
    STATISTICS = 11,
};
constexpr int INFO_SLOTS = 13;

/// The answers of +GMI to +GOI; the first three are also those of +FMI, +FMM and +FMR.
enum class IdentityText { MANUFACTURER, MODEL, REVISION, SERIAL_NUMBER, OBJECT_ID };

struct IdentityState {
    std::array<const char*, INFO_SLOTS> slots;
    std::array<const char*, 5> general; ///< by IdentityText
    std::array<const char*, 3> fax;     ///< only kept: the fax commands answer with the general texts
    uint32_t controllerId;
    uint32_t codecId;
    char productChecksum[5];
    char countryNumber[4];

    const char*& Slot(InfoSlot slot) { return slots[Raw(slot)]; }
};

IdentityState& CtlIdentity();

void CtlInitIdentity();
