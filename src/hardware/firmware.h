// The firmware that the USB modem and the Tolmere group's DSP need. Its contents are not part of this source.
#pragma once

#include "base/types.h"

/// Images that are loaded together.
enum class Firmware : uint8_t {
    USB_ISOCHRONOUS,
    USB_START,
    USB_BULK_CHIP_106,
    USB_BULK_SHORT,
    USB_BULK_LONG,
    DSP_SLEEP,
    DSP_COMMON,
    TOLMERE_BODY,
    TOLMERE_TAIL,
    SI3034_OVERLAY,
    GRENMOOR,
    EARLY_PATCH, ///< this and the next two: revision 3 with the early DSP
    EARLY_GRENLET,
    EARLY_TOLWICK,
    LATE_PATCH,
    LATE_GRENLET,
    LATE_TOLWICK,
};

struct FirmwareSlot {
    Firmware group;
    uint16_t address; ///< in the DSP's memory; on USB the number of the patch slot
    uint16_t words;   ///< of 16 bits

    constexpr bool operator==(const FirmwareSlot&) const = default;
};

/// Every image, each group in the order of loading.
inline constexpr FirmwareSlot FIRMWARE_SLOTS[] = {
    {Firmware::USB_ISOCHRONOUS, 4, 190},     {Firmware::USB_START, 6, 254},
    {Firmware::USB_BULK_CHIP_106, 4, 374},   {Firmware::USB_BULK_SHORT, 4, 374},
    {Firmware::USB_BULK_LONG, 4, 578},       {Firmware::DSP_SLEEP, 0x0E60, 154},
    {Firmware::DSP_COMMON, 0x2800, 769},     {Firmware::DSP_COMMON, 0x2600, 411},
    {Firmware::TOLMERE_BODY, 0x27FD, 3},     {Firmware::TOLMERE_BODY, 0x1FFD, 3},
    {Firmware::TOLMERE_BODY, 0x1AA1, 235},   {Firmware::TOLMERE_BODY, 0x18A1, 468},
    {Firmware::TOLMERE_BODY, 0x18A0, 1},     {Firmware::TOLMERE_BODY, 0x1FC8, 24},
    {Firmware::TOLMERE_BODY, 0x1F60, 14},    {Firmware::TOLMERE_TAIL, 0x1F6E, 8},
    {Firmware::SI3034_OVERLAY, 0x18A0, 443}, {Firmware::SI3034_OVERLAY, 0x1FC8, 18},
    {Firmware::SI3034_OVERLAY, 0x1F60, 14},  {Firmware::GRENMOOR, 0x18A0, 1},
    {Firmware::GRENMOOR, 0x1AA1, 567},       {Firmware::GRENMOOR, 0x1A80, 19},
    {Firmware::GRENMOOR, 0x18A1, 468},       {Firmware::GRENMOOR, 0x2400, 414},
    {Firmware::GRENMOOR, 0x2000, 1009},      {Firmware::GRENMOOR, 0x1F60, 14},
    {Firmware::GRENMOOR, 0x1FC8, 24},        {Firmware::GRENMOOR, 0x1FFD, 3},
    {Firmware::GRENMOOR, 0x1F6E, 8},         {Firmware::EARLY_PATCH, 0x0400, 114},
    {Firmware::EARLY_GRENLET, 0x03A0, 19},   {Firmware::EARLY_GRENLET, 0x02D0, 201},
    {Firmware::EARLY_TOLWICK, 0x02D0, 117},  {Firmware::LATE_PATCH, 0x0400, 581},
    {Firmware::LATE_GRENLET, 0x03A0, 19},    {Firmware::LATE_GRENLET, 0x02D0, 207},
    {Firmware::LATE_TOLWICK, 0x02D0, 117},
};

struct FirmwareImage {
    FirmwareSlot slot;
    const uint16_t* contents;
};

/// The images linked into the program. A program that defines this itself replaces src/firmware's empty table.
std::span<const FirmwareImage> LinkedFirmware();

/// Hands each image of the group to `load(address, words)`. False when one is missing or `load` answers false.
template <typename Loader>
bool LoadFirmware(Firmware group, Loader load)
{
    const auto loadSlot = [&](const FirmwareSlot& slot) {
        for (const FirmwareImage& image : LinkedFirmware())
            if (image.slot == slot)
                return load(slot.address, std::span(image.contents, slot.words));
        return false;
    };
    for (const FirmwareSlot& slot : FIRMWARE_SLOTS)
        if (slot.group == group && !loadSlot(slot))
            return false;
    return true;
}
