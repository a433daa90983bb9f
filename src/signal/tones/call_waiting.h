// The detector of call-waiting tones and of the CAS alerting pair, which runs beside a V.34 or PCM call.
#pragma once

#include "base/modulation.h"

/// One frequency of the bank, in block floating point.
struct GoertzelFilter {
    int16_t coefficient; ///< cos(2 pi f / 8000) in Q14
    int window;          ///< blocks
    int32_t s1;
    int32_t s2;
    int blocks;
    int halvings;
    int exponent; ///< of the last result
    int hits;
};

/// A frequency at which no tone is expected, and the average power there.
struct BackgroundFilter {
    GoertzelFilter filter;
    int windowSamples;
    int32_t average;
    int exponent;
};

struct CallWaitingState {
    bool armed;
    std::array<GoertzelFilter, 3> tones;
    GoertzelFilter casLow;
    GoertzelFilter casHigh;
    BackgroundFilter toneGuard;
    BackgroundFilter casGuard;
};

CallWaitingState& CallWaiting();

/// Tunes the bank to the country's tones and disarms it.
void ToneSetupCallWaitingBank();

void ToneArmCallWaiting(bool armed);

/// Takes a block at 8000 Hz. While armed, reports CAS_TONE or CALL_WAITING_TONE for every block in which one holds.
void ToneDetectCallWaiting(ConstSamples block, ModulationMask pumpType);
