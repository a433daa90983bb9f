// Builds the rate table in the compiler: the gains from the constellations, the thresholds from two measured sets.
#include "pumps/v34/rate_table.h"

#include "base/const_math.h"

#include <algorithm>

namespace {

using ThresholdRows = uint8_t[V34_SYMBOL_RATES][V34_DATA_RATES];

/// 1/4 dB, with no coding option. A zero, or the end of a row, is a data rate that V.34 does not give the symbol rate:
/// 2400 to 21600 bit/s at 2400 baud, from 4800 bit/s at the others.
constexpr ThresholdRows PLAIN_THRESHOLDS = {
    {37, 46, 58, 70, 82, 94, 106, 118, 130},
    {0, 42, 53, 65, 74, 85, 96, 106, 117, 127, 138},
    {0, 42, 52, 63, 73, 83, 94, 104, 115, 125, 136},
    {0, 40, 53, 59, 70, 79, 90, 99, 108, 118, 127, 138},
    {0, 37, 50, 58, 68, 77, 85, 94, 103, 113, 121, 130, 139},
    {0, 37, 47, 55, 65, 72, 80, 90, 98, 106, 114, 123, 131, 139},
};

/// 1/4 dB, with shaping and nonlinear encoding.
constexpr ThresholdRows SHAPED_NONLINEAR_THRESHOLDS = {
    {39, 49, 60, 72, 84, 96, 108, 120, 132},
    {0, 46, 56, 66, 76, 87, 97, 108, 118, 129, 139},
    {0, 45, 55, 65, 75, 85, 96, 106, 116, 127, 137},
    {0, 43, 56, 62, 72, 81, 91, 100, 110, 120, 129, 139},
    {0, 39, 53, 60, 69, 78, 87, 96, 105, 114, 123, 132, 141},
    {0, 39, 51, 58, 66, 74, 82, 91, 99, 108, 116, 124, 133, 141},
};

constexpr int USUAL_NONLINEAR_COST = 3; // 1/4 dB
constexpr int AUXILIARY_COST = 1;
constexpr int GAIN_SHIFT = 9;
constexpr int GAIN_ONE = 1 << GAIN_SHIFT;
constexpr int INVERSE_SHIFT = 14;

constexpr int MAX_RING_SUM = 8 * (V34_MAX_RINGS - 1);

/// Sums of the first n points' energy and of its square and cube, in the order of V.34 figure 5.
struct PointMoments {
    double sum[QUARTER_POINTS + 1][3];
};

consteval PointMoments SumPointMoments()
{
    constexpr int REACH = 47;
    int points[2 * REACH * REACH + 1] = {};
    for (int x = -REACH; x <= REACH; x += 4)
        for (int y = -REACH; y <= REACH; y += 4)
            ++points[x * x + y * y];

    PointMoments moments{};
    for (int n = 0, energy = 0; n < QUARTER_POINTS; ++n, --points[energy]) {
        while (points[energy] == 0)
            ++energy;
        double power = 1;
        for (int k = 0; k < 3; ++k)
            moments.sum[n + 1][k] = moments.sum[n][k] + (power *= energy);
    }
    return moments;
}

/// below[p] counts the ways in which a number of rings, each of 0 to M - 1, add up to less than p.
struct RingSums {
    double below[MAX_RING_SUM + 2];

    consteval double Below(int p) const { return p > 0 ? below[p] : 0; }
};

consteval RingSums CountRingSums(int rings, int symbols)
{
    RingSums sums{};
    std::fill(sums.below + 1, std::end(sums.below), 1.0);
    for (int symbol = 0; symbol < symbols; ++symbol) {
        const RingSums fewer = sums;
        for (int p = 1; p < Count(sums.below); ++p)
            sums.below[p] = sums.below[p - 1] + fewer.Below(p) - fewer.Below(p - rings);
    }
    return sums;
}

struct ShellTables {
    PointMoments points;
    RingSums seven[V34_MAX_RINGS + 1];
    RingSums eight[V34_MAX_RINGS + 1];
};

consteval ShellTables BuildShellTables()
{
    ShellTables tables{SumPointMoments()};
    for (int rings = 1; rings <= V34_MAX_RINGS; ++rings) {
        tables.seven[rings] = CountRingSums(rings, 7);
        tables.eight[rings] = CountRingSums(rings, 8);
    }
    return tables;
}

/// The mean of a constellation's point energy, of its square and of its cube.
struct Constellation {
    double moment[3];
    int frameBits;
};

/// Adds, with a weight, the mapping frames of one size: the shell mapper uses the 2^shellBits cheapest ring sequences.
consteval void AddFrames(Constellation& c, const ShellTables& tables, int rings, int shellBits, int uncodedBits,
                         double weight)
{
    const RingSums& seven = tables.seven[rings];
    const RingSums& eight = tables.eight[rings];
    const auto sequences = static_cast<double>(uint64_t{1} << shellBits);
    int last = 0;
    while (eight.below[last + 1] < sequences)
        ++last;
    const double partOfLast = (sequences - eight.below[last]) / (eight.below[last + 1] - eight.below[last]);

    for (int ring = 0; ring < rings; ++ring) {
        const double whole = seven.Below(last - ring);
        const double share = (whole + partOfLast * (seven.Below(last - ring + 1) - whole)) / sequences;
        const auto& inner = tables.points.sum[ring << uncodedBits];
        const auto& outer = tables.points.sum[std::min((ring + 1) << uncodedBits, QUARTER_POINTS)];
        for (int k = 0; k < 3; ++k)
            c.moment[k] += weight * share * (outer[k] - inner[k]) / (1 << uncodedBits);
    }
}

/// The framing of V.34 clauses 8 and 9.2, as far as it decides which points are sent how often.
consteval Constellation Measure(const ShellTables& tables, int symbolRate, int rate, bool auxiliary, bool shaping)
{
    const int frames = V34_MAPPING_FRAMES[symbolRate];
    const int bits = (rate * V34_RATE_STEP_BPS + (auxiliary ? 200 : 0)) * 28 / (100 * V34_DATA_FRAMES[symbolRate]);
    const int frameBits = (bits + frames - 1) / frames;
    const double longShare = static_cast<double>(bits - frames * (frameBits - 1)) / frames;
    const int uncodedBits = std::max((frameBits - 36) >> 3, 0);
    const int shellBits = std::max(frameBits - 8 * uncodedBits - 12, 0);
    const int rings = V34_RINGS[shaping][shellBits];

    Constellation c{{}, frameBits};
    AddFrames(c, tables, rings, shellBits, uncodedBits, longShare);
    AddFrames(c, tables, rings, std::max(shellBits - 1, 0), uncodedBits, 1 - longShare);
    return c;
}

consteval int16_t ToSevenBits(double gain)
{
    int shift = 0;
    while (gain >= 127 << shift)
        ++shift;
    return static_cast<int16_t>(const_math::Round(gain / (1 << shift)) << shift);
}

/// The nonlinear encoder stretches a point by 1 + z/6 + z^2/120, z being 0.3125 of its energy over the mean energy.
consteval uint8_t NonlinearReduction(const Constellation& c)
{
    const double z = 0.3125 / c.moment[0];
    const double powerGain = 1 + (z * c.moment[1] / 3 + z * z * c.moment[2] * (1.0 / 36 + 1.0 / 60)) / c.moment[0];
    return static_cast<uint8_t>(const_math::Round(GAIN_ONE * (1 - 1 / const_math::Sqrt(powerGain))));
}

/// The thresholds without precoding, or zeros. Shaping gains nothing at a symbol rate's two lowest data rates.
consteval std::array<int, 2> Thresholds(int symbolRate, int rate, bool auxiliary, bool shaping)
{
    const int plain = PLAIN_THRESHOLDS[symbolRate][rate - 1];
    const int both = SHAPED_NONLINEAR_THRESHOLDS[symbolRate][rate - 1];
    if (plain == 0 || (shaping && both == 0))
        return {};
    const bool lowest = rate <= (symbolRate == SYMBOL_RATE_2400 ? 2 : 3);
    const int nonlinearCost = lowest ? both - plain : std::max(both - plain, USUAL_NONLINEAR_COST);
    const int linear = (shaping ? both - nonlinearCost : plain) + (auxiliary ? AUXILIARY_COST : 0);
    return {linear, linear + nonlinearCost};
}

/// Without and with precoding.
using EntryPair = std::array<V34RateEntry, 2>;

consteval EntryPair BuildEntries(const ShellTables& tables, int symbolRate, int rate, bool auxiliary, bool shaping)
{
    const auto [linear, nonlinear] = Thresholds(symbolRate, rate, auxiliary, shaping);
    if (linear == 0)
        return {};
    const Constellation c = Measure(tables, symbolRate, rate, auxiliary, shaping);

    // The precoder adds a dither that fills one cell of its lattice, which is twice as wide for the longest frames.
    const double dither = c.frameBits > 55 ? 8.0 / 3 : 2.0 / 3;
    EntryPair entries{};
    for (const bool precoding : {false, true}) {
        const double energy = c.moment[0] + (precoding ? dither : 0);
        const auto cost = const_math::Round(40 * const_math::Log(energy / c.moment[0]) / const_math::LN10);
        entries[precoding] = {ToSevenBits(32768 / const_math::Sqrt(energy)),
                              NonlinearReduction(c),
                              {static_cast<uint8_t>(linear + cost), static_cast<uint8_t>(nonlinear + cost)}};
    }
    return entries;
}

struct RateTable {
    EntryPair entries[V34_SYMBOL_RATES][V34_DATA_RATES][2][2];
};

consteval RateTable BuildRateTable()
{
    const ShellTables tables = BuildShellTables();
    RateTable table{};
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate)
        for (int rate = 1; rate <= V34_DATA_RATES; ++rate)
            for (const bool auxiliary : {false, true})
                for (const bool shaping : {false, true})
                    table.entries[symbolRate][rate - 1][auxiliary][shaping] =
                        BuildEntries(tables, symbolRate, rate, auxiliary, shaping);
    return table;
}

constexpr RateTable RATE_TABLE = BuildRateTable();
constexpr V34RateEntry NOT_OFFERED{};

constexpr int InverseQ14(int gain)
{
    return gain ? (GAIN_ONE << INVERSE_SHIFT) / gain : 0;
}

} // namespace

const V34RateEntry& V34RateTable(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding)
{
    if (symbolRate < 0 || symbolRate >= V34_SYMBOL_RATES || rate < 1 || rate > V34_DATA_RATES)
        return NOT_OFFERED;
    return RATE_TABLE.entries[symbolRate][rate - 1][auxiliary][shaping][precoding];
}

int V34LookupRateBySnr(int snr, int symbolRate, bool nonlinear, int trellis, bool auxiliary, bool shaping,
                       bool precoding)
{
    const int codingGain = trellis == 2 ? 8 : trellis == 1 ? 4 : 0;
    const int quarterDb = (snr + codingGain + 2) >> 2;
    int rate = symbolRate == SYMBOL_RATE_2400 ? 0 : 1;
    for (;; ++rate) {
        const int next = V34RateTable(symbolRate, rate + 1, auxiliary, shaping, precoding).threshold[nonlinear];
        if (next == 0 || quarterDb < next)
            break;
    }
    return symbolRate == SYMBOL_RATE_2400 && rate == 1 ? 0 : rate;
}

int V34RateOutputGain(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding)
{
    return V34RateTable(symbolRate, rate, auxiliary, shaping, precoding).gain;
}

int V34RateOutputGainInverse(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding)
{
    return InverseQ14(V34RateOutputGain(symbolRate, rate, auxiliary, shaping, precoding));
}

int V34RateNonlinearGain(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding)
{
    return GAIN_ONE - V34RateTable(symbolRate, rate, auxiliary, shaping, precoding).nonlinearReduction;
}

int V34RateNonlinearGainInverse(int symbolRate, int rate, bool auxiliary, bool shaping, bool precoding)
{
    return InverseQ14(V34RateNonlinearGain(symbolRate, rate, auxiliary, shaping, precoding));
}
