// The bit masks that name modulations and line rates.
#pragma once

#include "base/types.h"

#include <array>

/// One bit for each modulation; a single bit also names a pump.
using ModulationMask = uint32_t;

namespace Modulation {
constexpr ModulationMask NONE = 0;
constexpr ModulationMask V25 = 0x1; ///< the answer tone
constexpr ModulationMask V8 = 0x2;
constexpr ModulationMask V21 = 0x10;
constexpr ModulationMask V22 = 0x20; ///< with V.22bis
constexpr ModulationMask V23 = 0x40;
constexpr ModulationMask V32 = 0x80; ///< with V.32bis and V.32terbo
constexpr ModulationMask V34 = 0x100;
constexpr ModulationMask X2 = 0x200;
constexpr ModulationMask V90 = 0x400;
constexpr ModulationMask QUIBRAX = 0x800;
constexpr ModulationMask V27TER = 0x1000;
constexpr ModulationMask V29 = 0x2000;
constexpr ModulationMask V17 = 0x4000;
constexpr ModulationMask V34_HALF_DUPLEX = 0x8000;
constexpr ModulationMask V34_CONTROL_CHANNEL = 0x10000;
constexpr ModulationMask BELL103 = 0x100000;
constexpr ModulationMask BELL212 = 0x200000;
constexpr ModulationMask V92 = 0x20000000;
} // namespace Modulation

/// The part that a modem plays in a call.
enum class Role : int32_t { CALLING = 0, ANSWERING = 1 };

constexpr Role Opposite(Role role)
{
    return role == Role::CALLING ? Role::ANSWERING : Role::CALLING;
}

/// One bit for each line or DTE rate. With RATE_PCM set, bit k stands for 24000 + 4000 k / 3 bit/s instead.
using RateMask = uint32_t;

constexpr RateMask RATE_PCM = Bit(30);
constexpr int RATE_BITS = 26;

constexpr std::array<uint32_t, RATE_BITS> LINE_RATES_BPS{
    0,     75,    300,   600,   1200,  2400,  4800,  7200,  9600,  12000,  14400,  16800,  19200,
    21600, 24000, 26400, 28800, 31200, 33600, 36000, 38400, 57600, 115200, 230400, 460800, 921600};

constexpr uint32_t PcmRateBps(int position)
{
    return 24000 + 4000 * position / 3;
}

/// The bit of a rate of LINE_RATES_BPS; 0 for any other.
constexpr RateMask RateBit(uint32_t bps)
{
    for (int position = 1; position < RATE_BITS; ++position)
        if (LINE_RATES_BPS[position] == bps)
            return Bit(position);
    return 0;
}

/// The bits of every rate from `lowestBps` to `highestBps`, both rates of LINE_RATES_BPS.
constexpr RateMask RateRange(uint32_t lowestBps, uint32_t highestBps)
{
    return 2 * RateBit(highestBps) - RateBit(lowestBps);
}

/// The rate of a one-bit mask; 0 for any other mask.
constexpr uint32_t CtlRateBitToBps(RateMask rate)
{
    for (int position = 0; position < RATE_BITS; ++position) {
        if (rate == Bit(position))
            return LINE_RATES_BPS[position];
        if (rate == (RATE_PCM | Bit(position)))
            return PcmRateBps(position);
    }
    return 0;
}

/// The symbol rates that status records index: those of V.34, then PCM.
constexpr std::array<uint16_t, 7> SYMBOL_RATES_HZ{2400, 2743, 2800, 3000, 3200, 3429, 8000};
