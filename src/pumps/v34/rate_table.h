// What each V.34 data rate asks of the line, and the gains that bring its constellation to the nominal power.
#pragma once

#include "pumps/v34/symbol_rate.h"

/// One symbol rate, data rate and set of coding options. All zero where the symbol rate lacks the data rate.
struct V34RateEntry {
    int16_t gain;               ///< Q9, to seven significant bits
    uint8_t nonlinearReduction; ///< 1/512 of gain that the nonlinear encoder's expansion takes back
    uint8_t threshold[2];       ///< the least SNR in 1/4 dB, without and with nonlinear encoding
};

/// The entry of data-rate index `rate`; the all-zero one for any index that is out of range.
const V34RateEntry& V34RateTable(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding);

/// Whether the symbol rate offers the data rate with these options. Safe for any numbers that a peer may send.
inline bool V34RateOffered(int symbolRate, int rate, bool auxiliary, bool shaping)
{
    return V34RateTable(symbolRate, rate, auxiliary, shaping, false).gain != 0;
}

/// The highest data-rate index that an SNR in 1/16 dB supports: at least 1 above 2400 baud, and 0 in place of 1 at
/// 2400 baud. `trellis` is the MP field: 0, 1, 2 for 16, 32, 64 states. Above 1, always a rate that V34RateOffered
/// gives the symbol rate with these options.
int V34LookupRateBySnr(int snr, int symbolRate, bool nonlinear, int trellis, bool auxiliary, bool shaping,
                       bool precoding);

/// Q9: scales points held as 128 times their odd-integer coordinates to 8192 rms. 0 for a rate that is not offered.
int V34RateOutputGain(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding);
/// The inverse of V34RateOutputGain, in Q14. 0 for a rate that is not offered.
int V34RateOutputGainInverse(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding);
/// Q9: restores the nominal power behind the nonlinear encoder.
int V34RateNonlinearGain(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding);
/// The inverse of V34RateNonlinearGain, in Q14.
int V34RateNonlinearGainInverse(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding);
