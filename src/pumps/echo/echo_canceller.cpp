// The adaptive echo canceller and the front ends' level measurements.
#include "pumps/echo/echo_canceller.h"

#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/search.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int ACCUMULATOR_SHIFT = 16;
/// Each block replaces a quarter of an average.
constexpr int LEVEL_LEAK = 2;
/// What the two kinds of average read for 0 dBm, in 1/16 dB.
constexpr int LEVEL_AT_0_DBM = 1112;
constexpr int RESIDUAL_AT_0_DBM = 1861;

void RoundWindow(EchoCanceller& canceller)
{
    static_assert(ACCUMULATOR_SHIFT == 16);
    DspRoundUpperHalves(std::span{canceller.accumulators}.subspan(canceller.offset, canceller.length),
                        std::span{canceller.taps}.subspan(canceller.offset, canceller.length));
}

} // namespace

void EchoReset(EchoCanceller& canceller, int span, int tapShift)
{
    canceller.cancelOn = canceller.adaptOn = false;
    canceller.span = span;
    canceller.tapShift = tapShift;
    EchoResetWindow(canceller);
}

void EchoClearTaps(EchoCanceller& canceller)
{
    DspZero(canceller.taps);
    DspZero(canceller.accumulators);
}

void EchoLoadTaps(EchoCanceller& canceller, ConstLongSamples accumulators)
{
    DspCopy(accumulators, canceller.accumulators);
    RoundWindow(canceller);
}

void EchoAdaptWithStep(EchoCanceller& canceller, int stepShift)
{
    canceller.adaptOn = true;
    canceller.stepShift = stepShift;
}

int EchoChooseWindow(EchoCanceller& canceller, int length)
{
    // A search with the whole length would be steered by the noise in the outer taps, and cut off the echo's tail.
    const int core = DspFindEnergyPeak16(std::span{canceller.taps}.first(canceller.span), length / 2, 0);
    canceller.offset = std::clamp(core - length / 4, 0, canceller.span - length);
    canceller.length = length;
    for (int k = 0; k < canceller.span; ++k) {
        if (k < canceller.offset || k >= canceller.offset + length)
            canceller.accumulators[k] = canceller.taps[k] = 0;
    }
    return canceller.offset;
}

void EchoResetWindow(EchoCanceller& canceller)
{
    canceller.offset = 0;
    canceller.length = canceller.span;
}

void EchoEstimate(const EchoCanceller& canceller, ConstSamples reference, Samples echo)
{
    DspFirFilter(reference.subspan(canceller.offset), canceller.Window(), canceller.tapShift, echo);
}

void EchoCancel(const EchoCanceller& canceller, ConstSamples reference, Samples block)
{
    if (!canceller.cancelOn)
        return;
    std::array<Sample, MAX_BLOCK_SAMPLES> echo;
    EchoEstimate(canceller, reference, std::span{echo}.first(block.size()));
    DspSub16(block, echo, block);
}

void EchoAdapt(EchoCanceller& canceller, ConstSamples reference, ConstSamples error, int stepShift)
{
    DspFirAccumulate32(reference.subspan(canceller.offset), error, stepShift - ACCUMULATOR_SHIFT,
                       std::span{canceller.accumulators}.subspan(canceller.offset, canceller.length));
    RoundWindow(canceller);
}

void EchoMeasure(EchoLevels& levels, ConstSamples input, ConstSamples residual)
{
    int64_t energy = 0;
    for (const Sample sample : residual)
        energy += sample * sample;
    levels.residual += Count(residual) * energy - (levels.residual >> LEVEL_LEAK);
    levels.input = EchoAverageLevel(levels.input, input);
}

void EchoCancelBlock(EchoCanceller& canceller, EchoLevels& levels, ConstSamples reference, ConstSamples input,
                     bool doublePass, Samples residual)
{
    for (int pass = 0; pass <= doublePass; ++pass) {
        DspCopy(input, residual);
        EchoCancel(canceller, reference, residual);
        if (!canceller.adaptOn)
            return;
        if (pass == 0)
            EchoMeasure(levels, input, residual);
        EchoAdapt(canceller, reference, residual, canceller.stepShift);
    }
}

int32_t EchoAverageLevel(int32_t level, ConstSamples block)
{
    const auto energy = static_cast<uint32_t>(DspEnergyScaled16(block));
    return level - (level >> LEVEL_LEAK) + static_cast<int32_t>(energy >> 6);
}

int EchoLevelBelowReference(int32_t level)
{
    return LEVEL_AT_0_DBM - DspPowerToDb(level);
}

int EchoResidualBelowReference(const EchoLevels& levels)
{
    constexpr int EXCESS_BITS = 16;
    const int decibels =
        levels.residual <= UINT32_MAX
            ? DspPowerToDb(static_cast<uint32_t>(levels.residual))
            : DspPowerToDb(static_cast<uint32_t>(levels.residual >> EXCESS_BITS)) + DspPowerToDb(Bit(EXCESS_BITS));
    return RESIDUAL_AT_0_DBM - decibels;
}

bool EchoFollowEnergy(bool& present, int32_t level, int32_t lostBelow)
{
    const bool changed = present ? level < lostBelow : level > 2 * lostBelow;
    present ^= changed;
    return changed;
}
