#include "pumps/classic/v32/front_end.h"

#include <algorithm>

#include "base/core.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/scalar.h"

namespace {

// The energy detector comes on by -45.9 dBm and goes off below -47.9 dBm (-44.7 and -46.7 dBm behind the notch for
// 1800 Hz, which takes 1.2 dB of AC): V.32 asks for a receiver on above -43 dBm and off below -48 dBm, and AC must
// be found within its 128 symbols even at -43 dBm, while the average is still rising.
constexpr uint32_t ENERGY_ON = 2252;
constexpr uint32_t ENERGY_OFF = 1419;
constexpr uint32_t AGC_TARGET = 0x48000000;
constexpr int Q8_SQUARED_SHIFT = 16;

/// A level that has moved by more than 1.5 dB for this many groups (0.1 s) is the far modem's new level; a dropout
/// of 20 ms takes the fast average away for about 5 groups. The level that the gain was set for is kept over about
/// 64 groups, as a single group's energy varies with the data.
constexpr int LEVEL_PERSISTENCE = 16;
constexpr int SLOW_LEVEL_SHIFT = 6;
/// 1.5 dB as a power ratio, in 1/16.
constexpr uint64_t LEVEL_STEP = 23;
constexpr uint64_t LEVEL_UNIT = 16;

/// The notch filters read this many samples before a group.
constexpr int NOTCH_MEMORY = 4;

/// The tap at which an echo of exactly the expected delay shows.
constexpr int EXPECTED_TAP = 32;
constexpr int CANCELLER_SHIFT = 15;
constexpr int CANCELLER_STEP_SHIFT = 18;

/// A group at full scale just fits 32 bits without a sign.
uint32_t Energy(ConstSamples group)
{
    return static_cast<uint32_t>(DspEnergyScaled16(group));
}

/// Settles at a sixteenth of the energy.
void Average(uint32_t& average, uint32_t energy, int shift)
{
    average += (energy >> (4 + shift)) - (average >> shift);
}

void CancelEcho(V32FrontEndState& front, ConstSamples group, ConstSamples reference, Samples out)
{
    const Samples taps =
        front.training ? front.taps : Samples{front.taps}.subspan(front.windowStart, V32FrontEndState::WINDOW_TAPS);
    DspFirFilter(reference.subspan(taps.data() - front.taps.data()), taps, CANCELLER_SHIFT, out);
    DspSub16(group, out, out);
    if (front.training) {
        Average(front.inputEnergy, Energy(group), 2);
        DspFirDecim2Accumulate(reference, out, CANCELLER_STEP_SHIFT, taps);
    }
}

void RemoveEcho(V32FrontEndState& front, ConstSamples reference, Samples out)
{
    const ConstSamples group = ConstSamples{front.rawHistory}.last(V32_GROUP_SAMPLES);
    const Sample* x = group.data();
    switch (front.guard) {
    case V32EchoGuard::NOTCH_1800:
        for (int n = 0; n < V32_GROUP_SAMPLES; ++n)
            out[n] = Wrap16((x[n] + x[n - 2]) >> 1);
        break;
    case V32EchoGuard::NOTCH_600_AND_3000:
        for (int n = 0; n < V32_GROUP_SAMPLES; ++n)
            out[n] = Wrap16((x[n] - x[n - 2] + x[n - 4]) / 3);
        break;
    case V32EchoGuard::CANCELLER: CancelEcho(front, group, reference, out); break;
    case V32EchoGuard::NONE: DspCopy(group, out); break;
    }
}

bool NoteLevelJump(V32FrontEndState& front, uint32_t blockEnergy)
{
    const uint64_t level = uint64_t{front.energyFast} * 16;
    const bool rose = level > uint64_t{front.energyReference} * 2;
    if (!rose && level >= front.energyReference / 2)
        return false;
    if (!front.levelJump)
        front.levelRose = rose;
    front.levelJump = true;
    front.energyReference = blockEnergy;
    return true;
}

/// The gain goes by sqrt(gainLevel / energyAverage) once the fast average has stayed away from `gainLevel`, which
/// otherwise follows the level slowly.
void FollowLevel(V32FrontEndState& front, uint32_t blockEnergy)
{
    const uint64_t fast = front.energyFast;
    const uint64_t reference = front.gainLevel;
    const bool away = fast * LEVEL_UNIT > reference * LEVEL_STEP || fast * LEVEL_STEP < reference * LEVEL_UNIT;
    if (!away || !front.energyPresent) {
        front.offLevelGroups = 0;
        Average(front.gainLevel, blockEnergy, SLOW_LEVEL_SHIFT);
        return;
    }
    if (++front.offLevelGroups < LEVEL_PERSISTENCE || front.energyAverage == 0)
        return;
    const uint64_t ratio = std::min<uint64_t>((reference << Q8_SQUARED_SHIFT) / front.energyAverage, INT32_MAX >> 1);
    const int64_t gain = int64_t{front.agcGain} * DspIntSqrt(static_cast<uint32_t>(ratio)) >> 8;
    front.agcGain = static_cast<int>(std::clamp<int64_t>(gain, 1, INT16_MAX));
    front.gainLevel = front.energyAverage;
    front.offLevelGroups = 0;
}

} // namespace

void V32ResetFrontEnd(V32FrontEndState& front, V32EchoGuard guard)
{
    Zero(front);
    front.guard = guard;
    front.agcGain = V32_UNITY_GAIN;
    front.energyPresent = true;
}

void V32FrontEnd(V32FrontEndState& front, ConstSamples group, const V32EchoRing& ring, uint32_t echo,
                 V32Detections& found)
{
    DspShiftIn(front.rawHistory, group);
    DspSlide(front.history, V32_GROUP_SAMPLES);
    const Samples residual = Samples{front.history}.last(V32_GROUP_SAMPLES);
    RemoveEcho(front, ring.From(echo - EXPECTED_TAP), residual);

    const uint32_t blockEnergy = Energy(residual);
    Average(front.energyAverage, blockEnergy, 2);
    Average(front.energyFast, blockEnergy, 1);
    if (front.followLevel)
        FollowLevel(front, blockEnergy);
    CoreTraceValues(Trace::GAIN_CONTROL, front.energyAverage, front.agcGain, blockEnergy);

    if (!(front.watchLevel && NoteLevelJump(front, blockEnergy)))
        DspScaleShift16(residual, front.agcGain, 8, residual);
    CoreTrace(Trace::ECHO_RESIDUAL, residual);

    if (front.detectorOn ? front.energyAverage < ENERGY_OFF : front.energyAverage > ENERGY_ON)
        front.energyPresent = front.detectorOn = !front.detectorOn;
    if (front.echoProbe)
        V32DetectPeriodic(front.rawHistory, found);
    else if (front.detectorOn)
        V32DetectPeriodic(front.history, found);
}

void V32StartFrontEcho(V32FrontEndState& front)
{
    front.guard = V32EchoGuard::CANCELLER;
    front.training = true;
}

void V32EchoProbe(V32FrontEndState& front, bool on)
{
    // What was heard before the probe began is no echo of it.
    if (on && !front.echoProbe)
        DspZero(Samples{front.rawHistory}.first(V32_DETECTOR_HISTORY - NOTCH_MEMORY));
    front.echoProbe = on;
}

void V32SelectFrontEchoWindow(V32FrontEndState& front)
{
    const auto energyFrom = [&](int start) {
        return Energy(ConstSamples{front.taps}.subspan(start, V32FrontEndState::WINDOW_TAPS));
    };
    front.training = false;
    front.windowStart = 0;
    for (int start = 1; start <= V32FrontEndState::TRAINING_TAPS - V32FrontEndState::WINDOW_TAPS; ++start)
        if (energyFrom(start) > energyFrom(front.windowStart))
            front.windowStart = start;
}

void V32FollowLevel(V32FrontEndState& front)
{
    // The inverse of V32AgcGainFromEnergy: a step during the last of the training is taken up like any other.
    if (front.followLevel)
        return;
    const uint64_t squared = uint64_t(front.agcGain) * uint64_t(front.agcGain);
    front.followLevel = true;
    front.gainLevel = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{AGC_TARGET} << 8) / squared, UINT32_MAX));
    front.offLevelGroups = 0;
}

int V32AgcGainFromEnergy(const V32FrontEndState& front)
{
    const uint32_t energy = (front.energyAverage + 128) >> 8;
    return energy ? DspIntSqrt(AGC_TARGET / energy) : INT16_MAX;
}
