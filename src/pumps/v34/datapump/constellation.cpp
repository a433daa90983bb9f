// The superconstellation, the shell mapper and the nonlinear encoder.
#include "pumps/v34/datapump/constellation.h"

#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/// The quarter lies within a grid of 23 by 23 points, the first of which is (-43, -43).
constexpr int GRID = 23;
constexpr int GRID_FIRST = -43;
constexpr int GRID_PITCH = 4;

struct Quarter {
    int8_t points[QUARTER_POINTS][2];
    uint16_t labels[GRID][GRID];
};

consteval Quarter NumberPoints()
{
    const auto x = [](int cell) { return GRID_FIRST + GRID_PITCH * (cell % GRID); };
    const auto y = [](int cell) { return GRID_FIRST + GRID_PITCH * (cell / GRID); };
    std::array<int, GRID * GRID> cells;
    std::iota(cells.begin(), cells.end(), 0);
    std::ranges::sort(cells, {}, [&](int cell) { return std::pair{x(cell) * x(cell) + y(cell) * y(cell), -y(cell)}; });

    Quarter quarter{};
    for (int label = 0; label < Count(cells); ++label) {
        const int cell = cells[label];
        quarter.labels[cell / GRID][cell % GRID] = static_cast<uint16_t>(std::min(label, QUARTER_POINTS));
        if (label < QUARTER_POINTS) {
            quarter.points[label][0] = static_cast<int8_t>(x(cell));
            quarter.points[label][1] = static_cast<int8_t>(y(cell));
        }
    }
    return quarter;
}

constexpr Quarter QUARTER = NumberPoints();

constexpr int RING_SUMS = MAPPING_FRAME_SYMBOLS * (V34_MAX_RINGS - 1) + 1;

/// g2[p] and g4[p] count the combinations of two and of four rings that sum to p; z8[p] those of eight that sum to
/// less, saturating where no index reaches.
struct ShellTables {
    std::array<uint8_t, RING_SUMS> g2;
    std::array<uint16_t, RING_SUMS> g4;
    std::array<uint32_t, RING_SUMS + 1> z8;
};

/// Of the combinations whose two halves sum to `total`, those in which the first half sums to less than `first`.
template <typename Table>
constexpr uint32_t CountBelow(const Table& g, int total, int first)
{
    uint32_t count = 0;
    for (int p = 0; p < first; ++p)
        count += uint32_t{g[p]} * g[total - p];
    return count;
}

consteval ShellTables CountShells(int rings)
{
    ShellTables tables{};
    for (int p = 0; p < RING_SUMS; ++p) {
        tables.g2[p] = static_cast<uint8_t>(std::max(rings - Abs(p - rings + 1), 0));
        tables.g4[p] = static_cast<uint16_t>(CountBelow(tables.g2, p, p + 1));
        const uint64_t below = uint64_t{tables.z8[p]} + CountBelow(tables.g4, p, p + 1);
        tables.z8[p + 1] = static_cast<uint32_t>(std::min<uint64_t>(below, UINT32_MAX));
    }
    return tables;
}

template <int Rings>
constexpr ShellTables SHELLS = CountShells(Rings);

const ShellTables& ShellsOf(int rings)
{
    static constexpr auto ALL = []<int... Index>(std::integer_sequence<int, Index...>)
    {
        return std::array{&SHELLS<Index + 1>...};
    }
    (std::make_integer_sequence<int, V34_MAX_RINGS>{});
    return *ALL[rings - 1];
}

/// The last place in the ascending `table`, whose first entry is 0, that holds at most `value`. The halvings of the
/// search depend on the table's size alone, and each chooses its half by a select: a branch would be mispredicted
/// at every other step, since the indices are random.
template <size_t Size>
int LastNotAbove(const std::array<uint32_t, Size>& table, uint32_t value)
{
    size_t place = 0;
#pragma GCC unroll 16
    for (size_t rest = Size; rest > 1; rest -= rest / 2) {
        const size_t middle = place + rest / 2;
        place = table[middle] <= value ? middle : place;
    }
    return static_cast<int>(place);
}

/// Some rings: their sum, and their rank among all combinations of as many rings with that sum.
struct Group {
    int sum;
    uint32_t rank;
};

/// `g` counts the combinations of a half, and `total` those of the whole, which the halves' counts g[p] g[sum - p]
/// add up to, or 0 if it is not known. These counts are symmetric about the middle half sum and gather there, so a
/// search from the middle towards the rank takes a few steps where one from the least half sum would take many.
template <typename Table>
std::array<Group, 2> Split(const Table& g, Group whole, uint32_t total)
{
    const auto count = [&](int first) { return uint32_t{g[first]} * g[whole.sum - first]; };
    const auto split = [&](int first, uint32_t rank) {
        return std::array<Group, 2>{{{first, rank % g[first]}, {whole.sum - first, rank / g[first]}}};
    };
    int first = 0;
    if (total > 0) {
        // The combinations whose first half sums to less than half the whole are half of those that it does not.
        first = (whole.sum + 1) / 2;
        const uint32_t below = (total - (whole.sum % 2 == 0 ? count(first) : 0)) / 2;
        if (whole.rank < below) {
            // Downwards, by the combinations that lie above the rank.
            for (uint32_t above = below - 1 - whole.rank;; above -= count(first)) {
                if (above < count(--first))
                    return split(first, count(first) - 1 - above);
            }
        }
        whole.rank -= below;
    }
    for (;; ++first) {
        if (whole.rank < count(first))
            return split(first, whole.rank);
        whole.rank -= count(first);
    }
}

template <typename Table>
Group Join(const Table& g, Group first, Group second)
{
    const int sum = first.sum + second.sum;
    return {sum, CountBelow(g, sum, first.sum) + second.rank * g[first.sum] + first.rank};
}

/// The least that the first ring of a pair with this sum can be.
int LeastFirstRing(int rings, int sum)
{
    return std::max(sum - rings + 1, 0);
}

/// |point|^2 as a Q15 fraction of full scale.
int32_t Power(Complex16 point)
{
    return static_cast<int32_t>(std::min<uint32_t>(Norm(point) >> 15, Q15_ONE));
}

#if defined(__SSE2__)
/// Power of four points, each in a lane of its two parts. The sum of the squares may reach 2^31, which is read as
/// unsigned.
__m128i FourPowers(__m128i four)
{
    const __m128i largest = _mm_set1_epi32(Q15_ONE);
    const __m128i power = _mm_srli_epi32(_mm_madd_epi16(four, four), 15);
    const __m128i below = _mm_cmpgt_epi32(largest, power);
    return _mm_or_si128(_mm_and_si128(below, power), _mm_andnot_si128(below, largest));
}
#endif

} // namespace

Complex16 V34PointOf(int label)
{
    return Wrap16(QUARTER.points[label][0] * LATTICE_UNIT, QUARTER.points[label][1] * LATTICE_UNIT);
}

int V34Slice2D(Complex16 point)
{
    const auto cell = [](int coordinate) {
        return static_cast<unsigned>(coordinate - GRID_FIRST * LATTICE_UNIT) / (GRID_PITCH * LATTICE_UNIT);
    };
    const unsigned column = cell(point.re), row = cell(point.im);
    return column < GRID && row < GRID ? QUARTER.labels[row][column] : QUARTER_POINTS;
}

V34Rings V34ShellMap(int rings, uint32_t index)
{
    const ShellTables& tables = ShellsOf(rings);
    const int sum = LastNotAbove(tables.z8, index);
    V34Rings combination;
    uint8_t* ring = combination.data();
    // Where the count of combinations below the next sum saturates, it is not known how many this sum has.
    const uint32_t total = tables.z8[sum + 1] == UINT32_MAX ? 0 : tables.z8[sum + 1] - tables.z8[sum];
    for (const Group half : Split(tables.g4, {sum, index - tables.z8[sum]}, total)) {
        for (const Group pair : Split(tables.g2, half, tables.g4[half.sum])) {
            const int first = LeastFirstRing(rings, pair.sum) + static_cast<int>(pair.rank);
            *ring++ = static_cast<uint8_t>(first);
            *ring++ = static_cast<uint8_t>(pair.sum - first);
        }
    }
    return combination;
}

uint32_t V34ShellDemap(int rings, const V34Rings& combination)
{
    const ShellTables& tables = ShellsOf(rings);
    const auto pair = [&](int i) {
        const int sum = combination[i] + combination[i + 1];
        return Group{sum, static_cast<uint32_t>(combination[i] - LeastFirstRing(rings, sum))};
    };
    const Group whole = Join(tables.g4, Join(tables.g2, pair(0), pair(2)), Join(tables.g2, pair(4), pair(6)));
    return tables.z8[whole.sum] + whole.rank;
}

void V34NonlinearEncode(Points points)
{
    // 1 + z / 6 + z^2 / 120, where z is five times the power.
    constexpr int32_t FIVE_SIXTHS = 27306;
    size_t done = 0;
#if defined(__SSE2__)
    // Four points at a time, each in a lane of its two parts: every product has 16-bit factors, the stretch's as its
    // excess over STRETCH_BASE, which the part itself shifted makes up for.
    constexpr int STRETCH_BASE_BITS = 14;
    const __m128i fiveSixths = _mm_set1_epi32(FIVE_SIXTHS);
    const __m128i stretchBase = _mm_set1_epi32(Bit(STRETCH_BASE_BITS));
    const __m128i lowHalves = _mm_set1_epi32(0xFFFF);
    for (; done + 4 <= points.size(); done += 4) {
        auto* at = reinterpret_cast<__m128i*>(points.subspan(done, 4).data());
        const __m128i four = _mm_loadu_si128(at), power = FourPowers(four);
        const __m128i square = _mm_srai_epi32(_mm_madd_epi16(power, power), 15);
        const __m128i stretch = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(power, fiveSixths), 15),
                                              _mm_srai_epi32(_mm_madd_epi16(square, fiveSixths), 17));
        const __m128i excess = _mm_and_si128(_mm_sub_epi32(stretch, stretchBase), lowHalves);
        const __m128i re = _mm_srai_epi32(_mm_slli_epi32(four, 16), 16), im = _mm_srai_epi32(four, 16);
        const auto stretched = [&](__m128i part, __m128i product) {
            const __m128i scaled = _mm_add_epi32(product, _mm_slli_epi32(part, STRETCH_BASE_BITS));
            return _mm_add_epi32(part, _mm_srai_epi32(scaled, 15));
        };
        const __m128i newRe = stretched(re, _mm_madd_epi16(four, excess));
        const __m128i newIm = stretched(im, _mm_madd_epi16(four, _mm_slli_epi32(excess, 16)));
        const __m128i res = _mm_packs_epi32(newRe, newRe), ims = _mm_packs_epi32(newIm, newIm);
        _mm_storeu_si128(at, _mm_unpacklo_epi16(res, ims));
    }
#endif
    for (Complex16& point : points.subspan(done)) {
        const int32_t power = Power(point);
        const int32_t stretch = (power * FIVE_SIXTHS >> 15) + ((power * power >> 15) * FIVE_SIXTHS >> 17);
        point = {Saturate16(point.re + (point.re * stretch >> 15)), Saturate16(point.im + (point.im * stretch >> 15))};
    }
}

void V34NonlinearDecode(Points points)
{
    // A cubic in the power, fitted to the inverse of the stretch.
    constexpr int32_t FIT[] = {32675, -24225, 30061, -19123};
    size_t done = 0;
#if defined(__SSE2__)
    // Four points at a time, each in a lane of its two parts: the power, its square and cube are below 2^15 and the
    // shrink lies between them and FIT[0], so that every product is a multiply-add of 16-bit halves.
    const auto term = [](__m128i lanes, int32_t weight) {
        return _mm_srai_epi32(_mm_madd_epi16(lanes, _mm_set1_epi32(weight & 0xFFFF)), 15);
    };
    for (; done + 4 <= points.size(); done += 4) {
        auto* at = reinterpret_cast<__m128i*>(points.subspan(done, 4).data());
        const __m128i four = _mm_loadu_si128(at), power = FourPowers(four);
        const __m128i square = _mm_srai_epi32(_mm_madd_epi16(power, power), 15);
        const __m128i cube = _mm_srai_epi32(_mm_madd_epi16(square, power), 15);
        const __m128i shrink = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(FIT[0]), term(power, FIT[1])),
                                             _mm_add_epi32(term(square, FIT[2]), term(cube, FIT[3])));
        const __m128i re = _mm_srai_epi32(_mm_madd_epi16(four, shrink), 15);
        const __m128i im = _mm_srai_epi32(_mm_madd_epi16(four, _mm_slli_epi32(shrink, 16)), 15);
        // The low halves, as Wrap16 takes them.
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(re, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(im, 16)));
    }
#endif
    for (Complex16& point : points.subspan(done)) {
        const int32_t power = Power(point);
        const int32_t square = power * power >> 15;
        const int32_t cube = square * power >> 15;
        const int32_t shrink = FIT[0] + (FIT[1] * power >> 15) + (FIT[2] * square >> 15) + (FIT[3] * cube >> 15);
        point = Wrap16(point.re * shrink >> 15, point.im * shrink >> 15);
    }
}
