#include "pumps/classic/v32/constellations.h"

#include "pumps/classic/geometry.h"

namespace {

using enum V32Mode;

template <size_t Size>
using PointTable = std::array<int8_t, 2 * Size>;

constexpr PointTable<4> NO_POINTS{};
constexpr PointTable<4> QUADRANT_POINTS{-84, -28, -28, 84, 28, -84, 84, 28};
constexpr PointTable<4> TWO_POINTS{-84, -28, 84, 28, -84, -28, 84, 28};
constexpr PointTable<4> V17_TONE_POINTS{0, 0, 28, -84, 0, 0, -84, -28};
constexpr PointTable<4> V17_TRAINING_POINTS{84, 28, 28, -84, -28, 84, -84, -28};
constexpr PointTable<16> UNCODED_POINTS{-28, -28, -28, 28, 28, -28, 28, 28, -28, -84, -84, 28, 84, -28, 28, 84,
                                        -84, -28, -28, 84, 28, -84, 84, 28, -84, -84, -84, 84, 84, -84, 84, 84};
constexpr int UNCODED_STEP = 28;

constexpr auto UNCODED_SYMBOLS = [] {
    const auto level = [](int coordinate) { return (coordinate / UNCODED_STEP + 3) / 2; };
    std::array<std::array<uint8_t, 4>, 4> symbols{};
    for (uint8_t symbol = 0; symbol < 16; ++symbol)
        symbols[level(UNCODED_POINTS[2 * symbol])][level(UNCODED_POINTS[2 * symbol + 1])] = symbol;
    return symbols;
}();

// A trellis-coded set is the same after a quarter turn, so the first two points of every eight give the other six.
template <size_t Size>
using Seeds = std::array<Complex16, Size / 4>;

constexpr Seeds<16> SEEDS_7200{{{3, -3}, {-1, 3}, {-1, 1}, {3, -1}}};
constexpr Seeds<32> SEEDS_9600{{{-4, 1}, {-3, -2}, {0, 1}, {-3, 2}, {0, -3}, {1, -2}, {4, 1}, {1, 2}}};
// clang-format off
constexpr Seeds<64> SEEDS_12000{{
    {7, 1}, {-5, -1}, {3, -3}, {-1, 3}, {7, -7}, {-5, 7}, {-1, -7}, {3, 7},
    {3, 5}, {-1, -5}, {-1, 1}, {3, -1}, {-5, 5}, {7, -5}, {-5, -3}, {7, 3}}};
constexpr Seeds<128> SEEDS_14400{{
    {-8, -3}, {9, 2},  {-8, 1}, {9, -2},  {-4, -3}, {5, 2}, {-4, 1}, {5, -2},
    {4, -3},  {-3, 2}, {4, 1},  {-3, -2}, {0, -3},  {1, 2}, {0, 1},  {1, -2},
    {8, -3},  {-7, 2}, {8, 1},  {-7, -2}, {-4, -7}, {5, 6}, {-4, 5}, {5, -6},
    {4, -7},  {-3, 6}, {4, 5},  {-3, -6}, {0, -7},  {1, 6}, {0, 5},  {1, -6}}};
// clang-format on

/// The lattice points of least energy, labelled in order of energy. No Recommendation fixes these labels.
template <size_t Size>
consteval Seeds<Size> InnermostSeeds()
{
    constexpr int REACH = 5, SIDE = 2 * REACH + 1;
    constexpr Complex16 FIRST[] = {{0, 1}, {1, -2}};
    Seeds<Size> seeds{};
    for (size_t subset = 0; subset < 2; ++subset) {
        std::array<Complex16, SIDE * SIDE> points{};
        for (int i = 0; i < Count(points); ++i)
            points[i] = Wrap16(FIRST[subset].re + 4 * (i % SIDE - REACH), FIRST[subset].im + 4 * (i / SIDE - REACH));
        std::ranges::sort(points, {}, [](Complex16 z) { return std::array<int, 3>{int(Norm(z)), z.im, z.re}; });
        for (size_t i = 0; i < seeds.size() / 2; ++i)
            seeds[2 * i + subset] = points[i];
    }
    return seeds;
}

/// The lattice seen along its diagonals is a full square grid; this is a point's place on it, 0 being just off centre.
constexpr Complex16 CellOf(int x, int y)
{
    return Wrap16((x - y - 1) >> 1, (x + y - 1) >> 1);
}

template <size_t Size, int Width>
struct TrellisSet {
    PointTable<Size> points{};
    std::array<uint8_t, Width * Width> symbols{};

    consteval TrellisSet(V32Mode mode, const Seeds<Size>& seeds, int step)
    {
        constexpr int SEED[] = {0, 1, 1, 0, 0, 1, 1, 0}, TURNS[] = {0, 0, 3, 3, 2, 2, 1, 1};
        std::array<Complex16, Size> cells{};
        std::array<bool, Width * Width> taken{};
        for (size_t i = 0; i < Size; ++i) {
            const auto [x, y] = QuarterTurns(seeds[i / 8 * 2 + SEED[i % 8]], TURNS[i % 8]);
            points[2 * i] = static_cast<int8_t>(x * step);
            points[2 * i + 1] = static_cast<int8_t>(y * step);
            const Complex16 cell = IsTurnedOntoLattice(mode) ? CellOf((x + y) / 2, (y - x) / 2) : CellOf(x, y);
            cells[i] = Wrap16(cell.re + Width / 2, cell.im + Width / 2);
            symbols[cells[i].im * Width + cells[i].re] = static_cast<uint8_t>(i / 2);
            taken[cells[i].im * Width + cells[i].re] = true;
        }
        for (int place = 0; place < Width * Width; ++place)
            if (!taken[place])
                symbols[place] = static_cast<uint8_t>(Nearest(cells, place % Width, place / Width) / 2);
    }

    static consteval size_t Nearest(const std::array<Complex16, Size>& cells, int x, int y)
    {
        size_t nearest = 0;
        int least = INT32_MAX;
        for (size_t i = 0; const auto [re, im] : cells) {
            if (const int distance = (re - x) * (re - x) + (im - y) * (im - y); distance < least) {
                least = distance;
                nearest = i;
            }
            ++i;
        }
        return nearest;
    }
};

constexpr TrellisSet<16, 4> SET_7200{BPS_7200, SEEDS_7200, 28};
constexpr TrellisSet<32, 6> SET_9600{BPS_9600, SEEDS_9600, 28};
constexpr TrellisSet<64, 8> SET_12000{BPS_12000, SEEDS_12000, 14};
constexpr TrellisSet<128, 12> SET_14400{BPS_14400, SEEDS_14400, 14};
constexpr TrellisSet<256, 18> SET_16800{BPS_16800, InnermostSeeds<256>(), 10};
constexpr TrellisSet<512, 26> SET_19200{BPS_19200, InnermostSeeds<512>(), 7};

struct SignalSet {
    std::span<const int8_t> points;
    const uint8_t* symbols = nullptr;
    int width = 0;

    constexpr SignalSet(std::span<const int8_t> table) : points(table) {}

    template <size_t Size, int Width>
    constexpr SignalSet(const TrellisSet<Size, Width>& set)
        : points(set.points), symbols(set.symbols.data()), width(Width)
    {}
};

/// By V32Mode.
constexpr SignalSet SETS[] = {
    {NO_POINTS},           {QUADRANT_POINTS}, {V17_TONE_POINTS}, {TWO_POINTS}, {QUADRANT_POINTS},
    {V17_TRAINING_POINTS}, {QUADRANT_POINTS}, {UNCODED_POINTS},  {SET_7200},   {SET_9600},
    {SET_12000},           {SET_14400},       {SET_16800},       {SET_19200}};

Complex16 ScaledQ14(Complex16 z, int gain)
{
    return Wrap16((z.re * gain) >> 14, (z.im * gain) >> 14);
}

} // namespace

std::span<const int8_t> V32PointTable(V32Mode mode)
{
    return SETS[Raw(mode)].points;
}

int V32UncodedSymbol(int xLevel, int yLevel)
{
    return UNCODED_SYMBOLS[xLevel][yLevel];
}

int V32LatticeSymbol(V32Mode mode, Complex16 point)
{
    const SignalSet& set = SETS[Raw(mode)];
    const auto place = [&](int cell) { return std::clamp(cell + set.width / 2, 0, set.width - 1); };
    const Complex16 cell = CellOf(point.re / V32_LATTICE_UNIT, point.im / V32_LATTICE_UNIT);
    return set.symbols[place(cell.im) * set.width + place(cell.re)];
}

// Each gain is a power series in the point's energy r, whose powers are Q15.

void V32Warp(Points points)
{
    constexpr int ENERGY_SCALE = 0x50A9, CENTRE_GAIN = 0x3AB3;
    for (Complex16& z : points) {
        const int32_t r = static_cast<int32_t>((Norm(z) >> 14) * ENERGY_SCALE >> 14);
        const int32_t r2 = (r * r) >> 15, r3 = (r2 * r) >> 15;
        const int32_t rise = (r * 0xAAB + r2 * 0x89 + r3 * 3) >> 12;
        z = ScaledQ14(z, CENTRE_GAIN + ((rise * CENTRE_GAIN) >> 17));
    }
}

void V32Unwarp(Points points)
{
    constexpr int ENERGY_SCALE = 0x5FE5, CENTRE_GAIN = 0x45C8;
    for (Complex16& z : points) {
        const int32_t r = static_cast<int32_t>((Norm(z) >> 14 & INT16_MAX) * ENERGY_SCALE >> 15);
        const int32_t r2 = (r * r) >> 15, r3 = (r2 * r) >> 15, r4 = (r3 * r) >> 15;
        z = ScaledQ14(z, CENTRE_GAIN - ((r * 0xAAB - r2 * 0x99A + r3 * 0xB6C - r4 * 0x840) >> 14));
    }
}
