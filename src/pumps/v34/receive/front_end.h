// The V.34 receiver at 8000 Hz: DC removal, the near and the far echo canceller, gain and carrier detection.
//
// Both cancellers learn from their own residual while the far modem is silent. Once it talks they go on learning from
// the decision error, which the later stages refer back to this rate, and in which its signal no longer disturbs them.
#pragma once

#include "pumps/echo/echo_canceller.h"
#include "pumps/v34/event.h"
#include "signal/dsp/delay_line.h"

template <int Length>
struct V34ReferenceLine : DspDelayLine {
    static constexpr int LENGTH = Length;
    static constexpr int LONGEST_READ = 512;

    std::array<Sample, Length + LONGEST_READ> buffer;
};

/// How fast a filter or a loop learns.
enum class Stage : uint8_t { FROZEN, FINEST, FINE, COARSE, COARSEST };

/// The stages of a second-order loop.
struct LoopStages {
    Stage phase;
    Stage frequency;
};

/// A carrier system that does not undo its frequency shift on the way back makes the far echo roll. So the far
/// canceller is fed with a reference that is shifted likewise.
struct V34FarReference {
    V34ReferenceLine<1024> shifted;
    V34ReferenceLine<1024> quadrature; ///< its derivative by the phase
    uint32_t phase;                    ///< 2^32 to the turn
    int32_t frequency;                 ///< the same, per sample
    LoopStages stages;
};

struct V34FrontEnd {
    /// The residual's referred form carries this many fraction bits.
    static constexpr int REFERRED_SHIFT = 4;
    static constexpr int MAX_REFERRED_SAMPLES = 240;
    static constexpr int DC_WINDOW = 8;

    V34EventHandler eventHandler; ///< told CARRIER_LOST and CARRIER_PRESENT
    bool longEcho;

    bool dcRemoval;
    std::array<Sample, DC_WINDOW> dcHistory;

    V34ReferenceLine<9728> echoReference;
    V34FarReference farReference;
    EchoCanceller nearEcho;
    EchoCanceller farEcho;
    EchoLevels levels;
    int64_t farLevelBefore; ///< energies since V34EcStartFarMeasure, ahead of the far canceller and behind it
    int64_t farLevelAfter;

    int32_t gain; ///< Q8
    int32_t outputLevel;
    bool energyPresent;

    std::array<Sample, 160> output;
    int outputFill;
    int consumed; ///< by the demodulator
};

struct V34EchoSetup {
    int32_t nearDelay; ///< 1/16 ms
    int32_t farDelay;
    int32_t farEchoOffset; ///< 1/256 Hz
    bool longEcho;         ///< doubles the near canceller, for a codec with a long or uncertain delay
    bool dcRemoval;
};

void V34RxInitFrontEnd(V34FrontEnd& front, const V34EchoSetup& setup, V34EventHandler eventHandler);

/// Takes each block that the transmitter renders.
void V34StoreEchoReference(V34FrontEnd& front, ConstSamples rendered);

/// Appends up to BLOCK_SAMPLES, free of echo and scaled, to `output`.
void V34RxFrontEnd(V34FrontEnd& front, ConstSamples block);

/// Switches a canceller on and lets it learn from its residual, from COARSEST to FINE; FROZEN ends the learning.
void V34EcAdaptNear(V34FrontEnd& front, Stage stage);
void V34EcAdaptFar(V34FrontEnd& front, Stage stage);

/// Narrow a canceller to where its echo lies.
void V34EcChooseNearWindow(V34FrontEnd& front);
void V34EcChooseFarWindow(V34FrontEnd& front);

inline void V34EcStartFarMeasure(V34FrontEnd& front)
{
    front.farLevelBefore = front.farLevelAfter = 0;
}

/// Whether the far canceller has lowered the residual since then, by more than `margin` in 1/16 dB.
bool V34EcFarImproves(const V34FrontEnd& front, int margin = 0);

/// The residual echo that a batch of decision errors points to.
struct V34ReferredError {
    ConstSamples residual;
    int age;          ///< samples from its start to the end of `output`
    int batchSamples; ///< how many samples' worth of information it holds
    int sinceLast;    ///< samples since the one before
};

/// One step of both cancellers, and of the far echo's phase, while the far modem talks.
void V34EcTrack(V34FrontEnd& front, const V34ReferredError& error, Stage nearStage, Stage farStage);

/// The gain that brings a signal of this level to about 5000 rms.
int32_t V34ComputeDataGain(int32_t level);

inline void V34SetDataRxGain(V34FrontEnd& front, int32_t level)
{
    front.gain = V34ComputeDataGain(level);
}

/// Trace both cancellers' windows: as their first training leaves them, and as they stand later.
void V34EcLogPreliminaryTaps(const V34FrontEnd& front);
void V34EcLogMainTaps(const V34FrontEnd& front);
