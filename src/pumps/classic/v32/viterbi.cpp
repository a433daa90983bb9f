#include "pumps/classic/v32/viterbi.h"

#include "pumps/classic/v32/constellations.h"
#include "signal/dsp/vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if !defined(__SSE2__)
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

#else
/// The metrics of the even states and of the odd ones, one vector each: the states 0 to 3 are reached only from even
/// states and 4 to 7 only from odd ones, and each branch's predecessors are a fixed shuffle of one of them.
struct PairedMetrics {
    __m128i low;  ///< states 0 to 3
    __m128i high; ///< states 4 to 7
};

/// AddCompareSelect for the vector registers of 64-bit processors. Metrics are compared as unsigned numbers; the
/// branches in their lowest bits make every candidate distinct, so that the minimum does not depend on the order.
void AddCompareSelectVector(PairedMetrics& metrics, Complex16 point, std::array<uint8_t, STATES>& branches)
{
    const auto subsetParts = [](auto part) {
        return _mm_setr_epi16(part(SUBSETS[0]), part(SUBSETS[1]), part(SUBSETS[2]), part(SUBSETS[3]), part(SUBSETS[4]),
                              part(SUBSETS[5]), part(SUBSETS[6]), part(SUBSETS[7]));
    };
    // Offset: the difference's low byte, sign-extended.
    const auto offsets = [](Sample coordinate, __m128i subsets) {
        const __m128i difference = _mm_sub_epi16(_mm_set1_epi16(coordinate), subsets);
        return _mm_srai_epi16(_mm_slli_epi16(difference, 8), 8);
    };
    const __m128i x = offsets(point.re, subsetParts([](Complex16 z) { return z.re; }));
    const __m128i y = offsets(point.im, subsetParts([](Complex16 z) { return z.im; }));
    const __m128i inverted = _mm_setr_epi32(3, 2, 1, 0);
    const auto costsOf = [&](__m128i pairs) {
        return _mm_or_si128(_mm_slli_epi32(_mm_madd_epi16(pairs, pairs), BRANCH_BITS), inverted);
    };
    const __m128i lowCosts = costsOf(_mm_unpacklo_epi16(x, y)), highCosts = costsOf(_mm_unpackhi_epi16(x, y));

    const __m128i mixed = _mm_unpacklo_epi32(metrics.low, metrics.high),
                  rest = _mm_unpackhi_epi32(metrics.low, metrics.high);
    const __m128i even = _mm_unpacklo_epi32(mixed, rest), odd = _mm_unpackhi_epi32(mixed, rest);
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const auto least = [&](__m128i a, __m128i b) {
        const __m128i greater = _mm_cmpgt_epi32(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign));
        return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
    };
    // PREDECESSOR, as shuffles of the even metrics for the states 0 to 3 and of the odd ones for 4 to 7.
    const __m128i low = least(
        least(_mm_add_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 2, 1, 0)), _mm_shuffle_epi32(lowCosts, 0x00)),
              _mm_add_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 1, 2, 3)), _mm_shuffle_epi32(lowCosts, 0x55))),
        least(_mm_add_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(1, 0, 3, 2)), _mm_shuffle_epi32(lowCosts, 0xAA)),
              _mm_add_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(2, 3, 0, 1)), _mm_shuffle_epi32(lowCosts, 0xFF))));
    const __m128i high = least(
        least(_mm_add_epi32(_mm_shuffle_epi32(odd, _MM_SHUFFLE(1, 2, 3, 0)), _mm_shuffle_epi32(highCosts, 0x00)),
              _mm_add_epi32(_mm_shuffle_epi32(odd, _MM_SHUFFLE(2, 1, 0, 3)), _mm_shuffle_epi32(highCosts, 0x55))),
        least(_mm_add_epi32(_mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 3, 2, 1)), _mm_shuffle_epi32(highCosts, 0xAA)),
              _mm_add_epi32(_mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 0, 1, 2)), _mm_shuffle_epi32(highCosts, 0xFF))));

    const __m128i branchBits = _mm_set1_epi32(BRANCHES - 1);
    const __m128i taken = _mm_packs_epi32(_mm_xor_si128(_mm_and_si128(low, branchBits), branchBits),
                                          _mm_xor_si128(_mm_and_si128(high, branchBits), branchBits));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(branches.data()), _mm_packus_epi16(taken, taken));
    metrics = {_mm_andnot_si128(branchBits, low), _mm_andnot_si128(branchBits, high)};
}
#endif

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
#if defined(__SSE2__)
    const auto* metricVectors = reinterpret_cast<const __m128i*>(metrics.data());
    PairedMetrics paired{_mm_loadu_si128(metricVectors), _mm_loadu_si128(metricVectors + 1)};
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i)
        AddCompareSelectVector(paired, group.points[i], group.branches[i]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(metrics.data()), paired.low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(metrics.data()) + 1, paired.high);
#else
    for (int i = 0; i < V32_GROUP_SYMBOLS; ++i)
        AddCompareSelect(metrics, group.points[i], group.branches[i]);
#endif

    int best = 0;
    for (int state = 1; state < STATES; ++state)
        if (metrics[state] <= metrics[best])
            best = state;
    for (int state = 0; state < STATES; ++state)
        viterbi.metrics[state] = metrics[state] - metrics[best];

    TraceBack(viterbi.groups[viterbi.newest ^ 1], TraceBack(group, best, points), previous);
}
