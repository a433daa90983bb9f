// The table of firmware images, which ships empty. Whoever has the images lists them here, one for each of
// FIRMWARE_SLOTS that the device needs; until then those devices fail to start.
#include "hardware/firmware.h"

std::span<const FirmwareImage> LinkedFirmware()
{
    return {};
}
