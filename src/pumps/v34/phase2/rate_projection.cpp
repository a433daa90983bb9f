// Tries every pre-emphasis filter and carrier on the measured SNRs.
#include "pumps/v34/phase2/rate_projection.h"

#include "pumps/v34/rate_table.h"
#include "signal/dsp/fixed_point.h"
#include "signal/dsp/scalar.h"

namespace {

// All in 1/16 dB.
constexpr int MAX_TONE_SNR = 40 * UNITS_PER_DB;
constexpr int LOST_TONE_SNR = -64 * UNITS_PER_DB;
constexpr int RATE_ALLOWANCE = UNITS_PER_DB;
constexpr int NOTCH_DEPTH = 7 * UNITS_PER_DB;
constexpr int HARMLESS_NOTCH_SNR = 25 * UNITS_PER_DB;

/// Filters 1 to 5 tilt the whole band, and 6 to 10 only its top, each by its place in its family.
constexpr int FILTERS_PER_FAMILY = 5;

/// What the first filter of each family adds to each tone.
constexpr int8_t FILTER_GAINS[2][V34_SYMBOL_RATES][PROBE_TONES] = {
    {
        {2, 4, 6, 8, 10, 14, 18, 20, 22, 26, 28, 30, 34, 36, 38, 40, 42, 44, 46, 48, 50},
        {2, 4, 5, 7, 9, 12, 16, 18, 19, 23, 24, 26, 30, 32, 33, 35, 37, 38, 40, 42, 44},
        {2, 3, 5, 7, 9, 12, 15, 17, 19, 22, 24, 26, 29, 31, 33, 34, 36, 38, 39, 41, 43},
        {2, 3, 5, 6, 8, 11, 14, 16, 18, 21, 22, 24, 27, 29, 30, 32, 34, 35, 37, 38, 40},
        {2, 3, 4, 6, 8, 10, 14, 15, 16, 20, 21, 22, 26, 27, 28, 30, 32, 33, 34, 36, 38},
        {1, 3, 4, 6, 7, 10, 13, 14, 15, 18, 20, 21, 24, 25, 27, 28, 29, 31, 32, 34, 35},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 1, 4, 8, 11, 14, 18, 21, 24, 26, 28, 31, 34, 36, 38},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 7, 9, 13, 15, 18, 20, 22, 24, 26, 28, 31},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 6, 8, 12, 15, 17, 19, 21, 23, 25, 27, 30},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 6, 10, 12, 14, 16, 18, 20, 22, 24, 26},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 8, 10, 12, 14, 15, 17, 19, 21, 23},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 6, 8, 9, 11, 13, 14, 16, 18, 20},
    },
};

/// The tones that a symbol rate covers on one carrier, and what each filter gives up to keep the power the same.
struct Band {
    int8_t firstTone;
    int8_t lastTone;
    int16_t offsets[V34_PRE_EMPHASIS_FILTERS];
};

constexpr Band BAND_3429{1, 19, {0, -19, -40, -63, -87, -112, -5, -12, -19, -27, -36}};
constexpr Band BANDS[V34_SYMBOL_RATES][2] = {
    {{2, 14, {0, -21, -44, -70, -96, -124, -7, -16, -26, -37, -49}},
     {3, 15, {0, -25, -52, -80, -110, -141, -9, -21, -34, -49, -64}}},
    {{1, 15, {0, -19, -42, -65, -91, -118, -6, -14, -22, -32, -43}},
     {2, 16, {0, -23, -48, -74, -102, -131, -8, -18, -29, -41, -55}}},
    {{1, 16, {0, -19, -41, -64, -89, -115, -5, -13, -21, -30, -40}},
     {2, 17, {0, -22, -47, -73, -100, -128, -7, -17, -27, -39, -51}}},
    {{1, 17, {0, -20, -41, -65, -90, -115, -5, -13, -21, -29, -39}},
     {2, 18, {0, -22, -47, -74, -102, -130, -8, -18, -29, -41, -54}}},
    {{1, 18, {0, -18, -39, -61, -85, -110, -5, -11, -18, -26, -35}},
     {1, 18, {0, -20, -43, -67, -92, -118, -6, -14, -22, -32, -42}}},
    {BAND_3429, BAND_3429},
};

struct Trial {
    int16_t filter = 0;
    int16_t carrier = 0;
    int variance = INT32_MAX;
    int mean = 0; ///< without the filter, which moves power about but adds none
    int worst = INT16_MAX;
};

Trial Try(int symbolRate, const ToneValues& snr, int16_t filter, int16_t carrier)
{
    const int family = filter > FILTERS_PER_FAMILY;
    const int strength = filter - family * FILTERS_PER_FAMILY;
    const Band& band = BANDS[symbolRate][carrier];

    Trial trial{filter, carrier};
    int plainSum = 0;
    int sum = 0;
    int squares = 0;
    for (int t = band.firstTone; t <= band.lastTone; ++t) {
        const int shaped = snr[t] + strength * FILTER_GAINS[family][symbolRate][t];
        plainSum += snr[t];
        sum += shaped;
        squares += shaped * shaped;
        trial.worst = std::min(trial.worst, shaped + band.offsets[filter]);
    }
    const int tones = band.lastTone - band.firstTone + 1;
    trial.variance = (squares - sum * sum / tones) / tones;
    trial.mean = plainSum / tones;
    return trial;
}

} // namespace

void V34Phase2LimitToneSnr(ToneValues& snr)
{
    for (int16_t& value : snr)
        value = Wrap16(value < 0 ? LOST_TONE_SNR : std::min<int>(value, MAX_TONE_SNR));
}

void V34ProjectDataRates(int symbolRate, const ToneValues& snr, AllowedCarriers carriers,
                         SymbolRateProjections& projections)
{
    Trial best;
    for (int16_t filter = 0; filter < V34_PRE_EMPHASIS_FILTERS; ++filter) {
        for (int carrier = 0; carrier < Count(carriers); ++carrier) {
            if (!carriers[carrier])
                continue;
            if (const Trial trial = Try(symbolRate, snr, filter, int16_t(carrier)); trial.variance < best.variance)
                best = trial;
        }
    }

    int expected = best.mean - DspIntSqrt(best.variance);
    int rate = V34LookupRateBySnr(expected + RATE_ALLOWANCE, symbolRate, true, 0, false, true, false);
    if (symbolRate == SYMBOL_RATE_3429 && rate == projections[SYMBOL_RATE_3200].maxRate)
        ++rate;
    // The two widest bands cannot be equalised around a hole.
    if (symbolRate >= SYMBOL_RATE_3200 && expected - best.worst >= NOTCH_DEPTH && best.worst <= HARMLESS_NOTCH_SNR)
        expected = rate = 0;
    projections[symbolRate] = {best.filter, best.carrier, Wrap16(expected), Wrap16(rate)};
}
