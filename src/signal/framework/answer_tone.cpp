// The V.25 answer tone.
#include "signal/framework/answer_tone.h"

#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int32_t ANSWER_TONE_STEP = PhaseStep(2100, FRAME_RATE_HZ);
constexpr int REVERSAL_SAMPLES = 450 * FRAME_RATE_HZ / 1000;
constexpr int ANSWER_TONE_PEAK = 9830;

} // namespace

void RenderAnswerTone(AnswerToneState& tone, int peak, Samples block)
{
    tone.phase = DspCosineRamp(tone.phase, ANSWER_TONE_STEP, block);
    DspScaleShift16(block, peak, 12, block);
    tone.samplesSinceReversal += Count(block);
    if (tone.samplesSinceReversal >= REVERSAL_SAMPLES) {
        tone.samplesSinceReversal = 0;
        tone.phase += PHASE_TURN / 2;
    }
}

void AutoStartAnswerTone()
{
    AnswerTone() = {};
}

void AutoAnswerToneTxBlock(Samples block)
{
    RenderAnswerTone(AnswerTone(), ANSWER_TONE_PEAK, block);
}
