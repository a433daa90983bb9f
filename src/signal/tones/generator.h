// The tone generator: up to four tones at 8000 Hz, timed by the samples that it renders.
#pragma once

#include "base/status.h"

/// A level of 4096 is a peak of 10091; 0 or less switches the tone off.
struct Tone {
    int32_t frequencyHz;
    int32_t level;
};

constexpr int MAX_TONES = 4;
/// The duration of a request that lasts until it is replaced.
constexpr int32_t ENDLESS = 0;

struct ToneGeneratorState {
    struct Oscillator {
        int32_t peak;
        int32_t phase;
        int32_t step;
    };
    std::array<Oscillator, MAX_TONES> oscillators;
    int32_t toneRemaining; ///< samples; 0 or less for no end
    StatusSink toneDoneCallback;

    int32_t cadenceOnMs;
    int32_t cadenceOffMs;
    int32_t cadenceFrequency;
    void (*cadenceNextStep)(); ///< the on or the off step, run when the current one is done
};

ToneGeneratorState& ToneGenerator();

/// Replaces whatever is playing. `done` gets Status::TONE_FINISHED after the block in which the time runs out.
void ToneGenStart(int32_t durationMs, const std::array<Tone, MAX_TONES>& tones, StatusSink done);
void ToneGenStartDual(int32_t durationMs, Tone first, Tone second, StatusSink done);

/// A silent wait.
void ToneGenStartSilence(int32_t durationMs, StatusSink done);

/// The transmit hook.
void ToneGenRenderBlock(Samples block);

/// Repeats one tone until another request replaces it: the calling tones of data and fax.
bool DialStartCadencedTone(int32_t onMs, int32_t offMs, int32_t frequencyHz);

/// The cadenced tone's done callback: each end of a period starts the next one.
void DialCadenceOnToneDone(StatusRecord& event);
