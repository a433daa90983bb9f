// Constellation design: all constellations grow upwards together, lowest point first, until the power limit is met.
#include "pumps/pcm/analysis/design.h"

#include "signal/dsp/vector.h"

namespace {

/// The rms level of each power limit from -0.5 to -16 dBm0 (V.90 table 15).
constexpr std::array<int16_t, 33> PcmPowerLimitTable{
    0,    15124, 14276, 13480, 12724, 12012, 11340, 10708, 10108, 9544, 9008, 8504, 8028, 7580, 7156, 6756, 6380,
    6020, 5684,  5368,  5068,  4784,  4516,  4264,  4024,  3800,  3588, 3388, 3196, 3020, 2852, 2692, 2540};

constexpr int POWER_SHIFT = 6;
constexpr int NO_POINT = -1;
constexpr int FEWEST_TRIMMED_BITS = 6;

struct Constellation {
    uint8_t groupSet;
    int reach; ///< 1 if a robbed bit may turn a point into either neighbour
    std::array<uint8_t, UCODES> points;
    int count;
    int32_t power;

    // The point that it would take next.
    int candidate;
    int candidateLevel;
    int placed; ///< when the candidate was found; the latest goes first among equal levels

    int Top() const { return points[count - 1]; }
};

class Designer {
public:
    Designer(const PcmNetwork& learned, const PcmConstellationPlan& planned, int distance)
        : network(learned), plan(planned), minDistance(distance)
    {
        for (int c = 0; c < plan.count; ++c)
            constellations[c].groupSet = plan.groupSets[c];
        for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
            if (network.positionParameters[interval])
                constellations[plan.constellationOfInterval[interval]].reach = 1;
        }
    }

    /// Returns K.
    int PcmDesignConstellations(int32_t powerLimit, int forcedBits)
    {
        for (Constellation& constellation : All()) {
            const int first = FirstPoint(constellation);
            if (first == NO_POINT)
                return 0;
            Append(constellation, first);
        }
        for (Constellation& constellation : All()) {
            if (!FindCandidate(constellation))
                return 0;
        }
        Grow(powerLimit);

        const int target = forcedBits != 0 ? forcedBits : Bits();
        if (target >= FEWEST_TRIMMED_BITS)
            Trim(target);
        return Bits();
    }

    std::span<Constellation> All() { return std::span{constellations}.first(plan.count); }

private:
    template <typename Test>
    bool InEveryGroup(const Constellation& constellation, Test test) const
    {
        for (int group = 0; group < MAX_LEVEL_GROUPS; ++group) {
            if (constellation.groupSet & Bit(group) && !test(network.levelTables[group]))
                return false;
        }
        return true;
    }

    int FirstPoint(const Constellation& constellation) const
    {
        for (int ucode = 1; ucode + constellation.reach < UCODES; ++ucode) {
            const int low = ucode - constellation.reach;
            const auto clearsItsMirror = [&](const PcmLevelTable& levels) {
                return levels[low] - levels[Negative(low)] >= minDistance;
            };
            if (InEveryGroup(constellation, clearsItsMirror))
                return ucode;
        }
        return NO_POINT;
    }

    bool FindCandidate(Constellation& constellation)
    {
        const int below = constellation.Top() + constellation.reach;
        for (int ucode = constellation.Top() + 1; ucode < UCODES - 1; ++ucode) {
            const int low = ucode - constellation.reach;
            const auto clearsTheTop = [&](const PcmLevelTable& levels) {
                return levels[low] - levels[below] >= minDistance &&
                       levels[Negative(below)] - levels[Negative(low)] >= minDistance;
            };
            if (!InEveryGroup(constellation, clearsTheTop))
                continue;

            constellation.candidate = ucode;
            constellation.candidateLevel = 0;
            constellation.placed = ++placements;
            for (int group = 0; group < MAX_LEVEL_GROUPS; ++group) {
                const int level = network.levelTables[group][ucode + constellation.reach];
                if (constellation.groupSet & Bit(group))
                    constellation.candidateLevel = std::max(constellation.candidateLevel, level);
            }
            return true;
        }
        return false;
    }

    void Append(Constellation& constellation, int ucode) const
    {
        const int32_t level = PcmLevelsOf(network.law)[ucode];
        constellation.points[constellation.count++] = static_cast<uint8_t>(ucode);
        constellation.power += (level * level) >> POWER_SHIFT;
    }

    /// The mean over the intervals; 11/64 stands for a sixth, erring on the safe side.
    int32_t PcmConstellationPower() const
    {
        int32_t sum = 0;
        for (const int c : plan.constellationOfInterval)
            sum += constellations[c].power / constellations[c].count;
        return (sum >> 6) + (sum >> 5) + (sum >> 3);
    }

    void Grow(int32_t powerLimit)
    {
        const auto goesFirst = [](const Constellation& a, const Constellation& b) {
            return a.candidateLevel != b.candidateLevel ? a.candidateLevel < b.candidateLevel : a.placed > b.placed;
        };
        for (;;) {
            Constellation& lowest = *std::ranges::min_element(All(), goesFirst);
            Append(lowest, lowest.candidate);
            if (PcmConstellationPower() >= powerLimit) {
                --lowest.count;
                return;
            }
            if (!FindCandidate(lowest))
                return;
        }
    }

    void Trim(int bits)
    {
        for (;;) {
            Constellation& highest = *std::ranges::max_element(All(), {}, &Constellation::Top);
            --highest.count;
            if (Bits() < bits) {
                ++highest.count;
                return;
            }
        }
    }

    int Bits() const
    {
        PcmModuli moduli;
        for (int interval = 0; interval < PCM_INTERVALS; ++interval)
            moduli[interval] = static_cast<uint8_t>(constellations[plan.constellationOfInterval[interval]].count);
        return PcmFrameBits(moduli);
    }

    const PcmNetwork& network;
    const PcmConstellationPlan& plan;
    const int minDistance;
    std::array<Constellation, MAX_CONSTELLATIONS> constellations{};
    int placements = 0;
};

int TotalGroups(const PcmConstellationPlan& plan)
{
    int total = 0;
    for (int c = 0; c < plan.count; ++c)
        total += std::popcount(plan.groupSets[c]);
    return total;
}

void MergeMostAlike(PcmConstellationPlan& plan)
{
    int kept = 0;
    int dropped = 1;
    int mostShared = -1;
    for (int a = 0; a < plan.count; ++a) {
        for (int b = a + 1; b < plan.count; ++b) {
            if (const int shared = std::popcount<uint8_t>(plan.groupSets[a] & plan.groupSets[b]); shared > mostShared) {
                mostShared = shared;
                kept = a;
                dropped = b;
            }
        }
    }
    plan.groupSets[kept] |= plan.groupSets[dropped];
    DspSlide(std::span{plan.groupSets}.subspan(dropped), 1);
    --plan.count;
    for (uint8_t& c : plan.constellationOfInterval)
        c = static_cast<uint8_t>(c == dropped ? kept : c - (c > dropped));
}

void SetUcode(Bytes masks, int constellation, int ucode)
{
    masks[constellation * UCODE_MASK_BYTES + ucode / 8] |= Bit(ucode % 8);
}

} // namespace

int PcmFrameBits(const PcmModuli& moduli)
{
    uint64_t product = 1;
    for (const uint8_t modulus : moduli)
        product *= modulus;
    return std::max(static_cast<int>(std::bit_width(product)) - 1, 0);
}

PcmConstellationPlan PcmMapConstellations(const PcmPositionBytes& groupOfPosition)
{
    PcmConstellationPlan plan{};
    for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
        uint8_t groupSet = 0;
        for (int position = interval; position < PCM_POSITIONS; position += PCM_INTERVALS)
            groupSet |= Bit(groupOfPosition[position]);

        int c = 0;
        while (c < plan.count && plan.groupSets[c] != groupSet)
            ++c;
        if (c == plan.count)
            plan.groupSets[plan.count++] = groupSet;
        plan.constellationOfInterval[interval] = static_cast<uint8_t>(c);
    }
    // The decoder builds a slicer for each group of each constellation.
    while (TotalGroups(plan) > MAX_LEVEL_GROUPS)
        MergeMostAlike(plan);
    return plan;
}

bool PcmCheckPadConsistency(const PcmConstellationPlan& plan, const PcmNetwork& network)
{
    if (TotalGroups(plan) > plan.count)
        return false;
    for (int group = 0; group < network.positionCount; ++group) {
        const auto& arrival = network.levelIndexMap[group];
        const PcmLevelTable& levels = network.levelTables[group];
        for (int ucode = 0; ucode + 1 < UCODES; ++ucode) {
            if (arrival[ucode] == arrival[ucode + 1] && levels[ucode] != levels[ucode + 1])
                return false;
        }
    }
    return true;
}

PcmDesignResult PcmDesignMappingParameters(const PcmNetwork& network, const PcmConstellationPlan& plan,
                                           const PcmDesignGoal& goal, Bytes out)
{
    for (int interval = 0; interval < PCM_INTERVALS; ++interval)
        out[interval / 2] |= plan.constellationOfInterval[interval] << 4 * (interval % 2);
    out[DUAL_MASK_BYTE] = goal.dualMasks;

    const int32_t limit = PcmPowerLimitTable[std::clamp(goal.powerIndex, 1, Count(PcmPowerLimitTable) - 1)];
    Designer designer{network, plan, goal.minDistance};
    const int bits = designer.PcmDesignConstellations((limit * limit) >> POWER_SHIFT, goal.forcedBits);

    const Bytes masks = out.subspan(MAPPING_HEADER_BYTES);
    for (int c = 0; c < plan.count; ++c) {
        const Constellation& constellation = designer.All()[c];
        for (const int ucode : std::span{constellation.points}.first(constellation.count)) {
            SetUcode(masks, c, ucode);
            if (goal.dualMasks)
                SetUcode(masks, plan.count + c, network.levelIndexMap[std::countr_zero(plan.groupSets[c])][ucode]);
        }
    }
    return {bits, MAPPING_HEADER_BYTES + (goal.dualMasks ? 2 : 1) * plan.count * UCODE_MASK_BYTES};
}
