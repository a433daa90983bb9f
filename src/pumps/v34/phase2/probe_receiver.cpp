// Gathers the probing tones, and reads their levels, noise and frequency errors from the sums.
#include "pumps/v34/phase2/probe_receiver.h"

#include "base/core.h"
#include "pumps/v34/phase2/filters.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/fft.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

#include <bit>

namespace {

constexpr int FFT_HOP = ProbeReceiver::FFT_POINTS / 2;
constexpr int SETTLING_TRANSFORMS = 10;
constexpr int MAX_LEVEL_INDEX = 4;
constexpr int FULL_TONE_LEVEL = 1229;  // 1/16 dB
constexpr int DB_PER_BIT_Q8 = 12330;   // of a power, in 1/16 dB
constexpr int RATE_PER_OFFSET = 21961; // Q12: from 1/256 Hz to 2^-20 radians a sample
constexpr int MAX_OFFSET = 20 * 256;   // 1/256 Hz
constexpr int MAX_TIMING = 400 * 16;   // 1/16 ppm
constexpr int64_t TONE_SPACING = 150 * 256;

/// 750 to 2550 Hz: the tones that any line carries well enough to measure frequency by.
constexpr int FIRST_OFFSET_TONE = 4;
constexpr int OFFSET_TONES = 9;

/// Turns the samples backwards. The oscillator keeps 16 bits below those it gives out, so its radius holds.
void Correct(ProbeReceiver& rx, Points samples)
{
    const int sine = rx.correctionRate;
    const int versine = RoundShift(sine * sine, 14);
    std::array<Complex16, PHASE2_FRAME / 2> phasors;
    for (Complex16& z : phasors) {
        z = Wrap16(RoundShift(rx.oscillator.re, 16), RoundShift(rx.oscillator.im, 16));
        rx.oscillator.re += RoundShift(sine * z.im - (versine * z.re >> 7), 4);
        rx.oscillator.im -= RoundShift(sine * z.re + (versine * z.im >> 7), 4);
    }
    DspComplexMulQ14(samples, phasors, samples);
    CoreTrace(Trace::PROBE_OFFSET, samples);
}

void Accumulate(ProbeReceiver& rx)
{
    const auto earlier = [&](int hops) -> auto&
    {
        return rx.spectra[(rx.fftCount - hops) % Count(rx.spectra)];
    };
    std::array<uint32_t, PROBE_TONES> noises;
    std::array<Complex32, PROBE_TONES> drifts;
    for (int t = 0; t < PROBE_TONES; ++t) {
        const int bin = PROBE_TONE_TABLE[t].bin;
        const Complex16 x = earlier(0)[bin];
        const Complex16 y = earlier(2)[bin];
        const Complex16 z = earlier(4)[bin];
        ToneSums& tone = rx.tones[t];

        tone.drift.re += RoundShift(x.re * y.re + x.im * y.im, rx.accShift);
        tone.drift.im += RoundShift(x.im * y.re - x.re * y.im, rx.accShift);

        // A sum that wrapped would pass a burst of noise off as a clean line.
        const int64_t re = x.re - 2 * y.re + z.re;
        const int64_t im = x.im - 2 * y.im + z.im;
        const int64_t noise = (re * re + im * im + (2 << rx.accShift)) >> (rx.accShift + 2);
        tone.noise = static_cast<uint32_t>(std::min<int64_t>(tone.noise + noise, UINT32_MAX));

        tone.phase[rx.accFrames % 2].re += x.re;
        tone.phase[rx.accFrames % 2].im += x.im;
        noises[t] = tone.noise;
        drifts[t] = tone.drift;
    }
    ++rx.accFrames;
    CoreTrace(Trace::PROBE_NOISE, noises);
    CoreTrace(Trace::PROBE_CORRELATION, drifts);
}

/// The tone's drift sum in 16 bits, and the bits that it was moved down by.
struct NarrowDrift {
    Complex16 drift;
    int shift;
};

NarrowDrift Narrow(const ToneSums& tone)
{
    const auto largest = static_cast<uint32_t>(std::max(Abs(tone.drift.re), Abs(tone.drift.im)));
    const int shift = std::max(static_cast<int>(std::bit_width(largest)) - 15, 0);
    return {Wrap16(tone.drift.re >> shift, tone.drift.im >> shift), shift};
}

int ToneLevel(const ProbeReceiver& rx, const ToneSums& tone)
{
    const auto [drift, shift] = Narrow(tone);
    const int squared = DspPowerToDb(Norm(drift));
    return ((((rx.accShift + shift) * DB_PER_BIT_Q8 >> 7) + squared + 1) >> 1) - DspPowerToDb(rx.accFrames);
}

/// What a steady frequency error leaves of the tone in the second difference. A tone turned by w each period comes
/// out of X - 2Y + Z as A (e^jw - 1)^2, whose power |A|^2 (2 - 2 cos w)^2 / 4 is, in the sums' units,
/// (|drift| - Re drift)^2 / |drift|. L1 is heard before its frequency is known, and a shift of 4 Hz would leave a
/// tone no cleaner than 39 dB.
uint32_t DriftResidue(const ToneSums& tone)
{
    const auto [drift, shift] = Narrow(tone);
    const int magnitude = DspIntSqrt(Norm(drift));
    if (magnitude == 0)
        return 0;
    constexpr int GUARD_BITS = 8;
    const int64_t lag = magnitude - drift.re;
    const int64_t residue = (lag * lag << GUARD_BITS) / magnitude << shift >> GUARD_BITS;
    return static_cast<uint32_t>(std::min<int64_t>(residue, UINT32_MAX));
}

/// The second difference holds the noise of three transforms, weighted 1, 4 and 1. What a steady drift leaves in it
/// is no noise and is taken out, though never more than 63/64 of the sum.
int ToneNoise(const ProbeReceiver& rx, const ToneSums& tone)
{
    constexpr int LEAST_NOISE_SHIFT = 6;
    const uint32_t noise =
        std::max(tone.noise - std::min(tone.noise, DriftResidue(tone)), tone.noise >> LEAST_NOISE_SHIFT);
    return RoundShift((rx.accShift + 2) * DB_PER_BIT_Q8, 8) + DspPowerToDb(noise) - DspPowerToDb(6 * rx.accFrames);
}

/// The sums of a straight-line fit of the mid-band tones' drift per period against their bins.
struct DriftFit {
    int bins = 0;
    int squaredBins = 0;
    int64_t drift = 0;
    int64_t weightedDrift = 0;
};

DriftFit FitDrift(const ProbeReceiver& rx)
{
    DriftFit fit;
    for (int t = FIRST_OFFSET_TONE; t < FIRST_OFFSET_TONE + OFFSET_TONES; ++t) {
        const int bin = PROBE_TONE_TABLE[t].bin;
        const int64_t drift = WrapAngle(DspAtan2(rx.tones[t].drift.re, rx.tones[t].drift.im));
        fit.bins += bin;
        fit.squaredBins += bin * bin;
        fit.drift += drift;
        fit.weightedDrift += bin * drift;
    }
    return fit;
}

/// A turn in each period is one tone spacing.
int ToFrequency(int64_t summedDrift)
{
    const auto offset = static_cast<int>((summedDrift * TONE_SPACING / OFFSET_TONES + PHASE_TURN / 2) >> 28);
    return Abs(offset) <= MAX_OFFSET ? offset : 0;
}

} // namespace

int V34Phase2ProbeLevelIndex(uint32_t toneLevel)
{
    const int stepsDown = std::max(FULL_TONE_LEVEL - DspPowerToDb(toneLevel), 0) / (6 * UNITS_PER_DB);
    return std::max(MAX_LEVEL_INDEX - stepsDown, 0);
}

void V34Phase2InitProbeReceiver(ProbeReceiver& rx, int correction, int levelIndex)
{
    Zero(rx);
    rx.correctionRate = RoundShift(correction * RATE_PER_OFFSET, 12);
    rx.oscillator = {Q14_ONE << 16, 0};
    rx.accShift = levelIndex;
}

void V34Phase2ReceiveProbeSignal(ProbeReceiver& rx, ConstSamples frame)
{
    CoreTrace(Trace::PROBE_SAMPLES, frame);
    V34Phase2DigitalDetector(rx.detector, frame);
    rx.probeLevel += static_cast<uint32_t>(DspEnergyScaled16(frame)) / 64 - rx.probeLevel / 4;

    DspShiftIn(rx.input, frame);
    const Points fresh = std::span{rx.analytic}.subspan(rx.analyticCount, PHASE2_FRAME / 2);
    DspFirRealToComplex(rx.input, PROBE_BAND_FILTER, 2, 15, fresh);
    if (rx.correctionRate != 0)
        Correct(rx, fresh);

    for (rx.analyticCount += Count(fresh); rx.analyticCount >= ProbeReceiver::FFT_POINTS; rx.analyticCount -= FFT_HOP) {
        auto& spectrum = rx.spectra[++rx.fftCount % Count(rx.spectra)];
        DspFft(rx.analytic, spectrum);
        CoreTrace(Trace::PROBE_SPECTRUM, spectrum);
        if (rx.fftCount >= SETTLING_TRANSFORMS)
            Accumulate(rx);
        DspSlide(rx.analytic, FFT_HOP);
    }
}

ToneSpectrum V34Phase2ToneLevels(const ProbeReceiver& rx)
{
    ToneSpectrum spectrum;
    for (int t = 0; t < PROBE_TONES; ++t) {
        spectrum.level[t] = Wrap16(ToneLevel(rx, rx.tones[t]));
        spectrum.snr[t] = Wrap16(spectrum.level[t] - ToneNoise(rx, rx.tones[t]));
    }
    CoreTrace(Trace::PROBE_SNR, spectrum.snr);
    return spectrum;
}

int V34Phase2MeanOffset(const ProbeReceiver& rx)
{
    return ToFrequency(FitDrift(rx).drift);
}

LineOffsets V34AnalyzeProbeTones(const ProbeReceiver& rx)
{
    const DriftFit fit = FitDrift(rx);
    const int64_t slope = (OFFSET_TONES * fit.weightedDrift - fit.bins * fit.drift) /
                          (OFFSET_TONES * fit.squaredBins - fit.bins * fit.bins);
    const auto timing = static_cast<int>(-slope * 16'000'000 / PHASE_TURN);
    if (Abs(timing) > MAX_TIMING)
        return {ToFrequency(fit.drift), 0};
    return {ToFrequency(fit.drift - slope * fit.bins), timing};
}
