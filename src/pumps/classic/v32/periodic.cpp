#include "pumps/classic/v32/periodic.h"

#include "pumps/classic/v32/modes.h"
#include "signal/dsp/energy.h"

namespace {

using enum Likeness;

constexpr int32_t SILENT_ENERGY = 609;

// All three lines repeat after the first two lags and are inverted after the third; only 1800 Hz repeats after the
// last.
constexpr int SHORT_PERIOD_LAG = 12;
constexpr int PERIOD_LAG = 48;
constexpr int INVERTING_LAG = 54;
constexpr int CARRIER_LAG = 52;

} // namespace

Likeness V32Classify(ConstSamples x, int lag)
{
    const ConstSamples earlier = x.first(V32_CLASSIFIER_WINDOW), later = x.subspan(lag, V32_CLASSIFIER_WINDOW);
    const int32_t before = DspEnergyScaled16(earlier), after = DspEnergyScaled16(later);
    if (before <= SILENT_ENERGY && after <= SILENT_ENERGY)
        return NONE;
    if (before < after / 2)
        return RISE;
    if (after < before / 2)
        return FALL;

    // A correlation of 0.6 will do, but the bare carrier must be told from the alternations by one of 0.75.
    const int64_t likeness = int64_t{DspDotScaled16(earlier, later)} * (lag == CARRIER_LAG ? 8 : 10);
    const int64_t bound = 3 * (int64_t{before} + after);
    return likeness > bound ? IN_PHASE : likeness < -bound ? ANTI_PHASE : NONE;
}

void V32DetectPeriodic(ConstSamples history, V32Detections& found)
{
    const auto classify = [=](int position, int lag) { return V32Classify(history.subspan(position), lag); };
    const auto reversedAt = [=](int position) {
        return classify(position, PERIOD_LAG) == ANTI_PHASE && classify(position, INVERTING_LAG) == IN_PHASE;
    };

    for (int position = V32_SEARCH_STEP - 1; position < V32_GROUP_SAMPLES; position += V32_SEARCH_STEP) {
        switch (classify(position, PERIOD_LAG)) {
        case NONE: break;
        case RISE: found.signalStart = true; break;
        case FALL: found.signalEnd = true; break;
        case IN_PHASE:
            if (classify(position, INVERTING_LAG) == ANTI_PHASE && classify(position, SHORT_PERIOD_LAG) == IN_PHASE) {
                found.periodic = true;
                found.tone1800 |= classify(position, CARRIER_LAG) == IN_PHASE;
            }
            break;
        case ANTI_PHASE:
            if (classify(position, INVERTING_LAG) != IN_PHASE)
                break;
            found.phaseReversal = true;
            found.reversalPosition = V32_GROUP_SAMPLES - V32Bisect(position, reversedAt);
            return;
        }
    }
}
