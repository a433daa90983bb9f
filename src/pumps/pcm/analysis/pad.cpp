// Estimation of the digital pad, and the level tables scaled by it.
#include "pumps/pcm/analysis/pad.h"

#include "base/const_math.h"
#include "base/core.h"
#include "pumps/pcm/analysis/level_groups.h"
#include "signal/dsp/vector.h"

#include <optional>

namespace {

// Gains are in Q24 while they are fitted.
constexpr int32_t UNITY = 1 << 24;
constexpr int Q24_TO_Q14 = 10;

consteval int32_t Gain(double ratio)
{
    return static_cast<int32_t>(const_math::Round(ratio * UNITY));
}

/// The Q14 gains that lie midway between two pads.
constexpr std::array<int32_t, MAX_PAD_DB> PcmPadThresholds{15493, 13808, 12307, 10968, 9776, 8712};

constexpr int FIRST_REFERENCE_UCODE = 32;
constexpr int REFERENCES = 64;

ConstSamples PcmGainReferenceLevels(G711Law law)
{
    return std::span{PcmLevelsOf(law)}.subspan(FIRST_REFERENCE_UCODE, REFERENCES);
}

constexpr int FIRST_FITTED_UCODE = 68;
constexpr int FITTED_UCODES = 28;
/// Q14: 13 dB down.
constexpr int LEAST_FITTED_GAIN = 3668;

// The step statistics. They only go to the trace: a pad flattens the steps over a run of Ucodes that shows its size.

struct StepWindow {
    int first;
    int count;
};

constexpr StepWindow PcmPadFitWindows[2][MAX_PAD_DB + 1] = {
    {{48, 14}, {50, 14}, {52, 14}, {54, 14}, {57, 14}, {60, 14}, {45, 16}},
    {{48, 14}, {50, 14}, {52, 14}, {55, 14}, {58, 14}, {61, 14}, {27, 20}},
};

using Steps = std::array<int16_t, UCODES - 1>;

Steps StepsOf(const PcmLevelTable& table)
{
    Steps steps;
    DspSub16(std::span{table}.subspan(1), table, steps);
    return steps;
}

/// Whether the next two real steps confirm that the step size has grown to `step`.
bool Confirmed(ConstSamples later, int step, int smallest)
{
    const int tolerance = std::max(step / 8, 4);
    int seen = 0;
    for (const int next : later) {
        if (next < smallest)
            continue;
        if (Abs(next - step) > tolerance)
            return false;
        if (++seen == 2)
            return true;
    }
    return false;
}

/// Replaces the steps that a pad or a robbed bit has merged or doubled by the last regular one.
void PcmCleanStepTable(Steps& steps, int smallest)
{
    const auto first = std::ranges::find_if(steps, [=](int step) { return step >= smallest; });
    int regular = first == steps.end() ? 0 : *first;
    for (int i = 0; i < Count(steps); ++i) {
        const int step = steps[i];
        const int tolerance = std::max(regular / 4, 4);
        if (step >= smallest && step >= regular - tolerance &&
            (step <= regular + tolerance || Confirmed(std::span{steps}.subspan(i + 1), step, smallest)))
            regular = step;
        steps[i] = Wrap16(regular);
    }
}

void TraceStepStatistics(const PcmDilState& dil)
{
    const int smallest = PcmSmallestStep(dil.law);
    int cleanest = 0;
    int fewest = UCODES;
    for (int group = 0; group < dil.groups.groupCount; ++group) {
        const Steps steps = StepsOf(dil.groups.tables[group]);
        const auto merged = static_cast<int>(std::ranges::count_if(steps, [=](int step) { return step < smallest; }));
        if (merged < fewest) {
            fewest = merged;
            cleanest = group;
        }
        CoreTraceValues(Trace::PAD_SEARCH, group, merged, fewest, cleanest);
        CoreTrace(Trace::LEVEL_TABLE, steps);
    }

    Steps steps = StepsOf(dil.groups.tables[cleanest]);
    PcmCleanStepTable(steps, smallest);
    int flattest = 0;
    int64_t least = INT64_MAX;
    for (int pad = 0; pad <= MAX_PAD_DB; ++pad) {
        const StepWindow window = PcmPadFitWindows[Raw(dil.law)][pad];
        int64_t sum = 0;
        int64_t squares = 0;
        for (const int64_t step : std::span{steps}.subspan(window.first + 1, window.count)) {
            sum += step;
            squares += step * step;
        }
        const int64_t spread = window.count * squares - sum * sum;
        if (spread < least) {
            least = spread;
            flattest = pad;
        }
        CoreTraceValues(Trace::PAD_SEARCH, pad, spread, least, flattest);
    }
}

// The gain estimate.

bool HasALawShape(const PcmIntervalLevels& levels)
{
    constexpr int ANCHOR = 80;
    constexpr int ENOUGH = 20;
    int matches = 0;
    for (const auto& interval : levels) {
        const int64_t scale = Q14_ONE * A_LAW_LEVELS[ANCHOR] / interval[ANCHOR];
        for (const int ucode : {96, 98, 102, 104, 106, 110}) {
            const int64_t deviation = interval[ucode] * scale / Q14_ONE - A_LAW_LEVELS[ucode];
            const int tolerance = ucode == 96 ? 96 : 128;
            matches += deviation >= -tolerance && deviation <= tolerance;
        }
    }
    return matches >= ENOUGH;
}

// A pad of 6 dB moves every level exactly one chord down, so it fits the grid as well as none does.

/// The bias of the mu-law tells the two apart, in the ratios between levels.
bool HasSixDbRatios(const PcmIntervalLevels& levels)
{
    constexpr int ANCHOR = 78;
    constexpr int ENOUGH = 25;
    constexpr std::array<int, 6> LOW_LIMITS{11188, 12547, 13906, 15265, 16624, 17983};
    constexpr std::array<int, 6> HIGH_LIMITS{20666, 23252, 25838, 28424, 31010, 33595};

    int above = 0;
    int below = 0;
    for (const auto& interval : levels) {
        if (interval[ANCHOR] <= 0)
            return false;
        for (int i = 0; i < Count(LOW_LIMITS); ++i) {
            above += 10000 * interval[80 + 2 * i] / interval[ANCHOR] > LOW_LIMITS[i] - 170;
            below += 10000 * interval[96 + 2 * i] / interval[ANCHOR] < HIGH_LIMITS[i] + 330;
        }
    }
    return above >= ENOUGH || below >= ENOUGH;
}

/// The A-law has no bias, but its two lowest chords have no finer one to move into: their Ucodes arrive in pairs.
bool LowChordsArriveInPairs(const PcmIntervalLevels& levels)
{
    constexpr int LINEAR_UCODES = 32;
    constexpr int STEP = A_LAW_LEVELS[1] - A_LAW_LEVELS[0];
    int withinPairs = 0;
    for (const auto& interval : levels) {
        for (int ucode = 0; ucode < LINEAR_UCODES; ucode += 2)
            withinPairs += interval[ucode + 1] - interval[ucode];
    }
    // A robbed bit pairs them too, but in no more than half of the intervals.
    return withinPairs < PCM_INTERVALS * LINEAR_UCODES / 2 * STEP / 4;
}

struct Fit {
    int32_t gain;
    int32_t error;
};

/// UNITY over each of the fitted levels of an interval, the same for every candidate.
using Reciprocals = std::array<int32_t, FITTED_UCODES>;

Reciprocals ReciprocalsOf(ConstSamples levels)
{
    Reciprocals reciprocals;
    for (int m = 0; m < FITTED_UCODES; ++m)
        reciprocals[m] = UNITY / levels[m];
    return reciprocals;
}

/// Tries the idea that the first of `levels` is the reference level `candidate`: each of the others must then lie on a
/// reference level at much the same gain.
std::optional<Fit> FitCandidate(ConstSamples levels, const Reciprocals& reciprocals, ConstSamples references,
                                int candidate)
{
    std::array<int64_t, FITTED_UCODES> gains{int64_t{references[candidate]} * reciprocals[0]};
    const int64_t coarse = gains[0] >> Q24_TO_Q14;
    if (coarse <= LEAST_FITTED_GAIN || coarse > 2 * Q14_ONE)
        return {};

    int64_t sum = gains[0];
    // The first reference at or above each level in turn. The levels rise, so it is found by a step or two from where
    // the last one was, which is the lower bound wherever it starts.
    int above = 0;
    for (int m = 1; m < FITTED_UCODES; ++m) {
        const int64_t reciprocal = reciprocals[m];
        const int64_t target = levels[m] * coarse >> 14;
        while (above > 0 && references[above - 1] >= target)
            --above;
        while (above < REFERENCES && references[above] < target)
            ++above;
        const int64_t upper = reciprocal * references[std::min(above, REFERENCES - 1)];
        const int64_t lower = reciprocal * references[std::max(above - 1, 0)];
        const auto miss = [&](int64_t gain) { return std::max(m * gain - sum, sum - m * gain); };
        gains[m] = miss(upper) < miss(lower) ? upper : lower;
        if (miss(gains[m]) > m * (m < 6 ? Gain(0.032) : m < 15 ? Gain(0.024) : Gain(0.016)))
            return {};
        sum += gains[m];
    }

    const auto gain = static_cast<int32_t>(sum / FITTED_UCODES);
    int32_t error = 0;
    for (const int64_t one : gains)
        error += Abs(gain - static_cast<int32_t>(one));
    error /= FITTED_UCODES;
    if (error > (gain > Gain(0.9) ? Gain(0.0085) : Gain(0.005)))
        return {};
    return Fit{gain, error};
}

/// The best candidate within each range of gains. A gain of 0 means none.
struct Winners {
    Fit high{0, INT32_MAX};
    Fit middle{0, INT32_MAX};
    Fit low{0, INT32_MAX};
};

Winners FitAllCandidates(const PcmIntervalLevels& levels, ConstSamples references)
{
    constexpr int NEEDED_INTERVALS = 5;
    std::array<Reciprocals, PCM_INTERVALS> reciprocals;
    for (int interval = 0; interval < PCM_INTERVALS; ++interval)
        reciprocals[interval] = ReciprocalsOf(std::span{levels[interval]}.subspan(FIRST_FITTED_UCODE));
    Winners winners;
    for (int candidate = 0; candidate < REFERENCES; ++candidate) {
        Fit total{};
        int32_t firstGain = 0;
        int kept = 0;
        // Once too few intervals are left to make up the number, the candidate is out whatever they hold.
        for (int interval = 0; interval < PCM_INTERVALS && kept + PCM_INTERVALS - interval >= NEEDED_INTERVALS;
             ++interval) {
            const ConstSamples fitted = std::span{levels[interval]}.subspan(FIRST_FITTED_UCODE);
            if (const auto fit = FitCandidate(fitted, reciprocals[interval], references, candidate)) {
                if (kept++ == 0)
                    firstGain = fit->gain;
                total = {total.gain + fit->gain, total.error + fit->error};
            }
        }
        if (kept < NEEDED_INTERVALS)
            continue;
        Fit& best = firstGain > Gain(0.7) ? winners.high : firstGain > Gain(0.45) ? winners.middle : winners.low;
        if (total.error / kept < best.error)
            best = {total.gain / kept, total.error / kept};
    }
    return winners;
}

int32_t ChooseGain(const PcmIntervalLevels& levels, G711Law law)
{
    const bool muLaw = law == G711Law::MU_LAW;
    const bool sixDb = muLaw ? HasSixDbRatios(levels) : LowChordsArriveInPairs(levels);
    const Winners winners = FitAllCandidates(levels, PcmGainReferenceLevels(law));
    const int32_t high = winners.high.error > Gain(0.0065) ? 0 : winners.high.gain;
    if (high >= Gain(0.9) && high < Gain(1.1))
        return sixDb ? Gain(0.5) : high;
    if (high != 0)
        return high;

    const int32_t middle = winners.middle.gain;
    if (middle >= Gain(0.45) && middle < Gain(0.55) && !sixDb)
        return UNITY;
    if (middle != 0)
        return middle;
    if (!muLaw)
        return sixDb ? Gain(0.5) : UNITY;
    return winners.low.gain != 0 ? winners.low.gain : Gain(0.5);
}

void AverageIntervals(const PcmDilState& dil, PcmIntervalLevels& levels)
{
    for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
        // An interval whose measurements were dropped stands in with the table that its group has borrowed.
        const bool borrowed = dil.groups.rbsFlag[interval];
        for (int ucode = 0; ucode < UCODES; ++ucode) {
            int32_t sum = 0;
            for (int position = interval; position < PCM_POSITIONS; position += PCM_INTERVALS) {
                const PcmLevelTable& table =
                    borrowed ? dil.groups.tables[dil.groups.groupOfPosition[interval]] : dil.measured[position];
                sum += table[ucode] - table[Negative(ucode)];
            }
            levels[interval][ucode] = Wrap16(sum >> 3);
        }
    }
}

[[gnu::noinline]] void EstimateFromMeasurements(PcmDilState& dil)
{
    PcmIntervalLevels levels;
    AverageIntervals(dil, levels);
    PcmEstimateNetworkGain(levels, dil.law, dil.networkGain);
}

} // namespace

[[gnu::noinline]] void PcmEstimateNetworkGain(const PcmIntervalLevels& levels, G711Law law, int32_t& gain)
{
    for (const auto& interval : levels) {
        if (std::ranges::min(std::span{interval}.subspan(FIRST_FITTED_UCODE, FITTED_UCODES)) <= 0)
            return;
    }
    // A call that starts in the mu-law may end in the A-law, and then no pad can be told from the conversion.
    const bool converted = law == G711Law::MU_LAW && HasALawShape(levels);
    gain = converted ? Q14_ONE : ChooseGain(levels, law) >> Q24_TO_Q14;
}

int PcmDetectPad(PcmDilState& dil)
{
    TraceStepStatistics(dil);
    EstimateFromMeasurements(dil);
    dil.groups.padIndex = static_cast<int32_t>(
        std::ranges::count_if(PcmPadThresholds, [&](int32_t threshold) { return threshold > dil.networkGain; }));
    return dil.groups.padIndex;
}

int PcmScaleGroupTables(const PcmDilState& dil, PcmArrivalMaps& arrivalMaps, PcmLevelTables& scaledTables)
{
    const int gain = PcmPadGainTable[dil.groups.padIndex];
    const uint8_t zeroCode = DspEncodeG711(dil.law, 0);
    for (int group = 0; group < dil.groups.groupCount; ++group) {
        for (int entry = 0; entry < SIGNED_UCODES; ++entry) {
            const int level = dil.groups.tables[group][entry];
            const bool topChord = entry % UCODES > HIGHEST_MEASURED_UCODE;
            scaledTables[group][entry] = Wrap16(((topChord ? level & ~1 : level) * gain) >> 14);
        }
        for (int ucode = 0; ucode < UCODES; ++ucode) {
            const int arrival = DspEncodeG711(dil.law, scaledTables[group][ucode]) ^ zeroCode;
            arrivalMaps[group][ucode] = static_cast<uint8_t>(arrival < UCODES ? arrival : 0);
        }
    }
    return gain;
}
