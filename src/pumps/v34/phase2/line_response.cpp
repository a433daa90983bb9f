// From the phases and levels of 21 tones to the shape of the whole channel.
#include "pumps/v34/phase2/line_response.h"

#include "base/core.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/fft.h"
#include "signal/dsp/oscillators.h"
#include "signal/dsp/scalar.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int TURN = COARSE_PHASE_TURN;
constexpr int CENTRE_TONE = 7; // 1500 Hz; it and the next are adjacent bins, where any line is quickest

constexpr int POINTS_PER_BIN = 4;
constexpr int POINT_SPACING = 600;            // 1/16 Hz
constexpr int PEAK_LEVEL = 578;               // DspDbToPower makes 4096 squared of it
constexpr int DROP_AT_DC = 20 * UNITS_PER_DB; // below the lowest tone
constexpr int ROLL_OFF_PER_POINT = 776722;    // Q14 of 1/16 dB: 3 dB
constexpr int PHASE_PER_DELAY = 2457;         // Q12: TURN units a point, for 1/256 ms

constexpr int NOTCH_NEIGHBOURS = 8;
constexpr int NOTCH_DEPTH = 10;

constexpr int GROUP_SAMPLES = 8;
constexpr int GROUPS = 32;
constexpr int GROUP_TIME = 213; // 1/256 ms
constexpr int MAX_PRECURSOR_GROUPS = 8;
constexpr int SPAN_DEPTH = 1000;

using PhaseSteps = std::array<int, PROBE_TONES>;

/// The phase change per bin between two neighbouring tones. Of its aliases this takes the one near `expected`, leaning
/// towards more delay, as delay grows towards both edges of the band.
int PhaseStep(const PhaseSteps& phases, int lower, int expected)
{
    const int bins = PROBE_TONE_TABLE[lower + 1].bin - PROBE_TONE_TABLE[lower].bin;
    const int ambiguity = TURN / bins;
    const int highest = expected + ambiguity / 4;
    return highest - ((highest - (phases[lower + 1] - phases[lower]) / bins) & (ambiguity - 1));
}

/// Keeps a weak tone's noisy phase from bending the curve more than four times as fast as it has been bending.
int Limited(int step, int previous, int beforePrevious)
{
    const int limit = previous == beforePrevious ? TURN : 4 * Abs(previous - beforePrevious);
    return std::clamp(step, previous - limit, previous + limit);
}

/// Each tone's phase slope, unwrapped outwards from the middle of the band.
PhaseSteps UnwrapSteps(const ProbeReceiver& rx, int parity)
{
    PhaseSteps phases;
    for (int t = 0; t < PROBE_TONES; ++t) {
        const Complex32 sum = rx.tones[t].phase[parity];
        phases[t] = DspAtan2Rounded(sum.re, sum.im) - (PROBE_TONE_TABLE[t].inverted ? TURN / 2 : 0);
    }

    PhaseSteps steps;
    steps[CENTRE_TONE] = steps[CENTRE_TONE + 1] = PhaseStep(phases, CENTRE_TONE, 0);
    for (int t = CENTRE_TONE - 1; t >= 0; --t)
        steps[t] = Limited(PhaseStep(phases, t, steps[t + 1]), steps[t + 1], steps[t + 2]);
    for (int t = CENTRE_TONE + 2; t < PROBE_TONES; ++t)
        steps[t] = Limited(PhaseStep(phases, t - 1, steps[t - 1]), steps[t - 1], steps[t - 2]);
    return steps;
}

int64_t NeighbourPower(const LineResponse& response, int first)
{
    int64_t sum = 0;
    for (const Complex16 point : std::span{response}.subspan(first, NOTCH_NEIGHBOURS))
        sum += Norm(point);
    return sum;
}

} // namespace

ToneValues V34Phase2GroupDelay(const ProbeReceiver& rx)
{
    const PhaseSteps even = UnwrapSteps(rx, 0);
    const PhaseSteps odd = UnwrapSteps(rx, 1);
    ToneValues delay;
    for (int t = 0; t < PROBE_TONES; ++t)
        delay[t] = Wrap16(-(even[t] + odd[t]) * 1000 / 4800);
    DspAddConst16(delay, -std::ranges::min(delay), delay);
    CoreTrace(Trace::GROUP_DELAY, delay);
    return delay;
}

void V34Phase2SynthesizeResponse(const ToneValues& level, const ToneValues& groupDelay, LineResponse& response)
{
    const int boost = PEAK_LEVEL - std::ranges::max(level);
    int point = 0;
    int phase = 0;
    const auto add = [&](int pointLevel, int delay) {
        const Complex16 unit = DspPhasorFromPhase(phase & (TURN - 1));
        const int magnitude = DspIntSqrt(DspDbToPower(pointLevel + boost));
        response[point++] = Wrap16(unit.re * magnitude >> 12, unit.im * magnitude >> 12);
        phase -= delay * PHASE_PER_DELAY >> 12;
    };

    int fromLevel = level.front() - DROP_AT_DC;
    int fromDelay = groupDelay.front();
    for (int t = 0; t < PROBE_TONES; ++t) {
        const int points = PROBE_TONE_TABLE[t].bin * POINTS_PER_BIN - point;
        for (int i = 0; i < points; ++i)
            add(fromLevel + (level[t] - fromLevel) * i / points, fromDelay + (groupDelay[t] - fromDelay) * i / points);
        fromLevel = level[t];
        fromDelay = groupDelay[t];
    }
    for (int i = 0; point < Count(response); ++i)
        add(fromLevel - (i * ROLL_OFF_PER_POINT >> 14), fromDelay);
    CoreTrace(Trace::CHANNEL_RESPONSE, response);
}

int32_t V34DetectNotch(const LineResponse& response)
{
    for (int point = NOTCH_NEIGHBOURS; point + NOTCH_NEIGHBOURS + 1 < Count(response); ++point) {
        const int64_t around =
            std::min(NeighbourPower(response, point - NOTCH_NEIGHBOURS), NeighbourPower(response, point + 1));
        if (Norm(response[point]) < around / (NOTCH_NEIGHBOURS * NOTCH_DEPTH))
            return (point + 1) * POINT_SPACING;
    }
    return 0;
}

ImpulseSpans V34Phase2ImpulseSpans(const LineResponse& response)
{
    LineResponse bins = response;
    std::array<Sample, GROUPS * GROUP_SAMPLES> impulse;
    DspInverseFft(bins, impulse);
    CoreTrace(Trace::IMPULSE_RESPONSE, impulse);

    std::array<int32_t, GROUPS> energy;
    for (int group = 0; group < GROUPS; ++group)
        energy[group] = DspEnergyScaled16(ConstSamples{impulse}.subspan(group * GROUP_SAMPLES, GROUP_SAMPLES));
    const int32_t threshold = std::ranges::max(energy) / SPAN_DEPTH;

    // The response is circular: its tail runs up from the first group, its precursor down from the last.
    int tail = 0;
    int head = GROUPS - 1;
    while (tail + 1 < head) {
        const bool tailGoesOn = std::max(energy[tail + 1], energy[tail + 2]) >= threshold;
        const bool headGoesOn = std::max(energy[head - 1], energy[head - 2]) >= threshold;
        if (tailGoesOn && (!headGoesOn || energy[tail] >= energy[head]))
            ++tail;
        else if (headGoesOn)
            --head;
        else
            break;
    }
    head = std::max(head, GROUPS - MAX_PRECURSOR_GROUPS);
    tail = std::min(tail + 1, head);
    return {static_cast<uint16_t>((GROUPS - head) * GROUP_TIME),
            static_cast<uint16_t>((tail + GROUPS - head) * GROUP_TIME)};
}

int V34Phase2BandEdge(const ToneValues& snr)
{
    constexpr int TONE_2700_HZ = 13;
    return (DspSum16(std::span{snr}.subspan(TONE_2700_HZ, 4)) >> 2) - snr.back();
}
