// The data-mode encoder: from the host's bits to scaled signal points (V.34 clause 9).
#pragma once

#include "pumps/v34/datapump/bit_source.h"
#include "pumps/v34/datapump/trellis.h"

struct V34Encoder {
    V34FrameParameters frame;
    int position; ///< in the superframe

    Scrambler scrambler;
    uint32_t scramblerState;
    int leadingOneBytes; ///< of B1, still to be sent
    uint8_t spareBits;   ///< scrambled, and left over from the last frame
    int spareBitCount;
    uint8_t auxBits;
    int auxBitCount;

    int quadrant; ///< the differential encoder's state
    int trellisState;
    V34Precoder precoder;

    int newRateIndex;       ///< 0 unless a seamless rate change is pending
    int boundariesToSwitch; ///< 0 until its update is on the line
};

/// Starts data mode with B1. The caller reports `encoder.frame`.
void V34TxSetupDataFrame(V34Encoder& encoder, Role role, const V34DataFormat& format);

/// Changes the rate at the superframe boundary that follows the update which has just been queued on the bit source.
inline void V34TxScheduleRateChange(V34Encoder& encoder, int rateIndex)
{
    encoder.newRateIndex = rateIndex;
    encoder.boundariesToSwitch = 0;
}

/// Fills whole mapping frames.
void V34TxDataBlock(V34Encoder& encoder, V34BitSource& source, Points symbols);
