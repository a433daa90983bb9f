// Multitone analysis.
#include "signal/tones/multitone.h"

#include "signal/dsp/oscillators.h"
#include "signal/dsp/vector.h"

#include <optional>

namespace {

using Peak = MultitoneState::Peak;
using Peaks = MultitoneState::Peaks;
using Frequencies = std::array<int32_t, MAX_GROUP_TONES>;

constexpr int LOWEST_PEAK_BIN = 3;
constexpr int CONFIRMING_BLOCKS = 3;
/// How far a tone at the centre of bin 1 turns in a block, in COARSE_PHASE_TURN units.
constexpr int ADVANCE_PER_BIN = COARSE_PHASE_TURN * BLOCK_SAMPLES / (2 * SPECTRUM_BINS);

Peak PeakAt(const Spectrum& spectrum, int bin)
{
    const bool upper = bin + 1 < SPECTRUM_BINS && spectrum.power[bin + 1] > spectrum.power[bin - 1];
    const int partner = upper ? bin + 1 : bin - 1;
    return {bin, partner, spectrum.bins[bin], spectrum.bins[partner]};
}

Peaks FindPeaks(const Spectrum& spectrum, const MultitoneTuning& tuning)
{
    Peaks peaks{};
    if (spectrum.total < tuning.minPower)
        return peaks;
    const int32_t needed = spectrum.total >> std::clamp(tuning.peakShift, 0, 31);
    const int guard = std::clamp(tuning.guardBins, 0, SPECTRUM_BINS);

    std::array power = spectrum.power;
    for (; peaks.count < std::min(tuning.maxTones, MAX_GROUP_TONES); ++peaks.count) {
        const auto strongest = std::max_element(power.begin() + LOWEST_PEAK_BIN, power.end());
        if (*strongest == 0 || *strongest + *strongest / 10 < needed)
            break;
        const int bin = static_cast<int>(strongest - power.begin());
        std::fill(power.begin() + std::max(bin - guard, 0), power.begin() + std::min(bin + guard + 1, SPECTRUM_BINS),
                  0);

        int place = peaks.count;
        for (; place > 0 && peaks.byBin[place - 1].bin > bin; --place)
            peaks.byBin[place] = peaks.byBin[place - 1];
        peaks.byBin[place] = PeakAt(spectrum, bin);
    }
    return peaks;
}

int32_t HertzOf(int32_t advance)
{
    constexpr int32_t PER_SECOND = COARSE_PHASE_TURN * BLOCK_SAMPLES;
    return (advance * CODEC_RATE_HZ + PER_SECOND / 2) / PER_SECOND;
}

/// Fits a line to the phases of one tone. Whole turns between blocks are settled by where the tone's bins lie.
std::optional<int32_t> MeasureTone(const MultitoneState& state, int tone)
{
    constexpr int BLOCKS = std::tuple_size_v<decltype(state.history)>;
    const Peak& newest = state.history.back().byBin[tone];
    const int32_t nominal = (newest.bin + newest.partner) * ADVANCE_PER_BIN / 2;

    std::array<int32_t, BLOCKS> drift{}; // against the nominal advance
    int32_t previous = 0;
    for (int i = 0; i < BLOCKS; ++i) {
        const Peak& peak = state.history[i].byBin[tone];
        if (newest.bin != peak.bin && newest.bin != peak.partner)
            return std::nullopt;
        const int32_t phase = DspAngleOfPackedRounded(newest.bin == peak.bin ? peak.value : peak.partnerValue);
        if (i > 0)
            drift[i] = drift[i - 1] + (WrapAngle((phase - previous - nominal) << 16) >> 16);
        previous = phase;
    }

    // Least squares, with time counted in half blocks from the middle.
    const auto time = [](int i) { return 2 * i - (BLOCKS - 1); };
    int32_t sum = 0, moment = 0, inertia = 0;
    for (int i = 0; i < BLOCKS; ++i) {
        sum += drift[i];
        moment += drift[i] * time(i);
        inertia += time(i) * time(i);
    }
    int32_t spread = 0;
    for (int i = 0; i < BLOCKS; ++i) {
        const int32_t error = drift[i] - sum / BLOCKS - moment * time(i) / inertia;
        spread += error * error;
    }

    const int32_t hertz = HertzOf(nominal + 2 * moment / inertia);
    const int32_t reach = HertzOf(ADVANCE_PER_BIN / 2) + state.tuning.bandOffsetHz;
    if (spread > state.tuning.maxSpread || Abs(hertz - HertzOf(nominal)) > reach)
        return std::nullopt;
    return hertz;
}

std::optional<Frequencies> MeasureGroup(const MultitoneState& state)
{
    const int count = state.history.back().count;
    if (count == 0 || std::ranges::any_of(state.history, [=](const Peaks& peaks) { return peaks.count != count; }))
        return std::nullopt;
    Frequencies group{};
    for (int tone = 0; tone < count; ++tone) {
        const auto hertz = MeasureTone(state, tone);
        if (!hertz)
            return std::nullopt;
        group[tone] = *hertz;
    }
    return group;
}

} // namespace

void CpdTrackMultitone(const Spectrum& spectrum, MultitoneState& state, StatusSink sink)
{
    DspSlide(state.history, 1);
    state.history.back() = FindPeaks(spectrum, state.tuning);
    const int count = state.history.back().count;
    const auto group = MeasureGroup(state);

    if (state.reportedCount == 0) {
        state.steadyBlocks = group ? state.steadyBlocks + 1 : 0;
        if (group && state.steadyBlocks > CONFIRMING_BLOCKS) {
            const auto [f1, f2, f3, f4] = state.reportedHz = *group;
            state.reportedCount = count;
            Report(sink, Status::MULTITONE, true, count, f1, f2, f3, f4);
        }
        return;
    }

    const auto near = [&](int32_t a, int32_t b) { return Abs(a - b) <= state.tuning.toleranceHz; };
    if (!group || count != state.reportedCount || !std::ranges::equal(*group, state.reportedHz, near)) {
        state.reportedCount = state.steadyBlocks = 0;
        Report(sink, Status::MULTITONE, false);
    }
}
