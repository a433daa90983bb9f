// Power, automatic gain, limiter and direction gate.
#include "signal/speakerphone/levels.h"

#include "signal/dsp/filters.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int SILENCE_LEVEL = 24 * UNITS_PER_DB;
constexpr int LIMIT_LEVEL = 80 * UNITS_PER_DB;
constexpr int32_t MAX_SAMPLE = 28000;

/// A level above this share of its average, Q8, is speech.
constexpr int ACTIVE_RATIO = 300;
constexpr int32_t LOWEST_PEAK = 6144;
constexpr int32_t HIGHEST_PEAK = 8192;
constexpr int32_t MAX_GAIN = 15 * Q12_ONE;

/// By side: the power that it takes to win the gate.
constexpr int32_t SPEECH_POWER[] = {20000, 1000000};
constexpr int DOMINANCE = 10;
constexpr int LEARNING_SWITCHES = 10;

bool SpkLevelTracker(SpkAverage& average, int shift, ConstSamples frame)
{
    const int level = SpkLevel(frame);
    average.Add(level, shift);
    return (level * 256 + (average.value + 1) / 2) / (average.value + 1) > ACTIVE_RATIO;
}

} // namespace

int32_t SpkMeanPower(ConstSamples frame)
{
    int32_t sum = 0;
    for (const Sample x : frame)
        sum += RoundShift(x * x, 8);
    return (sum + Count(frame) / 2) / Count(frame) << 8;
}

int SpkLevel(ConstSamples frame)
{
    const int32_t power = SpkMeanPower(frame);
    return power > 0 ? DspPowerToDb(power) : SILENCE_LEVEL;
}

int SpkPeak(ConstSamples frame)
{
    int peak = 0;
    for (const Sample x : frame)
        peak = std::max(peak, Abs(x));
    return peak;
}

void SpkFirBlock(SpkFirHistory& history, const SpkTaps& taps, Samples frame)
{
    const Samples line = Samples{history}.first(taps.size() + frame.size());
    DspCopy(frame, line.subspan(taps.size()));
    DspFirFilterSaturating(line, taps, 14, frame);
    DspSlide(line, frame.size());
}

void SpkAverage::Add(int32_t next, int shift)
{
    if (count < 1 << shift) {
        ++count;
        value += (next - value + count / 2) / count;
    } else {
        value += RoundShift(next - value, shift);
    }
}

int32_t SpkAgc(SpkAgcState& agc, int shift, Samples input, ConstSamples reference)
{
    const bool talking = SpkLevelTracker(agc.inputLevel, shift, input);
    const bool echoing = SpkLevelTracker(agc.referenceLevel, shift, reference);
    const int peak = SpkPeak(input);
    if (talking)
        agc.peak.Add(peak, shift);
    if (talking && !echoing) {
        const int32_t usualPeak = agc.gain * agc.peak.value >> 12;
        if (usualPeak > HIGHEST_PEAK)
            agc.gain = RoundShift(15 * agc.gain, 4);
        else if (usualPeak < LOWEST_PEAK)
            agc.gain = std::min(RoundShift(17 * agc.gain, 4), MAX_GAIN);
    }
    if (agc.gain * peak >> 12 > MAX_SAMPLE)
        agc.gain = MAX_SAMPLE * Q12_ONE / peak;
    DspScaleShift16(input, RoundShift(agc.gain, 4), 8, input);
    return agc.gain;
}

int32_t SpkLevelToGain(int32_t& power, ConstSamples frame)
{
    const int32_t now = SpkMeanPower(frame);
    power = now > power ? now : power + ((now - power) >> 8);
    const int excess = DspPowerToDb(power) - LIMIT_LEVEL;
    return static_cast<int32_t>(excess > 0 ? DspDbToPower(-excess) : Q12_ONE) << 4;
}

void SpkGainRamp(int32_t& gain, int32_t target, Samples frame)
{
    const auto scaled = [&gain](Sample x) { return static_cast<int32_t>((int64_t{x} * gain + Bit(15)) >> 16); };
    int32_t step = (Count(frame) / 2 + target - gain) / Count(frame);
    for (Sample& x : frame) {
        gain += step;
        if (Abs(scaled(x)) > MAX_SAMPLE) {
            gain = target;
            step = 0;
        }
        x = Saturate16(scaled(x));
    }
    gain = target;
}

bool SpkChannelGate(SpkGate& gate, SpkSideIndex side, ConstSamples frame)
{
    const int32_t power = gate.power[side] = SpkMeanPower(frame);
    if (gate.active != side && power > SPEECH_POWER[side] && power / DOMINANCE > gate.power[gate.active]) {
        gate.active = side;
        gate.switches = std::min(gate.switches + 1, LEARNING_SWITCHES);
    }
    return gate.active == side || (gate.duplex && (gate.searching || gate.switches == LEARNING_SWITCHES));
}
