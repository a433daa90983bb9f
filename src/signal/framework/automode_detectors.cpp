// The automode monitor's probe filters and band detectors.
#include "signal/framework/automode_detectors.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"
#include "signal/framework/automode_filters.h"

namespace {

constexpr int32_t MIN_ENERGY = 20000;
constexpr int USUAL_GROUPS = 30;
/// Longer than the calling tone, which has the same frequency.
constexpr int V23_FORWARD_GROUPS = 333;

struct Band {
    Role listener;
    ModulationMask signal;
    const Sample* filter;
    int groups = USUAL_GROUPS;
};

constexpr Band BANDS[DETECTOR_BANDS] = {
    {Role::ANSWERING, Modulation::V23, BAND_V23_BACKWARD},
    {Role::ANSWERING, Modulation::V21, BAND_V21_LOW},
    {Role::ANSWERING, Modulation::V22, BAND_V22_LOW},
    {Role::ANSWERING, Modulation::BELL103, BAND_BELL103_LOW},
    {Role::ANSWERING, Modulation::V32, BAND_V32_AA},
    {Role::CALLING, Modulation::V32, BAND_V32_AC},
    {Role::CALLING, Modulation::V23, BAND_V23_FORWARD, V23_FORWARD_GROUPS},
    {Role::CALLING, Modulation::V21, BAND_V21_HIGH},
    {Role::CALLING, Modulation::V25, BAND_ANSWER_TONE},
    {Role::CALLING, Modulation::BELL103, BAND_BELL103_HIGH},
    {Role::CALLING, Modulation::V22, BAND_V22_HIGH},
};
constexpr int V22_LOW_BAND = 2;
constexpr int V32_AA_BAND = 4;

int32_t Smooth(int32_t& average, int32_t energy)
{
    return average += (energy - average) >> 5;
}

} // namespace

void AutoSelectProbeFilter(AutomodeDetectors& d, ModulationMask trying)
{
    const bool calling = d.role == Role::CALLING;
    switch (trying) {
    case Modulation::V25: d.probeFilter = PROBE_ANSWER_TONE; break;
    case Modulation::V21: d.probeFilter = calling ? PROBE_V21_CALLING : PROBE_V21_ANSWERING; break;
    case Modulation::V22:
    case Modulation::BELL103: d.probeFilter = calling ? PROBE_V22_CALLING : PROBE_V22_ANSWERING; break;
    case Modulation::V23: d.probeFilter = calling ? PROBE_V23_CALLING : PROBE_V23_ANSWERING; break;
    case Modulation::V32: d.probeFilter = calling ? PROBE_V32_CALLING : PROBE_V32_ANSWERING; break;
    default: d.probeFilter = calling ? PROBE_V8_CALLING : PROBE_ANSWER_TONE;
    }
}

ModulationMask AutoDetectSignals(AutomodeDetectors& d, ConstSamples group)
{
    std::array<Sample, BLOCK_SAMPLES> filtered;
    DspShiftIn(d.probeLine, group);
    DspFirFilter(d.probeLine, {d.probeFilter, AUTOMODE_TAPS}, 15, filtered);
    DspShiftIn(d.bandLine, filtered);
    // Taken with the delay of the band filters.
    const int32_t whole =
        Smooth(d.averages[0], DspEnergyScaled16(ConstSamples{d.bandLine}.subspan(AUTOMODE_TAPS / 2, BLOCK_SAMPLES)));

    const LongSamples averages = LongSamples{d.averages}.subspan(1);
    ModulationMask heard = 0;
    for (int i = 0; i < DETECTOR_BANDS; ++i) {
        const Band& band = BANDS[i];
        if (band.listener != d.role)
            continue;
        DspFirFilter(d.bandLine, {band.filter, AUTOMODE_TAPS}, 15, filtered);
        const int32_t energy = DspEnergyScaled16(filtered);
        const int32_t average = Smooth(averages[i], energy);
        const bool alone = i != V32_AA_BAND || averages[V22_LOW_BAND] < average / 4;
        const bool counts = whole > MIN_ENERGY && energy > MIN_ENERGY && average > whole / 4 && alone;
        d.counts[i] = counts ? std::min(d.counts[i] + 1, band.groups) : 0;
        if (d.counts[i] == band.groups)
            heard |= band.signal;
    }
    return heard;
}
