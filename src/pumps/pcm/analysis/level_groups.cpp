// Grouping and smoothing of the measured level tables.
#include "pumps/pcm/analysis/level_groups.h"

#include "pumps/pcm/analysis/pad.h"

namespace {

/// Positions are compared on one chord, high enough for a robbed bit to stand well above the noise.
constexpr int COMPARED_CHORD = 80;
constexpr int CHORD_UCODES = 16;
constexpr int64_t SAME_GROUP_COST = 65536;

constexpr int16_t PLAIN_MARGIN = 4096;
constexpr int16_t LONE_POSITION_MARGIN = 4608;

/// The squared distance between two tables, less what a small common offset explains.
int64_t Distance(const PcmLevelTable& a, const PcmLevelTable& b, int offsetTolerance)
{
    int64_t sum = 0;
    int64_t squares = 0;
    for (int ucode = COMPARED_CHORD; ucode < COMPARED_CHORD + CHORD_UCODES; ++ucode) {
        const int64_t difference = a[ucode] - b[ucode];
        sum += difference;
        squares += difference * difference;
    }
    return sum > offsetTolerance || sum < -offsetTolerance ? squares : squares - sum * sum / CHORD_UCODES;
}

void AssignGroups(PcmDilState& dil)
{
    const PcmLawTable& law = PcmLevelsOf(dil.law);
    const int tolerance = 4 * (law[COMPARED_CHORD + 1] - law[COMPARED_CHORD]);
    PcmLevelGroups& groups = dil.groups;
    std::array<int, MAX_LEVEL_GROUPS> founders{};
    groups.groupOfPosition[0] = 0;
    groups.groupCount = 1;
    for (int position = 1; position < PCM_POSITIONS; ++position) {
        int nearest = 0;
        int64_t least = INT64_MAX;
        for (int group = 0; group < groups.groupCount; ++group) {
            const int64_t cost = Distance(dil.measured[position], dil.measured[founders[group]], tolerance);
            if (cost < least) {
                least = cost;
                nearest = group;
            }
        }
        if (least > SAME_GROUP_COST && groups.groupCount < MAX_LEVEL_GROUPS) {
            nearest = groups.groupCount++;
            founders[nearest] = position;
        }
        groups.groupOfPosition[position] = static_cast<uint8_t>(nearest);
    }
}

int Members(const PcmLevelGroups& groups, int group)
{
    return static_cast<int>(std::ranges::count(groups.groupOfPosition, group));
}

void AverageMembers(PcmDilState& dil, int group)
{
    const int members = Members(dil.groups, group);
    for (int entry = 0; entry < SIGNED_UCODES; ++entry) {
        int32_t sum = members / 2;
        for (int position = 0; position < PCM_POSITIONS; ++position) {
            if (dil.groups.groupOfPosition[position] == group)
                sum += dil.measured[position][entry];
        }
        dil.groups.tables[group][entry] = Wrap16(sum / members);
    }
}

bool HoldsRobbedInterval(const PcmLevelGroups& groups, int group)
{
    for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
        if (groups.rbsFlag[interval] && groups.groupOfPosition[interval] == group)
            return true;
    }
    return false;
}

void MergeRuns(PcmLevelTable& table, int smallestStep)
{
    for (int first = 0, end; first < SIGNED_UCODES; first = end) {
        int32_t sum = table[first];
        for (end = first + 1; end < SIGNED_UCODES && Abs(table[end] - table[end - 1]) < smallestStep; ++end)
            sum += table[end];
        std::fill(table.begin() + first, table.begin() + end, Wrap16(sum / (end - first)));
    }
}

/// The distance between the highest and the lowest measurement of a signed Ucode within a group.
int Spread(const PcmDilState& dil, int group, int entry)
{
    int lowest = INT16_MAX;
    int highest = INT16_MIN;
    for (int position = 0; position < PCM_POSITIONS; ++position) {
        const int level = dil.measured[position][entry];
        if (dil.groups.groupOfPosition[position] == group && level != 0) {
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
        }
    }
    return std::max(highest - lowest, 0);
}

} // namespace

void PcmGroupPositions(PcmDilState& dil)
{
    AssignGroups(dil);

    PcmLevelGroups& groups = dil.groups;
    groups.marginScale = PLAIN_MARGIN;
    int largest = -1;
    for (int group = 0; group < groups.groupCount; ++group) {
        AverageMembers(dil, group);
        if (Members(groups, group) < 2)
            groups.marginScale = LONE_POSITION_MARGIN;
        if (!HoldsRobbedInterval(groups, group) && (largest < 0 || Members(groups, group) >= Members(groups, largest)))
            largest = group;
    }

    // The intervals with non-periodic robbed bits have no levels of their own and borrow the commonest.
    for (int group = 0; largest >= 0 && group < groups.groupCount; ++group) {
        if (HoldsRobbedInterval(groups, group))
            groups.tables[group] = groups.tables[largest];
    }
}

void PcmSmoothGroupTables(PcmDilState& dil)
{
    int smallestStep = PcmSmallestStep(dil.law);
    if (dil.shortDil) // the stored tables have been scaled by the pad
        smallestStep = RoundShift(PcmPadGainTable[dil.groups.padIndex] * smallestStep, 14);

    for (PcmLevelTable& table : std::span{dil.groups.tables}.first(dil.groups.groupCount)) {
        MergeRuns(table, smallestStep);
        for (int ucode = HIGHEST_MEASURED_UCODE + 1; ucode < UCODES; ++ucode) {
            if (table[ucode] < table[ucode - 1] || table[Negative(ucode)] > table[Negative(ucode - 1)]) {
                table[ucode] = table[ucode - 1];
                table[Negative(ucode)] = table[Negative(ucode - 1)];
            }
        }
        PcmTraceLevelTable(table);
    }
}

void PcmClassifyGroupSpread(PcmDilState& dil, int limit)
{
    constexpr int CANDIDATE_GROUPS = 3;
    constexpr int LOWEST_POSITIVE = 104;
    constexpr int LOWEST_NEGATIVE = 97;

    for (int group = 0; group < CANDIDATE_GROUPS; ++group) {
        const auto exceeds = [&](int step) {
            return Members(dil.groups, group) > Members(dil.groups, (group + step) % CANDIDATE_GROUPS);
        };
        if (exceeds(1) && exceeds(2))
            dil.dominantGroup = group;
    }

    int spread = 0;
    for (int ucode = LOWEST_POSITIVE; ucode <= HIGHEST_MEASURED_UCODE; ++ucode)
        spread += Spread(dil, dil.dominantGroup, ucode);
    for (int ucode = LOWEST_NEGATIVE; ucode <= HIGHEST_MEASURED_UCODE; ++ucode)
        spread += Spread(dil, dil.dominantGroup, Negative(ucode));
    if (spread > limit)
        dil.groupSpreadFlag = true;
}
