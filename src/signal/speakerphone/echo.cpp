// Double-talk detector, echo canceller and delay probe.
#include "signal/speakerphone/echo.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/fft.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

#include <utility>

namespace {

constexpr int BINS = SPK_WINDOW / 2;
constexpr int NO_ECHO_SAMPLES = CODEC_RATE_HZ / 2;
/// Keeps a full-scale tone within the 16 bits of a bin.
constexpr int HEADROOM_SHIFT = 3;

/// Keeps the step small while the far signal is.
constexpr int32_t MIN_ENERGY = 100;

using Probe = SpkDelayProbeState;
/// 1000 Hz.
constexpr std::array<Sample, Probe::PERIOD> PROBE_CYCLE{4096, 2896, 0, -2896, -4096, -2896, 0, 2896};
constexpr int PROBE_START = 2048;
constexpr int PROBE_END = PROBE_START + 2 * Probe::HALF;
constexpr int SEARCH_END = PROBE_END + SPK_MAX_DELAY;

/// The magnitudes of some bins, less their mean, as a vector of length Q14_ONE.
void SpkNormalisedSpectrum(ConstSamples window, int firstBin, Samples shape)
{
    std::array<Sample, SPK_WINDOW> scaled;
    std::array<Complex16, BINS> bins;
    DspScaleShift16(window, 1, HEADROOM_SHIFT, scaled);
    DspRealFft(scaled, bins);
    for (int i = 0; i < Count(shape); ++i)
        shape[i] = Wrap16(DspIntSqrt(Norm(bins[firstBin + i]) >> 2));

    DspAddConst16(shape, -DspSum16(shape) / Count(shape), shape);
    const int spread = DspIntSqrt(DspEnergy16(shape));
    for (Sample& magnitude : shape)
        magnitude = spread ? Saturate16(magnitude * Q14_ONE / spread) : 0;
}

/// The measure is least when the reversed half of the tone has just come back in full.
void SpkProbeCorrelate(Probe& probe, Sample microphone)
{
    DspShiftIn(probe.heard, std::array{microphone});
    const int32_t newest = RoundShift(DspDotProduct16(probe.heard, PROBE_CYCLE), 12);
    const int64_t middle = probe.filtered[(probe.time + Probe::HALF) % Count(probe.filtered)];
    const int64_t oldest = std::exchange(probe.filtered[probe.time % Count(probe.filtered)], newest);
    probe.correlation += (newest - oldest) * middle;
    probe.energy += int64_t{newest} * newest - oldest * oldest; // of both halves
    if (probe.time < PROBE_END || probe.energy == 0)
        return;
    if (const int32_t ratio = DspDivideNormalised(probe.correlation, probe.energy, 15); ratio < probe.bestRatio) {
        probe.bestRatio = ratio;
        probe.bestDelay = probe.time - PROBE_END;
    }
}

} // namespace

SpkEchoEvidence SpkDoubleTalk(SpkDoubleTalkState& detector, const SpkDoubleTalkTuning& tuning, ConstSamples near,
                              ConstSamples far)
{
    DspShiftIn(detector.near, near);
    if (SpkLevel(far) < tuning.farLevel)
        return {};
    if (SpkLevel(detector.near) < tuning.nearLevel) {
        detector.quietSamples = std::min(detector.quietSamples + Count(near), NO_ECHO_SAMPLES);
        return {.noEcho = detector.quietSamples == NO_ECHO_SAMPLES};
    }
    detector.quietSamples = 0;

    std::array<Sample, BINS> buffers[2];
    const Samples nearShape = Samples{buffers[0]}.first(tuning.binCount);
    const Samples farShape = Samples{buffers[1]}.first(tuning.binCount);
    SpkNormalisedSpectrum(detector.near, tuning.firstBin, nearShape);
    SpkNormalisedSpectrum(far, tuning.firstBin, farShape);
    return {.coherence = DspDotScaled16(nearShape, farShape)};
}

int32_t SpkStepFactor(int32_t coherence, int32_t floor, int32_t maximum)
{
    const int32_t span = (SPK_FULL_COHERENCE - floor) >> 4;
    return (maximum * std::clamp((coherence - floor) >> 4, 0, span) + span / 2) / span;
}

void SpkEchoCanceller(LongSamples taps, ConstSamples far, int32_t step, Samples near)
{
    const auto energyOf = [](Sample x) { return RoundShift(x * x, 10); };
    int32_t energy = 0;
    for (const Sample x : far.first(taps.size() - 1))
        energy += energyOf(x);

    for (size_t i = 0; i < near.size(); ++i) {
        const ConstSamples window = far.subspan(i, taps.size());
        energy += energyOf(window.back());
        int64_t estimate = Bit(15);
        for (size_t k = 0; k < taps.size(); ++k)
            estimate += int64_t{window[k]} * taps[k];

        const bool clipped = near[i] == INT16_MAX || near[i] == INT16_MIN;
        near[i] = Saturate16(near[i] - static_cast<int32_t>(estimate >> 16));
        if (step != 0 && !clipped) {
            const int32_t divisor = RoundShift(energy, 8) + MIN_ENERGY;
            const int32_t mu = (step * near[i] + divisor / 2) / divisor;
            for (size_t k = 0; k < taps.size(); ++k)
                taps[k] += static_cast<int32_t>((int64_t{mu} * window[k] + Bit(13)) >> 14);
        }
        energy -= energyOf(window.front());
    }
}

void SpkSetEchoDelay(LongSamples taps, int change)
{
    const size_t move = std::min<size_t>(Abs(change), taps.size());
    if (change > 0) {
        DspCopy(taps.first(taps.size() - move), taps.subspan(move));
        DspZero(taps.first(move));
    } else {
        DspSlide(taps, move);
        DspZero(taps.last(move));
    }
}

int SpkDelayProbe(Probe& probe, ConstSamples microphone, Samples speaker)
{
    for (size_t i = 0; i < speaker.size() && probe.time < SEARCH_END; ++i) {
        const int sign = probe.time < PROBE_START || probe.time >= PROBE_END ? 0
                         : probe.time < PROBE_START + Probe::HALF            ? 1
                                                                             : -1;
        speaker[i] = Wrap16(sign * PROBE_CYCLE[probe.time % Probe::PERIOD]);
        SpkProbeCorrelate(probe, microphone[i]);
        if (++probe.time == SEARCH_END)
            return probe.bestDelay;
    }
    return 0;
}
