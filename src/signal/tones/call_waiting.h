// The detector of call-waiting tones and of the CAS alerting pair, which runs beside a V.34 or PCM call.
#pragma once

#include "base/modulation.h"

/// The bank's filters, in the order of their lanes.
enum BankFilter : uint8_t { TONE_400, COUNTRY_TONE, TONE_440, CAS_LOW, CAS_HIGH, TONE_GUARD, CAS_GUARD, BANK_FILTERS };

/// The filters' states side by side, in block floating point, with a spare lane, so that vectors step them together.
struct GoertzelStates {
    static constexpr size_t LANES = 8;

    std::array<int32_t, LANES> s1;
    std::array<int32_t, LANES> s2;
    std::array<int32_t, LANES> halvings;
    std::array<int32_t, LANES> twiceCoefficient; ///< 2 cos(2 pi f / 8000) in Q14
};

/// A filter's window, and how it has scored.
struct GoertzelFilter {
    int window; ///< blocks
    int blocks;
    int exponent; ///< of the last result
    int hits;
};

/// The average power at a frequency at which no tone is expected.
struct BackgroundAverage {
    int windowSamples;
    int32_t average;
    int exponent;
};

struct CallWaitingState {
    bool armed;
    GoertzelStates states;
    std::array<GoertzelFilter, BANK_FILTERS> filters;
    BackgroundAverage toneGuard;
    BackgroundAverage casGuard;
};

CallWaitingState& CallWaiting();

/// Tunes the bank to the country's tones and disarms it.
void ToneSetupCallWaitingBank();

void ToneArmCallWaiting(bool armed);

/// Takes a block at 8000 Hz. While armed, reports CAS_TONE or CALL_WAITING_TONE for every block in which one holds.
void ToneDetectCallWaiting(ConstSamples block, ModulationMask pumpType);
