// Checking and parsing of CPd.
#include "pumps/pcm/upstream_parameters.h"

#include "signal/dsp/vector.h"

#include <algorithm>
#include <optional>

namespace {

constexpr uint16_t HAS_MODULI = Bit(1);
constexpr uint16_t HAS_FILTERS = Bit(2);
constexpr uint16_t HAS_CONSTELLATIONS = Bit(3);
constexpr BitField TRELLIS{9, 2};
constexpr BitField FILTER_LENGTH{0, 9};

constexpr int CONSTELLATIONS = UpstreamParameters::CONSTELLATIONS;
constexpr int FILTERS = 4;
constexpr int INDEX_BYTES = 4;

int WordAt(ConstBytes bytes, int index)
{
    return bytes[2 * index] | bytes[2 * index + 1] << 8;
}

/// Where the parts of a frame lie. Those that it lacks are empty.
struct Layout {
    int flags;
    uint16_t gain;
    ConstBytes moduli;
    std::array<ConstBytes, FILTERS> filters;
    ConstBytes indices;
    std::array<ConstBytes, CONSTELLATIONS> levels;

    int BitsPerFrame() const { return 2 * static_cast<int>(CPD_RATE.Of(flags)) + 34; }
    int Index(int position) const { return indices[position / 2] >> 4 * (position % 2) & 0xF; }
};

std::optional<Layout> Survey(ConstBytes body)
{
    bool fits = true;
    const auto take = [&](int count, int limit = INT32_MAX) {
        fits = fits && count <= Count(body) && count <= limit;
        const ConstBytes part = body.first(fits ? count : 0);
        body = body.subspan(part.size());
        return part;
    };

    const ConstBytes head = take(4);
    if (!fits)
        return {};
    Layout layout{WordAt(head, 0), static_cast<uint16_t>(WordAt(head, 1))};
    if (layout.flags & HAS_MODULI)
        layout.moduli = take(UPSTREAM_FRAME_SYMBOLS);
    if (layout.flags & HAS_FILTERS) {
        const ConstBytes lengths = take(2 * FILTERS);
        for (int i = 0; fits && i < FILTERS; ++i)
            layout.filters[i] = take(2 * static_cast<int>(FILTER_LENGTH.Of(WordAt(lengths, i))), 2 * MAX_UPSTREAM_TAPS);
    }
    if (layout.flags & HAS_CONSTELLATIONS) {
        layout.indices = take(INDEX_BYTES);
        const ConstBytes counts = take(CONSTELLATIONS);
        for (int i = 0; fits && i < CONSTELLATIONS; ++i)
            layout.levels[i] = take(2 * counts[i], sizeof(UpstreamConstellation::levels));
    }
    return fits ? std::optional{layout} : std::nullopt;
}

/// Positive and rising: a level that two points shared, with each other or with their negatives, would carry nothing.
bool Distinct(ConstBytes levels)
{
    int16_t below = 0;
    for (int k = 0; k < Count(levels) / 2; ++k) {
        const int16_t level = Wrap16(WordAt(levels, k));
        if (level <= below)
            return false;
        below = level;
    }
    return true;
}

/// Every digit must have a level that stands for it.
bool Usable(const Layout& layout, const UpstreamParameters& kept)
{
    if (!std::ranges::all_of(layout.levels, Distinct))
        return false;
    for (int position = 0; position < UPSTREAM_FRAME_SYMBOLS; ++position) {
        const int half = position % Count(kept.constellationOfPosition);
        const bool fresh = !layout.indices.empty();
        const int index = fresh ? layout.Index(half) : kept.constellationOfPosition[half];
        if (index >= CONSTELLATIONS)
            return false;
        const int points = fresh ? Count(layout.levels[index]) : 2 * kept.constellations[index].count;
        const int step = layout.moduli.empty() ? kept.positionSteps[position] : layout.moduli[position];
        if (step == 0 || step << CarriesTrellisBit(position) > points)
            return false;
    }
    return layout.BitsPerFrame() <= MAX_UPSTREAM_FRAME_BITS;
}

void LoadFilter(UpstreamFilter& filter, ConstBytes words)
{
    filter.length = Count(words) / 2;
    for (int k = 0; k < filter.length; ++k)
        filter.taps[filter.length - 1 - k] = Wrap16(WordAt(words, k));
}

} // namespace

bool V92ParseUpstreamParameters(ConstBytes body, UpstreamParameters& parameters)
{
    const std::optional<Layout> layout = Survey(body);
    if (!layout)
        return false;
    if (CPD_RATE.Of(layout->flags) == 0) // a cleardown: nothing will be sent with these
        return true;
    if (!Usable(*layout, parameters))
        return false;

    parameters.bitsPerFrame = layout->BitsPerFrame();
    parameters.trellisStates = 16 << TRELLIS.Of(layout->flags);
    parameters.gain = layout->gain;
    DspCopy(layout->moduli, parameters.positionSteps);
    if (layout->flags & HAS_FILTERS) {
        LoadFilter(parameters.precoderZeros, layout->filters[0]);
        LoadFilter(parameters.precoderPoles, layout->filters[1]);
        LoadFilter(parameters.prefilterZeros, layout->filters[2]);
        LoadFilter(parameters.prefilterPoles, layout->filters[3]);
    }
    for (int i = 0; layout->flags & HAS_CONSTELLATIONS && i < CONSTELLATIONS; ++i) {
        parameters.constellationOfPosition[i] = static_cast<uint8_t>(layout->Index(i));
        UpstreamConstellation& constellation = parameters.constellations[i];
        constellation.count = Count(layout->levels[i]) / 2;
        for (int k = 0; k < constellation.count; ++k)
            constellation.levels[k] = Wrap16(WordAt(layout->levels[i], k));
        constellation.rising = std::ranges::is_sorted(std::span{constellation.levels}.first(constellation.count));
    }
    return true;
}
