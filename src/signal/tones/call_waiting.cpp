// The call-waiting detector: a bank of Goertzel filters, judged against two that measure the background.
#include "signal/tones/call_waiting.h"

#include "base/const_math.h"
#include "base/settings.h"
#include "signal/dsp/fixed_point.h"
#include "signal/framework/data_call.h"

#include <optional>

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

int32_t Resonance(const GoertzelFilter& filter, int32_t state)
{
    return RoundShift(2 * filter.coefficient * state, 14);
}

/// One sample's step of a filter whose state is in s1 and s2.
void Step(Sample x, GoertzelFilter& filter, int32_t& s1, int32_t& s2)
{
    int32_t s = (x >> filter.halvings) + Resonance(filter, s1) - s2;
    for (; Abs(s) > MAX_STATE; ++filter.halvings) {
        s >>= 1;
        s1 >>= 1;
    }
    s2 = s1;
    s1 = s;
}

/// Runs filters that hear the same block side by side, so that each one's chain of steps hides the others' latency.
template <size_t N>
void StepTogether(ConstSamples block, const std::array<GoertzelFilter*, N>& filters)
{
    std::array<int32_t, N> s1, s2;
    for (size_t i = 0; i < N; ++i) {
        s1[i] = filters[i]->s1;
        s2[i] = filters[i]->s2;
    }
    for (const Sample x : block)
        for (size_t i = 0; i < N; ++i)
            Step(x, *filters[i], s1[i], s2[i]);
    for (size_t i = 0; i < N; ++i) {
        filters[i]->s1 = s1[i];
        filters[i]->s2 = s2[i];
    }
}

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

/// At the end of a window, its power shifted right by filter.exponent.
std::optional<int32_t> ToneGoertzelRun(ConstSamples block, GoertzelFilter& filter)
{
    StepTogether(block, std::array{&filter});
    return ToneGoertzelEnd(filter);
}

int64_t ToneGoertzelAverage(ConstSamples block, BackgroundFilter& background)
{
    for (; Count(block) >= background.windowSamples; block = block.subspan(background.windowSamples)) {
        // A guard's window is one run, so every run gives a power.
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
        const int32_t power = *ToneGoertzelRun(block.first(background.windowSamples), background.filter);
        const int64_t average = (int64_t{background.average} << background.exponent) >> background.filter.exponent;
        background.average =
            static_cast<int32_t>(std::clamp<int64_t>(average + ((power - average) >> 3), 1, INT32_MAX));
        background.exponent = background.filter.exponent;
    }
    return int64_t{background.average} << background.exponent;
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

    const bool sensitive = pumpType == Modulation::V90 && (CtlGetLineOptions() & (BRIEF_COUNTRY_TONE | BRIEF_400_TONE));
    const int64_t toneReference =
        std::max((ToneGoertzelAverage(block, bank.toneGuard) * (sensitive ? 6 : 12)) >> 4, MIN_REFERENCE);
    const int64_t casReference = std::max(ToneGoertzelAverage(block, bank.casGuard) >> 2, MIN_REFERENCE);

    StepTogether(block, std::array{&bank.tones[0], &bank.tones[1], &bank.tones[2], &bank.casLow, &bank.casHigh});
    bool tone = false;
    for (GoertzelFilter& filter : bank.tones)
        tone |= HearsTone(filter, toneReference);
    if (ToneCheckDualPair(bank.casLow, bank.casHigh, casReference))
        Report(DpFilterPumpEvent, Status::CAS_TONE);
    else if (tone)
        Report(DpFilterPumpEvent, Status::CALL_WAITING_TONE);
}
