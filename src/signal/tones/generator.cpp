// The tone generator and the cadenced tone.
#include "signal/tones/generator.h"

#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int32_t PEAK_AT_UNIT_LEVEL = 10091;
constexpr int32_t PHASE_STEP_PER_HZ = PhaseStep(1, CODEC_RATE_HZ);
constexpr int SAMPLES_PER_MS = CODEC_RATE_HZ / 1000;

void DialCadenceOffStep();

void DialCadenceOnStep()
{
    ToneGeneratorState& generator = ToneGenerator();
    generator.cadenceNextStep = DialCadenceOffStep;
    ToneGenStartDual(generator.cadenceOnMs, {generator.cadenceFrequency, Q12_ONE}, {}, DialCadenceOnToneDone);
}

void DialCadenceOffStep()
{
    ToneGeneratorState& generator = ToneGenerator();
    generator.cadenceNextStep = DialCadenceOnStep;
    ToneGenStartSilence(generator.cadenceOffMs, DialCadenceOnToneDone);
}

} // namespace

void ToneGenStart(int32_t durationMs, const std::array<Tone, MAX_TONES>& tones, StatusSink done)
{
    ToneGeneratorState& generator = ToneGenerator();
    generator.toneRemaining = durationMs * SAMPLES_PER_MS;
    generator.toneDoneCallback = done;
    std::ranges::transform(tones, generator.oscillators.begin(), [](Tone tone) {
        return ToneGeneratorState::Oscillator{
            .peak = (tone.level * PEAK_AT_UNIT_LEVEL) >> 12, .phase = 0, .step = tone.frequencyHz * PHASE_STEP_PER_HZ};
    });
}

void ToneGenStartDual(int32_t durationMs, Tone first, Tone second, StatusSink done)
{
    ToneGenStart(durationMs, {first, second}, done);
}

void ToneGenStartSilence(int32_t durationMs, StatusSink done)
{
    ToneGenStart(durationMs, {}, done);
}

void ToneGenRenderBlock(Samples block)
{
    ToneGeneratorState& generator = ToneGenerator();
    std::array<Sample, MAX_BLOCK_SAMPLES> scratch;
    const Samples tone = Samples{scratch}.first(block.size());

    DspZero(block);
    for (auto& oscillator : generator.oscillators) {
        if (oscillator.peak <= 0)
            continue;
        oscillator.phase = DspCosineRamp(oscillator.phase, oscillator.step, tone);
        DspScaleShift16(tone, oscillator.peak, 12, tone);
        DspAdd16(block, tone, block);
    }

    if (generator.toneRemaining <= 0)
        return;
    generator.toneRemaining -= Count(block);
    if (generator.toneRemaining <= 0) {
        generator.oscillators = {};
        Report(generator.toneDoneCallback, Status::TONE_FINISHED);
    }
}

bool DialStartCadencedTone(int32_t onMs, int32_t offMs, int32_t frequencyHz)
{
    ToneGeneratorState& generator = ToneGenerator();
    generator.cadenceOnMs = onMs;
    generator.cadenceOffMs = offMs;
    generator.cadenceFrequency = frequencyHz;
    DialCadenceOnStep();
    return true;
}

void DialCadenceOnToneDone(StatusRecord& event)
{
    if (event.code == Status::TONE_FINISHED)
        ToneGenerator().cadenceNextStep();
}
