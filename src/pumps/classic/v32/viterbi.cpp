#include "pumps/classic/v32/viterbi.h"

#include "pumps/classic/v32/constellations.h"
#include "signal/dsp/vector.h"

namespace {

constexpr int STATES = V32Viterbi::STATES;
constexpr int BRANCHES = 4;
constexpr int BRANCH_BITS = 2;
constexpr int U = V32_LATTICE_UNIT;
/// Each subset repeats at this distance along both axes.
constexpr int PERIOD = 4 * U;

constexpr Complex16 SUBSETS[] = {{0, U}, {0, -U}, {2 * U, -U}, {2 * U, U}, {U, 2 * U}, {-U, 2 * U}, {U, 0}, {-U, 0}};

constexpr uint8_t PREDECESSOR[STATES][BRANCHES] = {{0, 6, 4, 2}, {2, 4, 6, 0}, {4, 2, 0, 6}, {6, 0, 2, 4},
                                                   {1, 7, 3, 5}, {7, 1, 5, 3}, {5, 3, 7, 1}, {3, 5, 1, 7}};

constexpr int SubsetOf(int state, int branch)
{
    return (state & BRANCHES) | branch;
}

/// From the nearest point of a subset to a point, along one axis.
constexpr int Offset(int coordinate, int subset)
{
    static_assert(PERIOD == 256);
    return static_cast<int8_t>(coordinate - subset);
}

/// Metrics leave their lowest bits free. The branch goes there, inverted, so that one minimum finds both the metric
/// and the last branch to reach it.
void AddCompareSelect(std::array<uint32_t, STATES>& metrics, Complex16 point, std::array<uint8_t, STATES>& branches)
{
    std::array<uint32_t, std::size(SUBSETS)> costs;
#pragma GCC unroll 8
    for (int subset = 0; subset < Count(SUBSETS); ++subset) {
        const int x = Offset(point.re, SUBSETS[subset].re), y = Offset(point.im, SUBSETS[subset].im);
        costs[subset] = (x * x + y * y) << BRANCH_BITS | (~subset & (BRANCHES - 1));
    }
    const std::array<uint32_t, STATES> before = metrics;
#pragma GCC unroll 8
    for (int state = 0; state < STATES; ++state) {
        const auto via = [&](int branch) {
            return before[PREDECESSOR[state][branch]] + costs[SubsetOf(state, branch)];
        };
        const uint32_t best = std::min(std::min(via(0), via(1)), std::min(via(2), via(3)));
        branches[state] = ~best & (BRANCHES - 1);
        metrics[state] = best & ~(BRANCHES - 1);
    }
}

/// Decides a group backwards from the state at its end, and returns the state at its start.
int TraceBack(const V32Viterbi::Group& group, int state, Points decided)
{
    for (int i = V32_GROUP_SYMBOLS - 1; i >= 0; --i) {
        const int branch = group.branches[i][state];
        const Complex16 point = group.points[i], subset = SUBSETS[SubsetOf(state, branch)];
        decided[i] = Wrap16(point.re - Offset(point.re, subset.re), point.im - Offset(point.im, subset.im));
        state = PREDECESSOR[state][branch];
    }
    return state;
}

} // namespace

void V32ViterbiDecode(V32Viterbi& viterbi, Points points, Points previous)
{
    viterbi.newest ^= 1;
    V32Viterbi::Group& group = viterbi.groups[viterbi.newest];
    DspCopy(points, group.points);
    std::array<uint32_t, STATES> metrics = viterbi.metrics;
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i)
        AddCompareSelect(metrics, group.points[i], group.branches[i]);

    int best = 0;
    for (int state = 1; state < STATES; ++state)
        if (metrics[state] <= metrics[best])
            best = state;
    for (int state = 0; state < STATES; ++state)
        viterbi.metrics[state] = metrics[state] - metrics[best];

    TraceBack(viterbi.groups[viterbi.newest ^ 1], TraceBack(group, best, points), previous);
}
