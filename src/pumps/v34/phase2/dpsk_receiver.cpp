// Differential detection at every sample, smoothed by the DPSK pulse: a reversal shows as one symbol of negative
// values.
#include "pumps/v34/phase2/dpsk_receiver.h"

#include "base/core.h"
#include "signal/dsp/energy.h"
#include "signal/dsp/filters.h"
#include "signal/dsp/vector.h"

#include <utility>

namespace {

constexpr uint32_t MIN_ENERGY_THRESHOLD = 1000;
constexpr int32_t MIN_COHERENCE = 4096;
constexpr int SIGN_WINDOW = 12;
constexpr int SIGN_MAJORITY = 6;
constexpr int SHORTEST_REVERSAL = DPSK_SYMBOL / 2;
constexpr int LONGEST_REVERSAL = 2 * DPSK_SYMBOL;

/// The bits of one frame: three, or one more or less when the symbol clock is pulled.
struct BitGroup {
    int count = 0;
    uint16_t bits = 0;

    void Add(bool bit) { bits |= static_cast<uint16_t>(bit << count++); }
};

ConstPoints Demodulate(DpskReceiver& rx, ConstSamples frame)
{
    DspSlide(rx.baseband, PHASE2_FRAME);
    const Points baseband = std::span{rx.baseband}.last(PHASE2_FRAME);
    for (int i = 0; i < PHASE2_FRAME; ++i) {
        const Complex16 carrier = DPSK_CARRIER[rx.mixPhase];
        baseband[i] = Wrap16(frame[i] * carrier.re >> 12, frame[i] * carrier.im >> 12);
        rx.mixPhase = (rx.mixPhase - rx.mixStep + Count(DPSK_CARRIER)) % Count(DPSK_CARRIER);
    }
    CoreTrace(Trace::BASEBAND, baseband);

    DspSlide(rx.filtered, PHASE2_FRAME);
    const Points filtered = std::span{rx.filtered}.last(PHASE2_FRAME);
    DspComplexFirDecimate(rx.baseband, DPSK_PULSE, 1, 1, rx.filterShift, filtered);
    CoreTrace(Trace::BASEBAND_FILTERED, filtered);
    return filtered;
}

/// Updates the average, and answers the frame's own level on the same scale.
uint32_t MeasureLevel(DpskReceiver& rx, ConstPoints filtered)
{
    const auto energy = static_cast<uint32_t>(DspEnergyScaled16(filtered));
    rx.rxEnergyLevel += energy / 64 - rx.rxEnergyLevel / 4;
    return energy / 16;
}

/// The real part of this frame's sample `i` times the conjugate of the one `lag` before it.
int32_t Correlation(const DpskReceiver& rx, int i, int lag)
{
    const Complex16 now = rx.filtered[DpskReceiver::COHERENCE_LAG + i];
    const Complex16 then = rx.filtered[DpskReceiver::COHERENCE_LAG + i - lag];
    return now.re * then.re + now.im * then.im;
}

bool Coherent(const DpskReceiver& rx)
{
    for (int i = 0; i < PHASE2_FRAME; ++i) {
        if (Correlation(rx, i, DpskReceiver::COHERENCE_LAG) < MIN_COHERENCE)
            return false;
    }
    return true;
}

ConstSamples DetectDifferentially(DpskReceiver& rx)
{
    DspSlide(rx.decisions, PHASE2_FRAME);
    const Samples decisions = std::span{rx.decisions}.last(PHASE2_FRAME);
    for (int i = 0; i < PHASE2_FRAME; ++i)
        decisions[i] = Correlation(rx, i, DPSK_SYMBOL) < 0 ? -Q12_ONE : Q12_ONE;
    CoreTrace(Trace::BASEBAND_EQUALISED, decisions);

    DspSlide(rx.smoothed, PHASE2_FRAME);
    const Samples smoothed = std::span{rx.smoothed}.last(PHASE2_FRAME);
    DspFirFilter(rx.decisions, DPSK_PULSE, 15, smoothed);
    CoreTrace(Trace::SMOOTHED_DECISIONS, smoothed);
    return smoothed;
}

/// A majority of the last signs gives the bit; each change of it pulls the symbol clock halfway into step.
BitGroup V34Phase2DecideBits(DpskReceiver& rx, ConstSamples smoothed)
{
    BitGroup group;
    for (const Sample value : smoothed) {
        ++rx.symbolClock;
        rx.signHistory = rx.signHistory << 1 | (value < 0);
        const int change = (value < 0) - static_cast<int>(rx.signHistory >> SIGN_WINDOW & 1);
        rx.signCount = std::clamp(rx.signCount + 2 * change, -SIGN_WINDOW, SIGN_WINDOW);

        if (rx.reversing ? rx.signCount <= -SIGN_MAJORITY : rx.signCount >= SIGN_MAJORITY) {
            if (rx.symbolClock >= DPSK_SYMBOL / 2) {
                group.Add(rx.reversing);
                rx.symbolClock -= DPSK_SYMBOL;
            }
            rx.symbolClock >>= 1;
            rx.reversing = !rx.reversing;
        } else if (rx.symbolClock >= DPSK_SYMBOL) {
            group.Add(rx.reversing);
            rx.symbolClock = 0;
        }
    }
    return group;
}

/// Looks for the latest run of negative values that is about a symbol long and complete at both ends.
bool V34Phase2LocateReversal(DpskReceiver& rx)
{
    for (int last = Count(rx.smoothed) - 1; last >= 0; --last) {
        if (rx.smoothed[last] >= 0)
            continue;
        int first = last;
        while (first > 0 && rx.smoothed[first - 1] < 0)
            --first;
        const bool complete = first > 0 && last < Count(rx.smoothed) - 1;
        if (complete && last - first >= SHORTEST_REVERSAL && last - first <= LONGEST_REVERSAL) {
            rx.reversalPosition = (first + last) / 2 - PHASE2_FRAME;
            return true;
        }
        last = first;
    }
    rx.reversalPosition = 0;
    return false;
}

/// Classifies a frame's bits. Answers whether the frame may hold a reversal of a tone, as opposed to data.
bool V34Phase2RxBits(DpskReceiver& rx, BitGroup group, bool coherent, bool inFrame, Phase2Events& events)
{
    const bool afterTone = std::exchange(rx.afterTone, group.bits == 0 && coherent);
    if (rx.afterTone) {
        (std::exchange(rx.reversalFound, false) ? events.reversal : events.tone) = true;
        return true;
    }
    if (group.bits == Bit(group.count) - 1) {
        events.allOnes = true;
        rx.reversalFound = false;
        return false;
    }
    return afterTone && !inFrame;
}

} // namespace

void V34Phase2InitReceiver(DpskReceiver& rx, Role sender, bool weakSignals)
{
    Zero(rx);
    rx.mixStep = DpskCarrierStep(sender);
    rx.filterShift = weakSignals ? 13 : 14;
    rx.energyThreshold = MIN_ENERGY_THRESHOLD;
}

void V34Phase2SetEnergyThreshold(DpskReceiver& rx, uint32_t threshold)
{
    rx.energyThreshold = std::max(threshold, MIN_ENERGY_THRESHOLD);
}

void V34Phase2ReceiveDpsk(DpskReceiver& rx, ConstSamples frame, bool strictTone, InfoCollector& collector,
                          Phase2Events& events)
{
    const uint32_t level = MeasureLevel(rx, Demodulate(rx, frame));
    events.energy = std::min(level, rx.rxEnergyLevel) >= rx.energyThreshold;
    const BitGroup group = V34Phase2DecideBits(rx, DetectDifferentially(rx));
    CoreTrace(Trace::RX_OCTETS, 1, &group.bits);

    const bool mayReverse = V34Phase2RxBits(rx, group, !strictTone || Coherent(rx), collector.inFrame, events);
    V34Phase2CollectBits(collector, group.count, group.bits);
    // A tone that is cut off leaves the matched filter through its negative lobes, like a reversal but far weaker.
    const bool fading = level < rx.rxEnergyLevel / 8;
    if (mayReverse && !fading && V34Phase2LocateReversal(rx))
        rx.reversalFound = events.reversal = true;
}

int V34Phase2ReversalPosition(DpskReceiver& rx)
{
    rx.reversalFound = false;
    return rx.reversalPosition;
}
