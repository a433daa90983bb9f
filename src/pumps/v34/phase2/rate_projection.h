// From the SNR of the probing tones to the carrier, pre-emphasis and data rate that each symbol rate would run best
// with.
#pragma once

#include "pumps/v34/phase2/probe_signal.h"
#include "pumps/v34/training_record.h"

/// Whether the low and the high carrier may be used.
using AllowedCarriers = std::array<bool, 2>;

/// Limits the SNRs to the 40 dB that can be put to use, and marks the tones that are lost in the noise.
void V34Phase2LimitToneSnr(ToneValues& snr);

/// Fills the projection of one symbol rate with the setting that levels the SNR across its band best. Call it in rising
/// order: 3429 baud is compared with 3200.
void V34ProjectDataRates(int symbolRate, const ToneValues& snr, AllowedCarriers carriers,
                         SymbolRateProjections& projections);
