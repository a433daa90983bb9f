// The call-waiting detector: a bank of Goertzel filters, judged against two that measure the background.
#include "signal/tones/call_waiting.h"

#include "base/const_math.h"
#include "base/settings.h"
#include "signal/dsp/fixed_point.h"
#include "signal/framework/data_call.h"

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The country's line options.
constexpr uint32_t BRIEF_COUNTRY_TONE = Bit(1);
constexpr uint32_t BRIEF_440_TONE = Bit(8);
constexpr uint32_t BRIEF_400_TONE = Bit(9);

constexpr int USUAL_WINDOW = 6;
constexpr int CAS_WINDOW = 4;
constexpr int TONE_HITS = 4;
constexpr int CAS_HITS = 2;
/// Beyond this the state is halved, which keeps the next step within 32 bits.
constexpr int32_t MAX_STATE = 26753;
constexpr int32_t INITIAL_BACKGROUND = 1000;
constexpr int64_t MIN_REFERENCE = 10;

consteval int16_t Coefficient(int hertz)
{
    using namespace const_math;
    return static_cast<int16_t>(Round(Q14_ONE * Cos(2 * PI * hertz / CODEC_RATE_HZ)));
}

struct CountryTone {
    uint32_t option;
    int16_t tone;
    int16_t guard;
    int guardWindowSamples;
};

/// The first row whose option is set applies, else the last.
constexpr CountryTone COUNTRY_TONES[] = {
    {Bit(2), Coefficient(420), Coefficient(800), 16},    {Bit(10), Coefficient(480), Coefficient(920), 48},
    {Bit(11), Coefficient(523), Coefficient(920), 48},   {Bit(12), Coefficient(821), Coefficient(1320), 48},
    {Bit(13), Coefficient(1300), Coefficient(1720), 48}, {Bit(3), Coefficient(1400), Coefficient(800), 16},
    {0, Coefficient(425), Coefficient(800), 16},
};

int32_t Resonance(int32_t twiceCoefficient, int32_t state)
{
    return RoundShift(twiceCoefficient * state, 14);
}

/// One sample's step of a filter whose state is in s1 and s2, with its halvings in `halvings`.
void Step(Sample x, int32_t twiceCoefficient, int32_t& s1, int32_t& s2, int32_t& halvings)
{
    int32_t s = (x >> halvings) + Resonance(twiceCoefficient, s1) - s2;
    for (; Abs(s) > MAX_STATE; ++halvings) {
        s >>= 1;
        s1 >>= 1;
    }
    s2 = s1;
    s1 = s;
}

/// Steps one filter of the bank through the samples, its state held in locals where it stays in registers.
void ToneGoertzelRun(GoertzelStates& states, size_t lane, ConstSamples samples)
{
    int32_t s1 = states.s1[lane], s2 = states.s2[lane], halvings = states.halvings[lane];
    const int32_t twiceCoefficient = states.twiceCoefficient[lane];
    for (const Sample x : samples)
        Step(x, twiceCoefficient, s1, s2, halvings);
    states.s1[lane] = s1;
    states.s2[lane] = s2;
    states.halvings[lane] = halvings;
}

#if defined(__SSE2__)
/// Four of the bank's lanes in vectors, which step through a sample together. A state fits 16 bits, so each product
/// is a multiply-add of 16-bit pairs; so is the sample's halving, as a product with 2^(14 - halvings) that is then
/// shifted down, which holds while a filter has been halved at most 14 times. The halvings stay in the records, since
/// only a state that grows too large changes them.
struct FourLanes {
    static constexpr int MOST_HALVINGS = 14;

    size_t first;
    __m128i s1, s2, twiceCoefficient, scale;

    /// The lanes from `first` on; those past the bank's filters hear nothing, so that their state stays 0.
    static FourLanes Load(const GoertzelStates& states, size_t first)
    {
        return {first, Get(states.s1, first), Get(states.s2, first),
                _mm_and_si128(Get(states.twiceCoefficient, first), _mm_set1_epi32(0xFFFF)),
                _mm_and_si128(Scale(Get(states.halvings, first)), Hearing(first))};
    }

    /// All ones in the lanes of the bank's filters from `first` on, 0 in the spare.
    static __m128i Hearing(size_t first)
    {
        const auto heard = [=](size_t lane) { return lane < BANK_FILTERS ? -1 : 0; };
        return _mm_setr_epi32(heard(first), heard(first + 1), heard(first + 2), heard(first + 3));
    }

    void Store(GoertzelStates& states) const
    {
        Put(states.s1, first, s1);
        Put(states.s2, first, s2);
    }

    /// One sample's Step from the states `last` and `before` up to the test of the size: the next state.
    __m128i Next(__m128i x, __m128i last, __m128i before) const
    {
        const __m128i rounding = _mm_set1_epi32(static_cast<int32_t>(Bit(13)));
        const __m128i shifted = _mm_srai_epi32(_mm_madd_epi16(x, scale), MOST_HALVINGS);
        const __m128i resonance = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(last, twiceCoefficient), rounding), 14);
        return _mm_sub_epi32(_mm_add_epi32(shifted, resonance), before);
    }

    /// Halves the filters whose next state s is too large, with their last state, until none is.
    void Bound(__m128i& s, __m128i& last, GoertzelStates& states)
    {
        __m128i halvings = Get(states.halvings, first);
        for (__m128i over = Outside(s); _mm_movemask_epi8(over) != 0; over = Outside(s)) {
            s = Select(over, _mm_srai_epi32(s, 1), s);
            last = Select(over, _mm_srai_epi32(last, 1), last);
            scale = Select(over, _mm_srai_epi32(scale, 1), scale);
            halvings = _mm_sub_epi32(halvings, over);
        }
        Put(states.halvings, first, halvings);
    }

    /// Whether a filter has been halved too often for the lanes.
    static bool TooOften(const GoertzelStates& states)
    {
        const __m128i both = _mm_packs_epi32(Get(states.halvings, 0), Get(states.halvings, 4));
        return _mm_movemask_epi8(_mm_cmpgt_epi16(both, _mm_set1_epi16(MOST_HALVINGS))) != 0;
    }

    /// Whether a state of either set of lanes is too large: both in one vector of 16-bit lanes, where those beyond
    /// 16 bits saturate and stay too large.
    static bool EitherOutside(__m128i low, __m128i high)
    {
        const __m128i both = _mm_packs_epi32(low, high);
        return OutsideOfWords(both, both);
    }

    /// Whether a state of two samples' steps of either set is too large. The second state may have been computed
    /// from a first that was too large, which is then found in any case.
    static bool AnyOutside(__m128i lowFirst, __m128i highFirst, __m128i lowSecond, __m128i highSecond)
    {
        const __m128i first = _mm_packs_epi32(lowFirst, highFirst), second = _mm_packs_epi32(lowSecond, highSecond);
        return OutsideOfWords(_mm_max_epi16(first, second), _mm_min_epi16(first, second));
    }

    /// Whether no filter has been halved in its window, so that the sample enters every filter as it is.
    static bool Unhalved(const GoertzelStates& states)
    {
        const __m128i any = _mm_or_si128(Get(states.halvings, 0), Get(states.halvings, 4));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF;
    }

    /// Next for filters that have not been halved, with the sample in every lane that hears it.
    __m128i NextUnhalved(__m128i x, __m128i last, __m128i before) const
    {
        const __m128i rounding = _mm_set1_epi32(static_cast<int32_t>(Bit(13)));
        const __m128i resonance = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(last, twiceCoefficient), rounding), 14);
        return _mm_sub_epi32(_mm_add_epi32(x, resonance), before);
    }

private:
    /// 2^(14 - halvings) in each lane, as the integer part of a float with that exponent: 0 beyond 14 halvings.
    static __m128i Scale(__m128i halvings)
    {
        const __m128i bounded = _mm_min_epi16(halvings, _mm_set1_epi32(MOST_HALVINGS + 1));
        const __m128i exponent = _mm_sub_epi32(_mm_set1_epi32(127 + MOST_HALVINGS), bounded);
        return _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(exponent, 23)));
    }

    static __m128i Outside(__m128i s)
    {
        return _mm_or_si128(_mm_cmpgt_epi32(s, _mm_set1_epi32(MAX_STATE)),
                            _mm_cmplt_epi32(s, _mm_set1_epi32(-MAX_STATE)));
    }

    static bool OutsideOfWords(__m128i highest, __m128i lowest)
    {
        const __m128i over = _mm_or_si128(_mm_cmpgt_epi16(highest, _mm_set1_epi16(static_cast<int16_t>(MAX_STATE))),
                                          _mm_cmplt_epi16(lowest, _mm_set1_epi16(static_cast<int16_t>(-MAX_STATE))));
        return _mm_movemask_epi8(over) != 0;
    }

    static __m128i Select(__m128i mask, __m128i chosen, __m128i other)
    {
        return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
    }

    static __m128i Get(const std::array<int32_t, GoertzelStates::LANES>& values, size_t first)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&values[first]));
    }

    static void Put(std::array<int32_t, GoertzelStates::LANES>& values, size_t first, __m128i vector)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&values[first]), vector);
    }
};

/// Steps the bank through pairs of samples while no filter has been halved, up to the pair in which one must be;
/// returns how many samples it took. Without halvings the sample enters each filter whole, and the states of a
/// pair's two steps are tested for size together.
size_t StepUnhalved(GoertzelStates& states, ConstSamples samples)
{
    FourLanes low = FourLanes::Load(states, 0), high = FourLanes::Load(states, 4);
    const __m128i highHearing = FourLanes::Hearing(4);
    size_t i = 0;
    for (; i + 2 <= samples.size(); i += 2) {
        int32_t pair;
        std::memcpy(&pair, &samples[i], sizeof pair);
        const __m128i both = _mm_shuffle_epi32(_mm_cvtsi32_si128(pair), 0);
        const __m128i first = _mm_srai_epi32(_mm_slli_epi32(both, 16), 16), second = _mm_srai_epi32(both, 16);
        const __m128i lowFirst = low.NextUnhalved(first, low.s1, low.s2);
        const __m128i highFirst = high.NextUnhalved(_mm_and_si128(first, highHearing), high.s1, high.s2);
        const __m128i lowSecond = low.NextUnhalved(second, lowFirst, low.s1);
        const __m128i highSecond = high.NextUnhalved(_mm_and_si128(second, highHearing), highFirst, high.s1);
        if (FourLanes::AnyOutside(lowFirst, highFirst, lowSecond, highSecond)) [[unlikely]]
            break;
        low.s2 = lowFirst;
        high.s2 = highFirst;
        low.s1 = lowSecond;
        high.s1 = highSecond;
    }
    low.Store(states);
    high.Store(states);
    return i;
}

/// One sample's step of both sets of lanes from their states `last` and `before`, which leaves the next states in
/// `before`; false once a filter has been halved too often for the lanes.
[[gnu::always_inline]] inline bool StepLanes(__m128i x, FourLanes& low, FourLanes& high, __m128i& lowLast,
                                             __m128i& lowBefore, __m128i& highLast, __m128i& highBefore,
                                             GoertzelStates& states)
{
    lowBefore = low.Next(x, lowLast, lowBefore);
    highBefore = high.Next(x, highLast, highBefore);
    if (!FourLanes::EitherOutside(lowBefore, highBefore)) [[likely]]
        return true;
    low.Bound(lowBefore, lowLast, states);
    high.Bound(highBefore, highLast, states);
    return !FourLanes::TooOften(states);
}

/// Steps the bank through the samples in two sets of lanes while every filter fits them; returns how many it took.
size_t StepInLanes(GoertzelStates& states, ConstSamples samples)
{
    if (FourLanes::TooOften(states))
        return 0;
    FourLanes low = FourLanes::Load(states, 0), high = FourLanes::Load(states, 4);
    size_t i = 0;
    bool fits = true;
    // Two samples a turn, from one word: the states trade places instead of moving, and the first sample's lanes
    // take the second in their upper halves, which the products with the scale pass over.
    for (; fits && i + 2 <= samples.size(); i += 2) {
        int32_t pair;
        std::memcpy(&pair, &samples[i], sizeof pair);
        const __m128i first = _mm_shuffle_epi32(_mm_cvtsi32_si128(pair), 0), second = _mm_srli_epi32(first, 16);
        if (!StepLanes(first, low, high, low.s1, low.s2, high.s1, high.s2, states)) {
            std::swap(low.s1, low.s2);
            std::swap(high.s1, high.s2);
            ++i;
            fits = false;
            break;
        }
        fits = StepLanes(second, low, high, low.s2, low.s1, high.s2, high.s1, states);
    }
    for (; fits && i < samples.size(); ++i) {
        fits = StepLanes(_mm_set1_epi32(static_cast<uint16_t>(samples[i])), low, high, low.s1, low.s2, high.s1, high.s2,
                         states);
        std::swap(low.s1, low.s2);
        std::swap(high.s1, high.s2);
    }
    low.Store(states);
    high.Store(states);
    return i;
}
#endif

/// Steps every filter of the bank through the samples: side by side in vectors where they fit, else one by one.
void StepFilters(GoertzelStates& states, ConstSamples samples)
{
#if defined(__SSE2__)
    if (FourLanes::Unhalved(states))
        samples = samples.subspan(StepUnhalved(states, samples));
    if (!samples.empty())
        samples = samples.subspan(StepInLanes(states, samples));
#endif
    if (!samples.empty())
        for (size_t lane = 0; lane < BANK_FILTERS; ++lane)
            ToneGoertzelRun(states, lane, samples);
}

void ClearState(GoertzelStates& states, BankFilter lane)
{
    states.s1[lane] = states.s2[lane] = states.halvings[lane] = 0;
}

/// Once the filter has taken a block: at the end of a window, its power shifted right by the filter's exponent.
std::optional<int32_t> ToneGoertzelEnd(CallWaitingState& bank, BankFilter lane)
{
    GoertzelFilter& filter = bank.filters[lane];
    if (++filter.blocks < filter.window)
        return std::nullopt;

    GoertzelStates& states = bank.states;
    const int32_t s1 = states.s1[lane], s2 = states.s2[lane];
    const int64_t power = int64_t{s1} * (s1 - Resonance(states.twiceCoefficient[lane], s2)) + s2 * s2;
    filter.exponent = 2 * states.halvings[lane];
    filter.blocks = 0;
    ClearState(states, lane);
    return static_cast<int32_t>((power + Bit(14)) >> 15);
}

/// What a background average stands for.
int64_t Background(const BackgroundAverage& background)
{
    return int64_t{background.average} << background.exponent;
}

/// A guard's window is one run, so every run gives a power.
int32_t WindowPower(std::optional<int32_t> power)
{
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
    return *power;
}

/// Takes the power at the end of one of the guard's windows into its background average.
void ToneGoertzelAverage(CallWaitingState& bank, BankFilter guard, BackgroundAverage& background)
{
    const int32_t power = WindowPower(ToneGoertzelEnd(bank, guard));
    const int exponent = bank.filters[guard].exponent;
    const int64_t average = Background(background) >> exponent;
    background.average = static_cast<int32_t>(std::clamp<int64_t>(average + ((power - average) >> 3), 1, INT32_MAX));
    background.exponent = exponent;
}

bool StandsOut(int32_t power, const GoertzelFilter& filter, int64_t reference)
{
    return power > std::max<int64_t>((BLOCK_SAMPLES * filter.window * reference) >> filter.exponent, 1);
}

void Score(GoertzelFilter& filter, bool hit)
{
    filter.hits = hit ? std::min(filter.hits + 1, TONE_HITS) : 0;
}

bool HearsTone(CallWaitingState& bank, BankFilter tone, int64_t reference)
{
    GoertzelFilter& filter = bank.filters[tone];
    if (const auto power = ToneGoertzelEnd(bank, tone))
        Score(filter, StandsOut(*power, filter, reference));
    return filter.hits >= TONE_HITS;
}

/// The pair's hits are counted in the lower filter.
bool ToneCheckDualPair(CallWaitingState& bank, int64_t reference)
{
    GoertzelFilter &low = bank.filters[CAS_LOW], &high = bank.filters[CAS_HIGH];
    const auto lowPower = ToneGoertzelEnd(bank, CAS_LOW);
    const auto highPower = ToneGoertzelEnd(bank, CAS_HIGH);
    if (lowPower && highPower) {
        const int64_t lowLevel = int64_t{*lowPower} << low.exponent;
        const int64_t highLevel = int64_t{*highPower} << high.exponent;
        const bool balanced = highLevel < 6 * lowLevel && lowLevel < 3 * highLevel;
        Score(low, balanced && StandsOut(*lowPower, low, reference) && StandsOut(*highPower, high, reference));
    }
    return low.hits >= CAS_HITS;
}

/// Steps every filter through the block, and takes the guards' windows into their averages. A guard's windows start
/// with the block, so a block of another length than whole windows gives the guards only its whole windows.
void StepBank(CallWaitingState& bank, ConstSamples block)
{
    const auto window = static_cast<size_t>(bank.toneGuard.windowSamples);
    size_t at = 0;
    for (; at + window <= block.size(); at += window) {
        StepFilters(bank.states, block.subspan(at, window));
        ToneGoertzelAverage(bank, TONE_GUARD, bank.toneGuard);
        if ((at + window) % bank.casGuard.windowSamples == 0)
            ToneGoertzelAverage(bank, CAS_GUARD, bank.casGuard);
    }
    if (at < block.size())
        StepFilters(bank.states, block.subspan(at));
    ClearState(bank.states, TONE_GUARD);
    ClearState(bank.states, CAS_GUARD);
}

} // namespace

void ToneSetupCallWaitingBank()
{
    const uint32_t options = CtlGetLineOptions();
    const CountryTone& country = *std::ranges::find_if(
        COUNTRY_TONES, [=](const CountryTone& row) { return !row.option || (options & row.option); });
    const auto window = [=](uint32_t option, int briefWindow) { return options & option ? briefWindow : USUAL_WINDOW; };

    const std::array<int16_t, BANK_FILTERS> coefficients{Coefficient(400),  country.tone,      Coefficient(440),
                                                         Coefficient(2130), Coefficient(2750), country.guard,
                                                         Coefficient(2440)};

    CallWaitingState& bank = CallWaiting();
    bank = {};
    for (size_t lane = 0; lane < coefficients.size(); ++lane)
        bank.states.twiceCoefficient[lane] = 2 * coefficients[lane];
    bank.filters = {{{window(BRIEF_400_TONE, 3)},
                     {window(BRIEF_COUNTRY_TONE, 1)},
                     {window(BRIEF_440_TONE, 4)},
                     {CAS_WINDOW},
                     {CAS_WINDOW},
                     {1},
                     {1}}};
    bank.toneGuard = {country.guardWindowSamples, INITIAL_BACKGROUND};
    bank.casGuard = {BLOCK_SAMPLES, INITIAL_BACKGROUND};
}

void ToneArmCallWaiting(bool armed)
{
    CallWaiting().armed = armed;
}

void ToneDetectCallWaiting(ConstSamples block, ModulationMask pumpType)
{
    CallWaitingState& bank = CallWaiting();
    if (!bank.armed)
        return;

    StepBank(bank, block);
    const bool sensitive = pumpType == Modulation::V90 && (CtlGetLineOptions() & (BRIEF_COUNTRY_TONE | BRIEF_400_TONE));
    const int64_t toneReference = std::max((Background(bank.toneGuard) * (sensitive ? 6 : 12)) >> 4, MIN_REFERENCE);
    const int64_t casReference = std::max(Background(bank.casGuard) >> 2, MIN_REFERENCE);

    bool tone = false;
    for (const BankFilter filter : {TONE_400, COUNTRY_TONE, TONE_440})
        tone |= HearsTone(bank, filter, toneReference);
    if (ToneCheckDualPair(bank, casReference))
        Report(DpFilterPumpEvent, Status::CAS_TONE);
    else if (tone)
        Report(DpFilterPumpEvent, Status::CALL_WAITING_TONE);
}
