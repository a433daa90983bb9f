// One direction of an FSK modulation, at 7200 Hz.
#pragma once

#include "base/modulation.h"
#include "signal/dsp/fixed_point.h"

/// The 1200 bit/s FSK of caller ID, as a mode beside Modulation::V21, V23 and BELL103.
constexpr ModulationMask FSK_CALLER_ID = 0x4;

constexpr int FSK_TX_TAPS = 32;
constexpr int FSK_RX_TAPS = 64;

struct FskChannel {
    int markHz;
    int spaceHz;
    int bitsPerSecond;
    const Sample* transmitFilter;
    const Sample* receiveFilter;
    Complex16 mixerStep;
    int decimation;
    int smoothing;     ///< the discriminator outputs that make up a decision
    int32_t bitLength; ///< in samples, with 16 fraction bits
};

/// Of a bit at `bitsPerSecond`. A channel keeps it, as the transmitter needs it at every bit.
constexpr int32_t FskBitLength(int bitsPerSecond)
{
    return static_cast<int32_t>((int64_t{FRAME_RATE_HZ} << 16) / bitsPerSecond);
}

/// The channel in which the modem of a role sends; an unknown mode is V.21. `slow` makes Bell 103 run at 110 bit/s.
FskChannel FskChannelOf(ModulationMask mode, Role sender, bool slow = false);
