// The modulations and rates that the settings allow.
#pragma once

#include "base/modulation.h"

/// A carrier of +MS.
struct ModulationRow {
    const char* name;
    ModulationMask modulations;
    RateMask rates;
};

/// In the order in which names are matched and automode falls back.
inline constexpr ModulationRow MODULATION_ROWS[] = {
    {"V92", Modulation::V92, RateRange(2400, 33600)},
    {"V90", Modulation::V90, RateRange(2400, 33600)},
    {"V34", Modulation::V34, RateRange(2400, 33600)},
    {"V32T", Modulation::V32, RateRange(4800, 19200)},
    {"V32B", Modulation::V32, RateRange(4800, 14400)},
    {"V32", Modulation::V32, RateBit(4800) | RateBit(9600)},
    {"V22B", Modulation::V22, RateBit(2400)},
    {"V22", Modulation::V22 | Modulation::V25, RateBit(1200)},
    {"B212", Modulation::V22 | Modulation::BELL212, RateBit(1200)},
    {"V23C", Modulation::V23, RateBit(75) | RateBit(1200)},
    {"V21", Modulation::V21, RateBit(300)},
    {"B103", Modulation::BELL103, RateBit(300)},
};

/// Where Reg::MODULATIONS_MIDDLE and Reg::MODULATIONS_HIGH lie in a ModulationMask.
constexpr BitField MIDDLE_MODULATIONS{4, 8};
constexpr BitField HIGH_MODULATIONS{12, 8};

/// The value of Reg::LINE_RATE that asks for V.23.
constexpr uint8_t LINE_RATE_V23 = 2;

/// The bit/s of each bit of a mask; 0 for a bit that stands for no rate.
using RateTable = std::array<uint32_t, RATE_BITS>;

inline constexpr RateTable DATA_RATES_BPS = [] {
    RateTable rates = LINE_RATES_BPS;
    for (uint32_t& bps : rates)
        bps = bps == 600 || bps > 33600 ? 0 : bps;
    return rates;
}();

inline constexpr RateTable PCM_RATES_BPS = [] {
    RateTable rates{};
    for (int position = 0; position < RATE_BITS; ++position)
        rates[position] = PcmRateBps(position);
    return rates;
}();

/// In bit/s; 0 if the mask has no rate of the table.
uint32_t CtlHighestRate(const RateTable& table, RateMask mask);
uint32_t CtlLowestRate(const RateTable& table, RateMask mask);
/// The mask without the table's rates that lie outside the range.
RateMask CtlLimitByRate(const RateTable& table, RateMask mask, uint32_t lowestBps, uint32_t highestBps);

struct ModulationSettings {
    ModulationMask modulations;
    RateMask rates;
    uint32_t options; ///< ModeOption bits
};

/// What the next handshake of this call would offer.
ModulationSettings CtlGetModulationSettings();
/// Reg::MODULATION_OPTIONS with the guard tone of &G.
uint32_t CtlGetModeOptions();

/// COMPRESS_TX and COMPRESS_RX, as %C and +DS leave them.
uint8_t CtlV42bisDirections();

/// Whether +ES has chosen V.80 synchronous access.
bool CtlSyncAccessSelected();
