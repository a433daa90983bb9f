// The check word of the records that the controller stores.
#pragma once

#include "signal/dsp/bits.h"

/// The CRC-16 of HDLC without its final complement.
inline uint16_t CheckWord(const void* data, size_t size, uint16_t preset = CRC16_PRESET)
{
    return DspCrc16Update({static_cast<const uint8_t*>(data), size}, preset);
}
