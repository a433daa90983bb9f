// Three combs that each remove the probing signal's period and one longer period.
#include "pumps/v34/phase2/digital_detector.h"

#include "pumps/v34/phase2/probe_signal.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int SETTLING = Phase2Ms(90);
constexpr int ANALOG_PERIOD = 512;
constexpr int DIGITAL_PERIOD = 576;
constexpr int RBS_PERIOD = 384;
constexpr int COMB_NOISE_GAIN = 6 * UNITS_PER_DB;

/// 900 to 3600 Hz, Q15.
constexpr Sample BAND_PASS[DigitalDetector::FILTER_TAPS] = {
    -485,  -492,  504,   53,   440,   1079, -17,  1321, -83,  -776, 356,  -4034, -892, -4056, -7997, 15074,
    15074, -7997, -4056, -892, -4034, 356,  -776, -83,  1321, -17,  1079, 440,   53,   504,   -492,  -485};

/// The energy of the newest frame after (1 - z^-64)(1 - z^-period).
int64_t V34Phase2CombEnergy(const DigitalDetector& detector, int period)
{
    const auto& x = detector.delayLine;
    int64_t energy = 0;
    for (int i = DigitalDetector::LONGEST_LAG; i < Count(x); ++i) {
        const int64_t rest = x[i] - x[i - PROBE_PERIOD] - x[i - period] + x[i - period - PROBE_PERIOD];
        energy += rest * rest;
    }
    return energy;
}

} // namespace

void V34Phase2DigitalDetector(DigitalDetector& detector, ConstSamples frame)
{
    DspShiftIn(detector.input, frame);
    DspSlide(detector.delayLine, PHASE2_FRAME);
    const Samples filtered = std::span{detector.delayLine}.last(PHASE2_FRAME);
    DspFirFilter(detector.input, BAND_PASS, 15, filtered);

    if (detector.samplesSeen < SETTLING) {
        detector.samplesSeen += PHASE2_FRAME;
        return;
    }
    for (const Sample x : filtered)
        detector.total += x * x;
    detector.analog += V34Phase2CombEnergy(detector, ANALOG_PERIOD);
    detector.digital += V34Phase2CombEnergy(detector, DIGITAL_PERIOD);
    detector.rbs += V34Phase2CombEnergy(detector, RBS_PERIOD);
}

DetectorSnrs V34Phase2DetectorSnrs(const DigitalDetector& detector)
{
    const auto snr = [&](int64_t rest) {
        return Wrap16(DspPowerToDb(DspDivideNormalised(detector.total, rest, 0)) + COMB_NOISE_GAIN);
    };
    return {snr(detector.analog), snr(detector.digital), snr(detector.rbs)};
}
