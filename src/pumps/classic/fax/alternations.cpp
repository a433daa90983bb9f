#include "pumps/classic/fax/alternations.h"

#include "signal/dsp/energy.h"

AlternationSearch SearchAlternations(const Equaliser& eq, const AlternationTest& test)
{
    const int span = 2 * test.windowSymbols;
    AlternationSearch found{};
    for (int ago = 2 * (eq.symbols - 1); ago >= 0; ago -= 2) {
        const ConstPoints both = eq.Window().last(2 * span + ago).first(2 * span);
        const ConstPoints now = both.last(span), before = both.first(span);
        const int64_t energyNow = DspEnergyScaled16(now), energyBefore = DspEnergyScaled16(before);
        const int64_t total = energyNow + energyBefore;
        const int64_t evenLag = DspDotScaled16(now, before), oddLag = DspDotScaled16(now, both.subspan(2));

        const bool level = 3 * energyNow > 2 * energyBefore && 3 * energyBefore > 2 * energyNow;
        const bool alternates = 3 * evenLag > total && (test.opposite ? -3 * oddLag > total : 3 * oddLag < total);
        found.run = level && alternates ? found.run + 1 : 0;
        if (evenLag < 0 && !found.ended) {
            found.ended = true;
            found.endedAgo = ago;
        }
    }
    return found;
}
