// Cadence analysis.
#include "signal/tones/cadence.h"

#include <algorithm>

namespace {

constexpr int DEBOUNCE_BLOCKS = 4;
constexpr int32_t BLOCK_MS = BLOCK_SAMPLES * 1000 / CODEC_RATE_HZ;
/// What the periods before the start are taken to have lasted.
constexpr int32_t UNKNOWN_PERIOD_MS = 6250;

bool IsOn(const CadenceTracker& t)
{
    return t.position % 2 == 1;
}

bool CyclesFit(const CadenceTracker& t)
{
    const auto fits = [&](int cycle, MsRange off, MsRange on) {
        return off.Holds(t.periodsMs[2 * cycle]) && on.Holds(t.periodsMs[2 * cycle + 1]);
    };
    const auto isA = [&](int cycle) { return fits(cycle, t.cadence.offA, t.cadence.onA); };
    const auto isB = [&](int cycle) { return fits(cycle, t.cadence.offB, t.cadence.onB); };
    if (t.halfIsEnough)
        return isA(0) || isB(0) || isA(1) || isB(1);
    return (isA(0) && isB(1)) || (isB(0) && isA(1));
}

void EndPeriod(CadenceTracker& t)
{
    if (!IsOn(t)) {
        t.recognised = false;
    } else if (t.cadence != Cadence{}) {
        t.cycles = CyclesFit(t) ? std::min(t.cycles + 1, t.cyclesNeeded) : 0;
        t.recognised = t.cycles > 0 && (t.recognised || t.cycles == t.cyclesNeeded);
    }
    t.position = (t.position + 1) % Count(t.periodsMs);
    t.periodsMs[t.position] = 0;
}

void ExtendPeriod(CadenceTracker& t)
{
    const Cadence& c = t.cadence;
    int32_t& ms = t.periodsMs[t.position];
    ms = std::min(ms, INT32_MAX - BLOCK_MS) + BLOCK_MS;

    const bool steadyTone = c.onA != MsRange{} && c.offA.min == 0;
    if (ms >= (IsOn(t) ? std::max(c.onA.max, c.onB.max) : std::max(c.offA.max, c.offB.max)))
        t.recognised = false;
    else if (IsOn(t) && steadyTone && ms >= c.onA.min)
        t.recognised = true;
}

} // namespace

CadenceTracker CpdNewCadenceTracker(uint32_t tone, const Cadence& cadence, int cyclesNeeded)
{
    CadenceTracker tracker{.tone = tone, .cadence = cadence, .cyclesNeeded = cyclesNeeded};
    tracker.periodsMs.fill(UNKNOWN_PERIOD_MS);
    return tracker;
}

bool CpdTrackCadence(CadenceTracker& tracker, bool present)
{
    tracker.contraryBlocks = present == IsOn(tracker) ? 0 : tracker.contraryBlocks + 1;
    if (tracker.contraryBlocks == DEBOUNCE_BLOCKS) {
        tracker.contraryBlocks = 0;
        EndPeriod(tracker);
    } else {
        ExtendPeriod(tracker);
    }
    return tracker.recognised;
}
