// The Viterbi search. All of its tables are derived from the encoder's definitions.
#include "pumps/v34/receive/viterbi.h"

#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int PITCH = 2 * LATTICE_UNIT;
/// A candidate carries its number below its metric, so that taking the minimum also selects.
constexpr int NUMBER_BITS = 6;
constexpr uint32_t NUMBER_MASK = Bit(NUMBER_BITS) - 1;
/// The classes of 4D points are numbered by the encoder's input, plus this for odd parity.
constexpr int ODD_PARITY = 16;

template <int States>
struct Code {
    /// The bits of a 4D subset that the encoder looks at.
    static constexpr unsigned INPUTS = States == 16 ? 0b0011 : States == 32 ? 0b1011 : 0b1111;
    static constexpr int BRANCHES = 1 << std::popcount(INPUTS);
    /// The 16-state code tells only four 2D subsets apart, which repeat every two lattice points.
    static constexpr int SUBSETS = States == 16 ? 4 : 8;
    static constexpr int PERIOD = SUBSETS / 2;
    static constexpr int CELLS_PER_SUBSET = PERIOD * PERIOD / SUBSETS;

    struct Branch {
        uint8_t from;
        uint8_t pointClass;
    };

    Branch into[States][BRANCHES];
    uint8_t classOf[SUBSETS][SUBSETS];
    uint8_t cells[SUBSETS][CELLS_PER_SUBSET][2]; ///< column and row, within one period
    /// The classes that the code tells apart, of either parity: the smaller codes look at fewer bits of a subset.
    uint8_t classes[2 * ODD_PARITY];
    int classCount;

    consteval Code() : into{}, classOf{}, cells{}, classes{}, classCount(0)
    {
        int branches[States]{};
        for (int from = 0; from < States; ++from) {
            for (int input = 0; input < ODD_PARITY; ++input) {
                if (input & ~INPUTS)
                    continue;
                const int to = V34NextTrellisState(States, from, input);
                into[to][branches[to]++] = {static_cast<uint8_t>(from),
                                            static_cast<uint8_t>(input + from % 2 * ODD_PARITY)};
            }
        }
        for (int first = 0; first < SUBSETS; ++first)
            for (int second = 0; second < SUBSETS; ++second)
                classOf[first][second] =
                    static_cast<uint8_t>((V34Subset4D(first, second) & INPUTS) + (first + second) % 2 * ODD_PARITY);

        bool used[2 * ODD_PARITY]{};
        for (const auto& row : classOf)
            for (const uint8_t pointClass : row)
                used[pointClass] = used[pointClass ^ ODD_PARITY] = true;
        for (int pointClass = 0; pointClass < 2 * ODD_PARITY; ++pointClass)
            if (used[pointClass])
                classes[classCount++] = static_cast<uint8_t>(pointClass);

        int found[SUBSETS]{};
        for (uint8_t column = 0; column < PERIOD; ++column) {
            for (uint8_t row = 0; row < PERIOD; ++row) {
                const int subset = V34Subset2D(Wrap16(column * PITCH, row * PITCH)) % SUBSETS;
                auto& cell = cells[subset][found[subset]++];
                cell[0] = column;
                cell[1] = row;
            }
        }
    }

    /// From the nearest lattice coordinate in that place of the period.
    static constexpr int Distance(int coordinate, int place)
    {
        constexpr int SPAN = PERIOD * PITCH;
        return ((coordinate - LATTICE_UNIT - place * PITCH + SPAN / 2) & (SPAN - 1)) - SPAN / 2;
    }

    /// From the nearest point of a subset.
    constexpr Complex32 Offset(Complex16 point, int subset) const
    {
        Complex32 best{PERIOD * PITCH, 0};
        for (const auto& [column, row] : cells[subset]) {
            const Complex32 offset{Distance(point.re, column), Distance(point.im, row)};
            if (Energy(offset) < Energy(best))
                best = offset;
        }
        return best;
    }

    static constexpr uint32_t Energy(Complex32 offset) { return offset.re * offset.re + offset.im * offset.im; }
};

template <int States>
constexpr Code<States> CODE;

#if defined(__SSE2__)
/// The 16-state code in butterflies: the next states come in four groups of four that share their four predecessors,
/// those of one parity p, with q = bit 1 ^ bit 2 ^ bit 3 of the next states telling the two groups of a parity apart.
/// Numbering the next states of a group by their bits 0 and 1 (the lane) and the predecessors by their bits 1 and 2
/// (their number f), the branch from predecessor f into lane j carries the class (j ^ f) of parity p, and is the
/// (f ^ 2q)-th of that next state's branches.
struct Butterfly {
    static constexpr int LANES = 4;

    static constexpr int Next(int p, int q, int lane) { return lane + 4 * (q ^ lane >> 1 ^ p) + 8 * p; }
    static constexpr int From(int p, int q, int f) { return p + 2 * (f & 1) + 4 * (f >> 1) + 8 * (f >> 1 ^ q); }
    static constexpr int Rank(int q, int f) { return f ^ 2 * q; }

    /// For each four states in order, the butterflies (P, Q) whose lanes 0 and 1, and 2 and 3, they are.
    static constexpr int HALVES[LANES][2][2] = {{{0, 0}, {0, 1}}, {{0, 1}, {0, 0}}, {{1, 1}, {1, 0}}, {{1, 0}, {1, 1}}};

    static consteval bool Holds()
    {
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q)
                for (int lane = 0; lane < LANES; ++lane)
                    for (int f = 0; f < LANES; ++f) {
                        const auto branch = CODE<16>.into[Next(p, q, lane)][Rank(q, f)];
                        if (branch.from != From(p, q, f) || branch.pointClass != (lane ^ f) + p * ODD_PARITY)
                            return false;
                    }
        for (int v = 0; v < LANES; ++v)
            for (int lane = 0; lane < LANES; ++lane) {
                const auto [p, q] = HALVES[v][lane / 2];
                if (Next(p, q, lane) != LANES * v + lane)
                    return false;
            }
        return true;
    }
};
static_assert(Butterfly::Holds());

__m128i Least(__m128i a, __m128i b)
{
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}

/// The best candidate of each lane of the butterfly (P, Q), with its top bit flipped. `shifted` holds the metrics of
/// the states, four to a vector, with room for the branch numbers, `classes` the metrics of the four classes of parity
/// P with the top bit flipped.
template <int P, int Q>
[[gnu::always_inline]] inline __m128i BestOfButterfly(const __m128i (&shifted)[4], __m128i classes)
{
    // The classes of predecessor f in lane order are those of lane 0's, exchanged by f.
    const auto candidate = [&](auto f, __m128i lanes) {
        constexpr int FROM = Butterfly::From(P, Q, decltype(f)::value);
        const __m128i own = _mm_shuffle_epi32(shifted[FROM / 4], FROM % 4 * 0x55);
        const __m128i number = _mm_set1_epi32(static_cast<int32_t>(NUMBER_MASK) - Butterfly::Rank(Q, f));
        return _mm_add_epi32(_mm_add_epi32(own, number), lanes);
    };
    using std::integral_constant;
    return Least(Least(candidate(integral_constant<int, 0>{}, classes),
                       candidate(integral_constant<int, 1>{}, _mm_shuffle_epi32(classes, _MM_SHUFFLE(2, 3, 0, 1)))),
                 Least(candidate(integral_constant<int, 2>{}, _mm_shuffle_epi32(classes, _MM_SHUFFLE(1, 0, 3, 2))),
                       candidate(integral_constant<int, 3>{}, _mm_shuffle_epi32(classes, _MM_SHUFFLE(0, 1, 2, 3)))));
}

/// The pairs of 2D subsets in the 16-state code: those of the first subsets f and f ^ 2 are of the same classes once
/// the second subset is exchanged with s ^ 2, and the rows of the first subsets 0 and 1 hold each class once.
struct SubsetPairs {
    static constexpr int SUBSETS = CODE<16>.SUBSETS;
    /// The classes that the lanes of the rows of first subsets 0 and 1 are gathered into, and how the classes of
    /// either parity are then taken from them: the lanes of rows 0 and 1 that hold the classes 0 to 3 and 16 to 19.
    static constexpr uint8_t ROW0[] = {0, 16, 1, 17}, ROW1[] = {19, 2, 18, 3};

    static consteval bool Holds()
    {
        const auto& code = CODE<16>;
        for (int first = 0; first < SUBSETS; ++first)
            for (int second = 0; second < SUBSETS; ++second)
                if (code.classOf[first][second] != code.classOf[first ^ 2][second ^ 2] ||
                    code.classOf[first & 1][second] != (first & 1 ? ROW1 : ROW0)[second])
                    return false;
        return true;
    }
};
static_assert(SubsetPairs::Holds());

/// AddCompareSelect<16> in vector registers. The metrics are compared as unsigned numbers, by comparing them signed
/// with their top bit flipped; the numbers in their lowest bits make the candidates of a class or a state distinct,
/// so that the order of the comparisons does not matter.
void AddCompareSelect16(V34PathMetrics& metrics, V34TrellisStep& step)
{
    constexpr auto& code = CODE<16>;
    constexpr int SPAN = code.PERIOD * PITCH;
    // The four subsets' distances of each point, as Code::Distance has them: the low bits of the difference are
    // the same in 16 bits.
    const auto distances = [&](int axis, Sample first, Sample second) {
        const auto place = [&](int subset) {
            return static_cast<int16_t>(LATTICE_UNIT + code.cells[subset][0][axis] * PITCH - SPAN / 2);
        };
        const __m128i places =
            _mm_setr_epi16(place(0), place(1), place(2), place(3), place(0), place(1), place(2), place(3));
        const __m128i parts = _mm_unpacklo_epi64(_mm_set1_epi16(first), _mm_set1_epi16(second));
        return _mm_sub_epi16(_mm_and_si128(_mm_sub_epi16(parts, places), _mm_set1_epi16(SPAN - 1)),
                             _mm_set1_epi16(SPAN / 2));
    };
    const auto [one, two] = step.received;
    const __m128i dx = distances(0, one.re, two.re), dy = distances(1, one.im, two.im);
    const auto energies = [](__m128i pairs) { return _mm_slli_epi32(_mm_madd_epi16(pairs, pairs), NUMBER_BITS); };
    const __m128i firstPoint = energies(_mm_unpacklo_epi16(dx, dy)), secondPoint = energies(_mm_unpackhi_epi16(dx, dy));

    // Each pair's metric with its number below it, a row for each first subset; then the best of each class. The
    // metrics are small enough here to be compared signed.
    const auto row = [&](auto first) {
        const __m128i numbers = _mm_setr_epi32(4 * first, 4 * first + 1, 4 * first + 2, 4 * first + 3);
        const __m128i own = first == 0   ? _mm_shuffle_epi32(firstPoint, 0x00)
                            : first == 1 ? _mm_shuffle_epi32(firstPoint, 0x55)
                            : first == 2 ? _mm_shuffle_epi32(firstPoint, 0xAA)
                                         : _mm_shuffle_epi32(firstPoint, 0xFF);
        return _mm_add_epi32(_mm_add_epi32(own, secondPoint), numbers);
    };
    const auto exchanged = [](__m128i lanes) { return _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)); };
    const __m128i row0 = Least(row(0), exchanged(row(2))), row1 = Least(row(1), exchanged(row(3)));
    // Rows 0 and 1 as classes 0, 1, 16, 17 and 2, 3, 18, 19.
    static_assert(SubsetPairs::ROW0[0] == 0 && SubsetPairs::ROW0[2] == 1 && SubsetPairs::ROW0[1] == 16 &&
                  SubsetPairs::ROW0[3] == 17 && SubsetPairs::ROW1[1] == 2 && SubsetPairs::ROW1[3] == 3 &&
                  SubsetPairs::ROW1[2] == 18 && SubsetPairs::ROW1[0] == 19);
    const __m128i low = _mm_shuffle_epi32(row0, _MM_SHUFFLE(3, 1, 2, 0)),
                  high = _mm_shuffle_epi32(row1, _MM_SHUFFLE(0, 2, 3, 1));
    __m128i even = _mm_unpacklo_epi64(low, high), odd = _mm_unpackhi_epi64(low, high);
    if (step.inverted)
        std::swap(even, odd);

    const __m128i numberBits = _mm_set1_epi32(NUMBER_MASK);
    const __m128i pairs = _mm_packs_epi32(_mm_and_si128(even, numberBits), _mm_and_si128(odd, numberBits));
    alignas(16) std::array<uint8_t, 16> pairBytes;
    _mm_store_si128(reinterpret_cast<__m128i*>(pairBytes.data()), _mm_packus_epi16(pairs, pairs));
    std::memcpy(&step.subsets[0], &pairBytes[0], Butterfly::LANES);
    std::memcpy(&step.subsets[ODD_PARITY], &pairBytes[Butterfly::LANES], Butterfly::LANES);

    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    const auto load = [](const uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    __m128i shifted[Butterfly::LANES];
    for (int v = 0; v < Butterfly::LANES; ++v)
        shifted[v] = _mm_slli_epi32(load(&metrics[Butterfly::LANES * v]), NUMBER_BITS);
    even = _mm_add_epi32(_mm_andnot_si128(numberBits, even), bias);
    odd = _mm_add_epi32(_mm_andnot_si128(numberBits, odd), bias);
    const __m128i even0 = BestOfButterfly<0, 0>(shifted, even), even1 = BestOfButterfly<0, 1>(shifted, even);
    const __m128i odd0 = BestOfButterfly<1, 0>(shifted, odd), odd1 = BestOfButterfly<1, 1>(shifted, odd);

    // The two butterflies of a parity make up its eight states by halves: lanes 0 and 1 of one and lanes 2 and 3 of
    // the other, as the table of Butterfly::HALVES has them.
    const auto halves = [](__m128i lower, __m128i upper) {
        return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(upper), _mm_castsi128_pd(lower)));
    };
    const __m128i next[] = {halves(even0, even1), halves(even1, even0), halves(odd1, odd0), halves(odd0, odd1)};
    __m128i ranks[Butterfly::LANES];
    for (int v = 0; v < Butterfly::LANES; ++v) {
        const __m128i unbiased = _mm_xor_si128(next[v], bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&metrics[Butterfly::LANES * v]),
                         _mm_srli_epi32(unbiased, NUMBER_BITS));
        ranks[v] = _mm_andnot_si128(unbiased, numberBits);
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ranks[0], ranks[1]), _mm_packs_epi32(ranks[2], ranks[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(step.branch.data()), bytes);
}
#endif

template <int States>
void AddCompareSelect(V34PathMetrics& metrics, V34TrellisStep& step)
{
#if defined(__SSE2__)
    if constexpr (States == 16)
        return AddCompareSelect16(metrics, step);
#endif
    constexpr auto& code = CODE<States>;
    uint32_t subsetMetrics[2][code.SUBSETS];
    for (int i = 0; i < 2; ++i)
#pragma GCC unroll 8
        for (int subset = 0; subset < code.SUBSETS; ++subset)
            subsetMetrics[i][subset] = code.Energy(code.Offset(step.received[i], subset)) << NUMBER_BITS;

    // Only the classes that the code tells apart are filled in, and only they are read.
    std::array<uint32_t, 2 * ODD_PARITY> classMetrics;
#pragma GCC unroll 32
    for (int n = 0; n < code.classCount; ++n)
        classMetrics[code.classes[n]] = UINT32_MAX;
    const int inversion = step.inverted ? ODD_PARITY : 0;
#pragma GCC unroll 16
    for (int pair = 0; pair < code.SUBSETS * code.SUBSETS; ++pair) {
        const int first = pair / code.SUBSETS, second = pair % code.SUBSETS;
        uint32_t& best = classMetrics[code.classOf[first][second] ^ inversion];
        best = std::min(best, subsetMetrics[0][first] + subsetMetrics[1][second] + pair);
    }
#pragma GCC unroll 32
    for (int n = 0; n < code.classCount; ++n) {
        const int pointClass = code.classes[n];
        step.subsets[pointClass] = classMetrics[pointClass] & NUMBER_MASK;
        classMetrics[pointClass] &= ~NUMBER_MASK;
    }

    // Later branches get lower numbers, and so win ties.
    std::array<uint32_t, States> next;
#pragma GCC unroll 16
    for (int state = 0; state < States; ++state) {
        uint32_t best = UINT32_MAX;
#pragma GCC unroll 16
        for (int i = 0; i < code.BRANCHES; ++i) {
            const auto [from, pointClass] = code.into[state][i];
            best = std::min(best, (metrics[from] << NUMBER_BITS) + classMetrics[pointClass] + (NUMBER_MASK - i));
        }
        next[state] = best;
    }
    for (int state = 0; state < States; ++state) {
        step.branch[state] = ~next[state] & NUMBER_MASK;
        metrics[state] = next[state] >> NUMBER_BITS;
    }
}

template <int States>
int TraceBack(const V34TrellisStep& step, int state, Points decided)
{
    constexpr auto& code = CODE<States>;
    const auto [from, pointClass] = code.into[state][step.branch[state]];
    const int pair = step.subsets[pointClass];
    for (int i = 0; i < 2; ++i) {
        const Complex32 offset = code.Offset(step.received[i], i == 0 ? pair / code.SUBSETS : pair % code.SUBSETS);
        decided[i] = Wrap16(step.received[i].re - offset.re, step.received[i].im - offset.im);
    }
    return from;
}

template <int States>
constexpr V34TrellisDecoder DECODER{States, AddCompareSelect<States>, TraceBack<States>};

} // namespace

const V34TrellisDecoder& V34SelectTrellisDecoder(int states)
{
    return states == 64 ? DECODER<64> : states == 32 ? DECODER<32> : DECODER<16>;
}
