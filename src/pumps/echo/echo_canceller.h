// The adaptive echo canceller and the level measurements of the two 8000-Hz front ends, V.34's and the PCM pump's.
#pragma once

#include "signal/dsp/fixed_point.h"

#include <array>

/// A transversal filter on the transmitted samples, of which one window of taps is in use.
///
/// Every `reference` below starts at the sample that tap 0 meets for the block's first sample, and so holds the block
/// and `span` - 1 samples more.
struct EchoCanceller {
    static constexpr int MAX_TAPS = 232;

    bool cancelOn;
    bool adaptOn;
    int tapShift;  ///< fraction bits of a tap
    int stepShift; ///< a tap moves by the block's correlation >> stepShift
    int span;      ///< all taps
    int offset;    ///< the window
    int length;
    std::array<Sample, MAX_TAPS> taps;
    std::array<int32_t, MAX_TAPS> accumulators; ///< the taps with 16 more fraction bits

    ConstSamples Window() const { return std::span{taps}.subspan(offset, length); }
};

/// Switches the canceller off and opens its window over `span` taps. The taps stay as they are.
void EchoReset(EchoCanceller& canceller, int span, int tapShift);

void EchoClearTaps(EchoCanceller& canceller);

/// Takes the first taps from stored accumulators.
void EchoLoadTaps(EchoCanceller& canceller, ConstLongSamples accumulators);

/// Switches adaptation on with a step shift above 16.
void EchoAdaptWithStep(EchoCanceller& canceller, int stepShift);

/// Narrows the window to `length` taps about those of greatest energy, and clears the others. Returns its offset.
int EchoChooseWindow(EchoCanceller& canceller, int length);

void EchoResetWindow(EchoCanceller& canceller);

/// The echo that `reference` leaves in a block.
void EchoEstimate(const EchoCanceller& canceller, ConstSamples reference, Samples echo);

/// Takes that echo out of a block, if the canceller is on.
void EchoCancel(const EchoCanceller& canceller, ConstSamples reference, Samples block);

/// One block-LMS step that shrinks `error`.
void EchoAdapt(EchoCanceller& canceller, ConstSamples reference, ConstSamples error, int stepShift);

/// The averages that training judges a canceller by. Only blocks in which it adapts count.
struct EchoLevels {
    int32_t input;    ///< as EchoAverageLevel
    int64_t residual; ///< of the block's length times its energy: 9216 times the mean square
};

/// Updates both averages with a block before and after cancellation.
void EchoMeasure(EchoLevels& levels, ConstSamples input, ConstSamples residual);

/// Cancels the echo of `input` into `residual`, then measures and adapts if adaptation is on. With `doublePass` an
/// adapting canceller does so once more with its new taps.
void EchoCancelBlock(EchoCanceller& canceller, EchoLevels& levels, ConstSamples reference, ConstSamples input,
                     bool doublePass, Samples residual);

/// A running level after one more block. With blocks of 48 it settles at 3/16 of the mean square.
[[nodiscard]] int32_t EchoAverageLevel(int32_t level, ConstSamples block);

/// Such a level, and the residual level, in 1/16 dB below 0 dBm.
int EchoLevelBelowReference(int32_t level);
int EchoResidualBelowReference(const EchoLevels& levels);

/// Follows a level with hysteresis: `present` is set above twice `lostBelow`. Returns whether it changed.
bool EchoFollowEnergy(bool& present, int32_t level, int32_t lostBelow);
