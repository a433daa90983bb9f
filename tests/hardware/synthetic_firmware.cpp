#include "tests/hardware/hardware_bench.h"

#include <numeric>

std::vector<FirmwareImage>& sim::SyntheticFirmware()
{
    static std::vector<uint16_t> words(0x4000);
    static std::vector<FirmwareImage> images = [] {
        std::iota(words.begin(), words.end(), 0x1000);
        std::vector<FirmwareImage> all;
        const uint16_t* next = words.data();
        for (const FirmwareSlot& slot : FIRMWARE_SLOTS)
            all.push_back({slot, std::exchange(next, next + slot.words)});
        return all;
    }();
    return images;
}

std::span<const FirmwareImage> LinkedFirmware()
{
    return sim::SyntheticFirmware();
}
