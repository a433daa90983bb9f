// The call-waiting detector: a bank of Goertzel filters, judged against two that measure the background.
#include "signal/tones/call_waiting.h"

#include "base/const_math.h"
#include "base/settings.h"
#include "signal/dsp/fixed_point.h"
#include "signal/framework/data_call.h"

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
constexpr size_t BANK_FILTERS = 7;
/// The filters that step together in vectors: the bank's seven and a spare.
constexpr size_t LANES = 8;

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

int32_t Resonance(const GoertzelFilter& filter, int32_t state)
{
    return RoundShift(2 * filter.coefficient * state, 14);
}

/// One sample's step of a filter whose state is in s1 and s2, with its halvings in `halvings`.
void Step(Sample x, int32_t twiceCoefficient, int32_t& s1, int32_t& s2, int& halvings)
{
    int32_t s = (x >> halvings) + RoundShift(twiceCoefficient * s1, 14) - s2;
    for (; Abs(s) > MAX_STATE; ++halvings) {
        s >>= 1;
        s1 >>= 1;
    }
    s2 = s1;
    s1 = s;
}

/// Runs filters that hear the same block side by side, so that each one's chain of steps hides the others' latency.
/// Their states are held apart from the records while they run, where the compiler can keep them in registers.
template <size_t N>
void StepTogether(ConstSamples block, const std::array<GoertzelFilter*, N>& filters)
{
    std::array<int32_t, N> s1, s2, coefficients;
    std::array<int, N> halvings;
    for (size_t i = 0; i < N; ++i) {
        s1[i] = filters[i]->s1;
        s2[i] = filters[i]->s2;
        coefficients[i] = 2 * filters[i]->coefficient;
        halvings[i] = filters[i]->halvings;
    }
    for (const Sample x : block)
        for (size_t i = 0; i < N; ++i)
            Step(x, coefficients[i], s1[i], s2[i], halvings[i]);
    for (size_t i = 0; i < N; ++i) {
        filters[i]->s1 = s1[i];
        filters[i]->s2 = s2[i];
        filters[i]->halvings = halvings[i];
    }
}

#if defined(__SSE2__)
/// Four of the bank's filters side by side in the lanes of vectors, which step through a sample together. A state
/// fits 16 bits, so each product is a multiply-add of 16-bit pairs; so is the sample's halving, as a product with
/// 2^(14 - halvings) that is then shifted down, which holds while a filter has been halved at most 14 times.
struct FourLanes {
    static constexpr int MOST_HALVINGS = 14;

    __m128i s1, s2, twiceCoefficient, scale, halvings;

    /// One sample's Step up to the test of the state's size: the next state, not yet taken.
    __m128i Next(__m128i x) const
    {
        const __m128i rounding = _mm_set1_epi32(static_cast<int32_t>(Bit(13)));
        const __m128i shifted = _mm_srai_epi32(_mm_madd_epi16(x, scale), MOST_HALVINGS);
        const __m128i resonance = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(s1, twiceCoefficient), rounding), 14);
        return _mm_sub_epi32(_mm_add_epi32(shifted, resonance), s2);
    }

    /// Halves the filters whose next state s is too large, until none is; false if one has now been halved too often
    /// for the lanes.
    bool Bound(__m128i& s)
    {
        bool fits = true;
        for (__m128i over = Outside(s); _mm_movemask_epi8(over) != 0; over = Outside(s)) {
            s = Select(over, _mm_srai_epi32(s, 1), s);
            s1 = Select(over, _mm_srai_epi32(s1, 1), s1);
            scale = Select(over, _mm_srai_epi32(scale, 1), scale);
            halvings = _mm_sub_epi32(halvings, over);
            fits = _mm_movemask_epi8(_mm_cmpgt_epi32(halvings, _mm_set1_epi32(MOST_HALVINGS))) == 0;
        }
        return fits;
    }

    void Take(__m128i s)
    {
        s2 = s1;
        s1 = s;
    }

    static __m128i Outside(__m128i s)
    {
        return _mm_or_si128(_mm_cmpgt_epi32(s, _mm_set1_epi32(MAX_STATE)),
                            _mm_cmplt_epi32(s, _mm_set1_epi32(-MAX_STATE)));
    }

    /// Whether a state of either set of lanes is too large: both in one vector of 16-bit lanes, where those beyond
    /// 16 bits saturate and stay too large.
    static bool EitherOutside(__m128i low, __m128i high)
    {
        const __m128i both = _mm_packs_epi32(low, high);
        const __m128i over = _mm_or_si128(_mm_cmpgt_epi16(both, _mm_set1_epi16(static_cast<int16_t>(MAX_STATE))),
                                          _mm_cmplt_epi16(both, _mm_set1_epi16(static_cast<int16_t>(-MAX_STATE))));
        return _mm_movemask_epi8(over) != 0;
    }

    static __m128i Select(__m128i mask, __m128i chosen, __m128i other)
    {
        return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
    }
};

/// The bank's seven filters and a spare in two sets of lanes.
class BankLanes {
public:
    explicit BankLanes(const std::array<GoertzelFilter*, BANK_FILTERS>& bank)
    {
        std::ranges::copy(bank, filters.begin());
        alignas(16) std::array<int32_t, LANES> s1{}, s2{}, coefficients{}, scales{}, halvings{};
        for (size_t i = 0; i < bank.size(); ++i) {
            s1[i] = bank[i]->s1;
            s2[i] = bank[i]->s2;
            coefficients[i] = static_cast<uint16_t>(2 * bank[i]->coefficient);
            halvings[i] = bank[i]->halvings;
            scales[i] = halvings[i] <= FourLanes::MOST_HALVINGS ? 1 << (FourLanes::MOST_HALVINGS - halvings[i]) : 0;
            fits = fits && halvings[i] <= FourLanes::MOST_HALVINGS;
        }
        for (size_t v = 0; v < lanes.size(); ++v)
            lanes[v] = {Load(s1, v), Load(s2, v), Load(coefficients, v), Load(scales, v), Load(halvings, v)};
    }

    /// Steps through the samples while every filter fits the lanes; returns how many it took.
    size_t Run(ConstSamples block)
    {
        FourLanes low = lanes[0], high = lanes[1];
        size_t i = 0;
        for (; fits && i < block.size(); ++i) {
            const __m128i x = _mm_set1_epi32(static_cast<uint16_t>(block[i]));
            __m128i lowNext = low.Next(x), highNext = high.Next(x);
            if (FourLanes::EitherOutside(lowNext, highNext)) {
                const bool lowFits = low.Bound(lowNext);
                fits = high.Bound(highNext) && lowFits;
            }
            low.Take(lowNext);
            high.Take(highNext);
        }
        lanes = {low, high};
        return i;
    }

    /// Back into the filters' records.
    void Store() const
    {
        alignas(16) std::array<int32_t, LANES> s1, s2, halvings;
        for (size_t v = 0; v < lanes.size(); ++v) {
            Store(s1, v, lanes[v].s1);
            Store(s2, v, lanes[v].s2);
            Store(halvings, v, lanes[v].halvings);
        }
        for (size_t i = 0; i < BANK_FILTERS; ++i) {
            filters[i]->s1 = s1[i];
            filters[i]->s2 = s2[i];
            filters[i]->halvings = halvings[i];
        }
    }

private:
    static __m128i Load(const std::array<int32_t, LANES>& values, size_t v)
    {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(values.data()) + v);
    }

    static void Store(std::array<int32_t, LANES>& values, size_t v, __m128i vector)
    {
        _mm_store_si128(reinterpret_cast<__m128i*>(values.data()) + v, vector);
    }

    std::array<GoertzelFilter*, BANK_FILTERS> filters{};
    std::array<FourLanes, LANES / 4> lanes{};
    bool fits = true;
};

/// Steps the filters through the block in the lanes, and where one has been halved too often, as StepTogether does.
void StepLanes(ConstSamples block, const std::array<GoertzelFilter*, BANK_FILTERS>& filters)
{
    BankLanes lanes(filters);
    const size_t done = lanes.Run(block);
    lanes.Store();
    if (done < block.size())
        StepTogether(block.subspan(done), filters);
}
#endif

/// Once the filter has taken a block: at the end of a window, its power shifted right by filter.exponent.
std::optional<int32_t> ToneGoertzelEnd(GoertzelFilter& filter)
{
    const int32_t s1 = filter.s1, s2 = filter.s2;
    if (++filter.blocks < filter.window)
        return std::nullopt;

    filter.exponent = 2 * filter.halvings;
    filter.s1 = filter.s2 = filter.blocks = filter.halvings = 0;
    const int64_t power = int64_t{s1} * (s1 - Resonance(filter, s2)) + s2 * s2;
    return static_cast<int32_t>((power + Bit(14)) >> 15);
}

/// What a background filter's average stands for.
int64_t Background(const BackgroundFilter& background)
{
    return int64_t{background.average} << background.exponent;
}

/// At the end of a window, its power shifted right by filter.exponent.
std::optional<int32_t> ToneGoertzelRun(ConstSamples block, GoertzelFilter& filter)
{
    StepTogether(block, std::array{&filter});
    return ToneGoertzelEnd(filter);
}

/// Takes the power at the end of one of the background filter's windows into its average.
void TakeWindow(BackgroundFilter& background, int32_t power)
{
    const int64_t average = (int64_t{background.average} << background.exponent) >> background.filter.exponent;
    background.average = static_cast<int32_t>(std::clamp<int64_t>(average + ((power - average) >> 3), 1, INT32_MAX));
    background.exponent = background.filter.exponent;
}

/// A guard's window is one run, so every run gives a power.
int32_t WindowPower(std::optional<int32_t> power)
{
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
    return *power;
}

int64_t ToneGoertzelAverage(ConstSamples block, BackgroundFilter& background)
{
    for (; Count(block) >= background.windowSamples; block = block.subspan(background.windowSamples))
        TakeWindow(background, WindowPower(ToneGoertzelRun(block.first(background.windowSamples), background.filter)));
    return Background(background);
}

bool StandsOut(int32_t power, const GoertzelFilter& filter, int64_t reference)
{
    return power > std::max<int64_t>((BLOCK_SAMPLES * filter.window * reference) >> filter.exponent, 1);
}

void Score(GoertzelFilter& filter, bool hit)
{
    filter.hits = hit ? std::min(filter.hits + 1, TONE_HITS) : 0;
}

bool HearsTone(GoertzelFilter& filter, int64_t reference)
{
    if (const auto power = ToneGoertzelEnd(filter))
        Score(filter, StandsOut(*power, filter, reference));
    return filter.hits >= TONE_HITS;
}

/// The pair's hits are counted in the lower filter.
bool ToneCheckDualPair(GoertzelFilter& low, GoertzelFilter& high, int64_t reference)
{
    const auto lowPower = ToneGoertzelEnd(low);
    const auto highPower = ToneGoertzelEnd(high);
    if (lowPower && highPower) {
        const int64_t lowLevel = int64_t{*lowPower} << low.exponent;
        const int64_t highLevel = int64_t{*highPower} << high.exponent;
        const bool balanced = highLevel < 6 * lowLevel && lowLevel < 3 * highLevel;
        Score(low, balanced && StandsOut(*lowPower, low, reference) && StandsOut(*highPower, high, reference));
    }
    return low.hits >= CAS_HITS;
}

/// Steps every filter through the block, and takes the background filters' windows into their averages. The
/// filters run side by side in whole blocks, whose ends are the ends of the guards' windows; a block of another length
/// gives the guards only its whole windows.
void StepBank(CallWaitingState& bank, ConstSamples block)
{
    const std::array tones{&bank.tones[0], &bank.tones[1], &bank.tones[2], &bank.casLow, &bank.casHigh};
#if defined(__SSE2__)
    if (block.size() % BLOCK_SAMPLES == 0) {
        const std::array all{
            tones[0], tones[1], tones[2], tones[3], tones[4], &bank.toneGuard.filter, &bank.casGuard.filter};
        const auto window = static_cast<size_t>(bank.toneGuard.windowSamples);
        for (size_t at = 0; at < block.size(); at += window) {
            StepLanes(block.subspan(at, window), all);
            TakeWindow(bank.toneGuard, WindowPower(ToneGoertzelEnd(bank.toneGuard.filter)));
            if ((at + window) % bank.casGuard.windowSamples == 0)
                TakeWindow(bank.casGuard, WindowPower(ToneGoertzelEnd(bank.casGuard.filter)));
        }
        return;
    }
#endif
    ToneGoertzelAverage(block, bank.toneGuard);
    ToneGoertzelAverage(block, bank.casGuard);
    StepTogether(block, tones);
}

} // namespace

void ToneSetupCallWaitingBank()
{
    const uint32_t options = CtlGetLineOptions();
    const CountryTone& country = *std::ranges::find_if(
        COUNTRY_TONES, [=](const CountryTone& row) { return !row.option || (options & row.option); });
    const auto window = [=](uint32_t option, int briefWindow) { return options & option ? briefWindow : USUAL_WINDOW; };

    CallWaiting() = {
        .tones{{{Coefficient(400), window(BRIEF_400_TONE, 3)},
                {country.tone, window(BRIEF_COUNTRY_TONE, 1)},
                {Coefficient(440), window(BRIEF_440_TONE, 4)}}},
        .casLow{Coefficient(2130), CAS_WINDOW},
        .casHigh{Coefficient(2750), CAS_WINDOW},
        .toneGuard{{country.guard, 1}, country.guardWindowSamples, INITIAL_BACKGROUND},
        .casGuard{{Coefficient(2440), 1}, BLOCK_SAMPLES, INITIAL_BACKGROUND},
    };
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
    for (GoertzelFilter& filter : bank.tones)
        tone |= HearsTone(filter, toneReference);
    if (ToneCheckDualPair(bank.casLow, bank.casHigh, casReference))
        Report(DpFilterPumpEvent, Status::CAS_TONE);
    else if (tone)
        Report(DpFilterPumpEvent, Status::CALL_WAITING_TONE);
}
