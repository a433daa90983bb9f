// The energy-window search and the periodic-pattern search.
#include "signal/dsp/search.h"

#include "signal/dsp/energy.h"

namespace {

/// Up to this total, the threshold's product fits 32 bits before its shift.
constexpr int32_t MAX_SMALL_ENERGY = 0xFFFFF;

constexpr int32_t MIN_PATTERN_ENERGY = 610;
constexpr int OFFSET_WINDOW = 16;
constexpr int PATTERN_WINDOW = 10;
constexpr int PATTERN_STEP = 12;

constexpr int32_t Square(int32_t value)
{
    return value * value;
}

template <typename Energy>
int32_t SumOf(int count, Energy energy)
{
    int32_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += energy(i);
    return sum;
}

template <typename Energy>
int FindPeak(int length, int window, int threshold, Energy energy)
{
    int32_t inWindow = SumOf(window, energy);
    uint32_t best = 0;
    int bestStart = 0;
    for (int start = 0; start < length - window; ++start) {
        if (static_cast<uint32_t>(inWindow) > best) {
            best = inWindow;
            bestStart = start;
        }
        inWindow += energy(start + window) - energy(start);
    }
    const int32_t total = SumOf(length, energy);
    const uint32_t needed =
        total > MAX_SMALL_ENERGY ? (total >> 12) * threshold : static_cast<uint32_t>(total * threshold) >> 12;
    return best < needed ? NO_ENERGY_PEAK : bestStart;
}

template <typename Energy>
int FindPeakUnlessOverflowed(int length, int window, int threshold, Energy energy)
{
    if (SumOf(window, energy) < 0 || SumOf(length, energy) < 0)
        return NO_ENERGY_PEAK;
    return FindPeak(length, window, threshold, energy);
}

bool RepeatsUnreversed(uint32_t flags)
{
    return (flags & (PERIODIC_REPEATS | PERIODIC_REVERSED)) == PERIODIC_REPEATS;
}

/// Bisects the step that ends at `high` for the first position at which the pattern no longer repeats.
int LocateReversal(const Sample* block, int lag, int high)
{
    for (int low = high - (PATTERN_STEP - 1); low < high;) {
        const int middle = (low + high) / 2;
        if (RepeatsUnreversed(V34ClassifyPeriodicSignal(PATTERN_WINDOW, lag, 0, block + middle - PATTERN_WINDOW)))
            low = middle + 1;
        else
            high = middle;
    }
    return high - PATTERN_WINDOW;
}

} // namespace

int DspFindEnergyPeak16(ConstSamples x, int window, int threshold)
{
    return FindPeak(Count(x), window, threshold, [=](int i) { return Square(x[i] >> 2); });
}

int DspFindEnergyPeak16(ConstPoints x, int window, int threshold)
{
    return FindPeak(Count(x), window, threshold, [=](int i) { return Square(x[i].re >> 2) + Square(x[i].im >> 2); });
}

int DspFindEnergyPeak32(ConstLongSamples x, int window, int shift, int threshold)
{
    return FindPeakUnlessOverflowed(Count(x), window, threshold, [=](int i) { return Square(x[i] >> shift); });
}

int DspFindEnergyPeak32(std::span<const Complex32> x, int window, int shift, int threshold)
{
    return FindPeakUnlessOverflowed(Count(x), window, threshold,
                                    [=](int i) { return Square(x[i].re >> shift) + Square(x[i].im >> shift); });
}

uint32_t V34ClassifyPeriodicSignal(int count, int lag1, int lag2, const Sample* end)
{
    const auto blockAt = [=](int lag) { return ConstSamples{end - lag - count, end - lag}; };
    const int32_t energy = DspEnergyScaled16(blockAt(0));
    const int32_t earlierEnergy = DspEnergyScaled16(blockAt(lag1));
    if (energy < MIN_PATTERN_ENERGY && earlierEnergy < MIN_PATTERN_ENERGY)
        return 0;

    const ConstSamples latest{end - OFFSET_WINDOW, end};
    const int32_t offsetEnergy = Square(DspSum16(latest) >> 4);
    if (DspEnergyScaled16(latest) < offsetEnergy + (offsetEnergy >> 2))
        return 0;

    uint32_t flags = 0;
    const int32_t both = energy + earlierEnergy;
    const int32_t likeness = DspDotScaled16(blockAt(0), blockAt(lag1));
    if (likeness < -(both >> 4))
        flags |= PERIODIC_REVERSED;
    if (4 * likeness > both + (both >> 1))
        flags |= PERIODIC_REPEATS;
    if (lag2 != 0) {
        const int32_t secondBoth = energy + DspEnergyScaled16(blockAt(lag2));
        const int32_t secondLikeness = DspDotScaled16(blockAt(0), blockAt(lag2));
        if (secondLikeness + (secondLikeness >> 2) > (secondBoth >> 3) + (secondBoth >> 2))
            flags |= PERIODIC_SECOND_LAG;
    }
    return flags;
}

void DspSetPatternSearch(PatternSearch& search, int lag2, int lag1, PatternCallback callback)
{
    search = {.callback = callback, .armed = false, .lag1 = lag1, .lag2 = lag2};
}

void DspSearchPattern(PatternSearch& search, ConstSamples block)
{
    if (!search.callback || Count(block) < PATTERN_STEP)
        return;
    bool armed = search.armed;
    uint32_t throughout = ~0u;
    for (int position = PATTERN_STEP - 1; position < Count(block) && (armed || throughout); position += PATTERN_STEP) {
        const uint32_t flags = V34ClassifyPeriodicSignal(PATTERN_WINDOW, search.lag1, search.lag2,
                                                         block.data() + position - PATTERN_WINDOW);
        throughout &= flags;
        if (armed && !RepeatsUnreversed(flags)) {
            armed = false;
            search.callback(Pattern::REVERSAL, LocateReversal(block.data(), search.lag1, position));
        }
    }
    if (throughout & PERIODIC_REPEATS)
        search.callback(Pattern::PERIODIC, 0);
    if (throughout & PERIODIC_SECOND_LAG)
        search.callback(Pattern::SECOND_LAG, 0);
}
