// The Viterbi search. All of its tables are derived from the encoder's definitions.
#include "pumps/v34/receive/viterbi.h"

#include <bit>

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

template <int States>
void AddCompareSelect(V34PathMetrics& metrics, V34TrellisStep& step)
{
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
