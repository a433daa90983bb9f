// The answer-tone and TONEq detectors.
#include "signal/v8/tone_detectors.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"
#include "signal/v8/v8_filters.h"

#include <utility>

namespace {

using Frame = std::array<Sample, BLOCK_SAMPLES>;

constexpr int32_t MIN_ANSWER_TONE_ENERGY = 1500;
constexpr int BLOCKS_PER_PERIOD = FRAME_RATE_HZ / BLOCK_SAMPLES / 15;
/// A tone that has lasted this long outlives a gap of up to MAX_MISSED_BLOCKS.
constexpr int ESTABLISHED_BLOCKS = 16;
constexpr int MAX_MISSED_BLOCKS = 120;
constexpr int MAX_MODULATED_BLOCKS_IN_ANS = 40;
/// ANSam is modulated 20 %; in noise down to where V.22bis connects, a plain tone's envelope seldom ripples by 7 %.
constexpr int MIN_DEPTH_PERCENT = 10;
constexpr int MIN_PERIODS = 2;

constexpr int32_t MIN_TONEQ_ENERGY = 2000;
constexpr int TONEQ_WINDOW = 16;
/// Three periods of 980 Hz, and half a period off for V.21's other tone.
constexpr int TONEQ_LAG = 22;
/// Longer than the ones between two menus.
constexpr int TONEQ_SAMPLES = 288;

void Smooth(int32_t& average, int32_t value)
{
    average += (value - average) >> 4;
}

int32_t ThreeQuarters(int32_t value)
{
    return value - value / 4;
}

/// Looks only at whole periods since the tone began: its onset would pass for modulation. One period alone is too
/// short to tell noise from modulation.
bool IsModulated(AnswerToneDetector& d)
{
    const int blocks = std::min(d.toneBlocks - 1, ENVELOPE_BLOCKS) / BLOCKS_PER_PERIOD * BLOCKS_PER_PERIOD;
    if (blocks < MIN_PERIODS * BLOCKS_PER_PERIOD)
        return false;
    const ConstSamples envelope = ConstSamples{d.envelope}.last(blocks);
    std::array<Complex16, ENVELOPE_BLOCKS> phasors;
    DspPhasorRamp(0, PHASE_TURN / BLOCKS_PER_PERIOD, phasors);
    const Complex32 sum = DspDotRealComplex16(envelope, phasors, 12);
    d.ripple = DspIntSqrt(Norm({Saturate16(sum.re), Saturate16(sum.im)}));
    d.meanEnvelope = DspSum16(envelope) / blocks;
    // The ripple of a depth m is m / 2 of the mean for each block.
    return d.ripple * 2 * 100 > d.meanEnvelope * blocks * MIN_DEPTH_PERCENT;
}

/// Filters a frame; true if it is mostly 2100 Hz.
bool HoldsTone(AnswerToneDetector& d, ConstSamples frame)
{
    // The first difference takes out hum and dial tone.
    for (Sample& sample : DspShiftIn(d.line, frame))
        sample = Saturate16(sample - std::exchange(d.previous, sample));

    Frame band;
    DspFirFilter(d.line, V8_ANSWER_WIDE_FILTER, 15, band);
    Smooth(d.wideEnergy, DspEnergyScaled16(band));
    DspFirFilter(d.line, V8_ANSWER_NARROW_FILTER, 15, band);
    const int32_t energy = DspEnergyScaled16(band);
    Smooth(d.narrowEnergy, energy);

    int32_t rectified = 0;
    for (const Sample sample : band)
        rectified += Abs(sample);
    DspShiftIn(d.envelope, std::array{Wrap16(rectified >> 6)});

    return d.wideEnergy >= MIN_ANSWER_TONE_ENERGY && d.narrowEnergy >= ThreeQuarters(d.wideEnergy) &&
           energy >= d.narrowEnergy / 4;
}

} // namespace

AnswerToneKind V8DetectAnswerTone(AnswerToneDetector& d, ConstSamples frame, int minBlocks)
{
    if (!HoldsTone(d, frame)) {
        if (d.toneBlocks < ESTABLISHED_BLOCKS || ++d.missedBlocks > MAX_MISSED_BLOCKS)
            d.toneBlocks = d.modulatedBlocks = d.missedBlocks = 0;
        return AnswerToneKind::NONE;
    }
    ++d.toneBlocks;
    const bool modulated = IsModulated(d);
    d.modulatedBlocks += modulated;
    if (d.toneBlocks < minBlocks)
        return AnswerToneKind::NONE;
    return modulated || d.modulatedBlocks > MAX_MODULATED_BLOCKS_IN_ANS ? AnswerToneKind::ANSAM : AnswerToneKind::ANS;
}

bool V8DetectToneq(ToneqDetector& d, ConstSamples frame)
{
    DspShiftIn(d.line, frame);
    std::array<Sample, TONEQ_LAG + TONEQ_WINDOW> band;
    DspFirFilter(d.line, V8_TONEQ_FILTER, 15, band);
    const ConstSamples early = ConstSamples{band}.first(TONEQ_WINDOW);
    const int32_t energy = DspEnergyScaled16(early);
    Smooth(d.energy, energy);

    const bool steady = DspDotScaled16(early, ConstSamples{band}.last(TONEQ_WINDOW)) > ThreeQuarters(energy);
    d.toneSamples = steady && d.energy >= MIN_TONEQ_ENERGY && energy >= d.energy / 8 ? d.toneSamples + Count(frame) : 0;
    if (d.toneSamples <= TONEQ_SAMPLES)
        return false;
    d.toneSamples -= TONEQ_SAMPLES;
    return true;
}
