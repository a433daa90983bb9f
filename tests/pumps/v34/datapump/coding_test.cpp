// The data-mode encoder straight into the decoder, point by point.
#include "pumps/v34/rate_table.h"
#include "tests/pumps/v34/datapump/shell_order.h"
#include "tests/support/v34_link.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <random>

namespace {

using Point = std::complex<double>;

constexpr V34Precoding PRECODING{{{9000, -3000}, {-4000, 2500}, {1200, 800}}};

class Coding : public testing::Test {
protected:
    void Start(const V34DataFormat& format)
    {
        current = this;
        sent = heard = auxSent = auxHeard = {};
        noiseHistory = {};
        events.clear();
        const auto handler = [](const V34Event& event) { current->events.push_back(event.type); };
        Core().dataSource = [](Bytes bytes) { return bytes[0] = current->auxSent.Next(), 1; };
        Core().dataSink = [](ConstBytes bytes) { return current->auxHeard.Check(bytes[0]), 1; };
        V34TxInitBitSource(source, Role::CALLING, handler);
        V34SetTxBitMode(source, [](Bytes bytes) {
            std::ranges::generate(bytes, [] { return current->sent.Next(); });
            return Count(bytes);
        });
        V34TxSelectDataSource(source, false);
        V34RxInitBitSink(sink, Role::ANSWERING, handler);
        V34SetRxBitMode(sink, [](ConstBytes bytes) {
            for (const uint8_t byte : bytes)
                current->heard.Check(byte);
            return Count(bytes);
        });
        V34RxSelectDataSink(sink);
        V34TxSetupDataFrame(encoder, Role::CALLING, format);
        V34DecoderInit(decoder, Role::ANSWERING, format, 0, handler);
    }

    /// The line is 1 + h1 z^-1 + h2 z^-2 + h3 z^-3 with white noise. An equaliser undoes it, colouring the noise.
    Point Noise(double rms)
    {
        Point noise = Point(gaussian(random), gaussian(random)) * rms / std::sqrt(2.0);
        for (int k = 0; k < 3; ++k)
            noise -= Point(encoder.frame.precoding[k].re, encoder.frame.precoding[k].im) / 16384.0 * noiseHistory[k];
        noise /= std::max(std::abs(noise) / 1e6, 1.0); // wild coefficients make the filter unstable
        noiseHistory = {noise, noiseHistory[0], noiseHistory[1]};
        return noise;
    }

    /// Returns the rms of the points sent.
    double Run(int batches, double snrDb)
    {
        double energy = 0;
        for (int i = 0; i < batches; ++i) {
            V34Batch points, decisions;
            V34TxDataBlock(encoder, source, points);
            for (Complex16& point : points) {
                energy += Norm(point);
                const Point noise = Noise(V34_SYMBOL_RMS / sim::FromDb(snrDb));
                point = {Saturate16(point.re + int(noise.real())), Saturate16(point.im + int(noise.imag()))};
            }
            V34RxDataBlock(decoder, sink, points, decisions, 0);
        }
        return std::sqrt(energy / batches / V34_BATCH_SYMBOLS);
    }

    static inline Coding* current;
    sim::CoreHost host{{.controller = false}};
    sim::CoreHost::Scope scope{host};
    V34BitSource source{};
    V34BitSink sink{};
    V34Encoder encoder{};
    V34Decoder decoder{};
    BytePattern sent, heard, auxSent, auxHeard;
    std::vector<V34EventType> events;
    std::mt19937 random;
    std::normal_distribution<double> gaussian;
    std::array<Point, 3> noiseHistory;
};

TEST(Constellation, NumbersItsPointsByEnergyThenByHeight)
{
    const std::pair<int, std::array<int, 2>> known[] = {
        {0, {1, 1}},  {1, {-3, 1}}, {2, {1, -3}}, {3, {-3, -3}}, {4, {1, 5}},    {5, {5, 1}},
        {6, {-3, 5}}, {7, {5, -3}}, {8, {5, 5}},  {9, {-7, 1}},  {415, {45, 9}},
    };
    for (const auto& [label, xy] : known)
        EXPECT_EQ(V34PointOf(label), Wrap16(xy[0] * LATTICE_UNIT, xy[1] * LATTICE_UNIT)) << label;
}

TEST(Constellation, RotatesByQuarterTurnsClockwise)
{
    // Turns of either sign and beyond a whole one, and the part whose negative wraps.
    const Complex16 point{1234, -32768};
    const Complex16 turned[] = {point, {-32768, -1234}, {-1234, -32768}, {-32768, 1234}};
    for (int quarters = -5; quarters <= 5; ++quarters)
        EXPECT_EQ(V34Rotate(point, quarters), turned[(quarters % 4 + 4) % 4]) << quarters;
}

TEST(Constellation, ShellMapperFollowsTheOrderOfRingSums)
{
    for (const int rings : {2, 3, 4}) {
        uint32_t index = 0;
        for (const V34Rings& combination : CombinationsInShellOrder(rings)) {
            ASSERT_EQ(V34ShellMap(rings, index), combination) << rings << " rings, " << index;
            ASSERT_EQ(V34ShellDemap(rings, combination), index++);
        }
    }
    // Too many to list: a spread of indices, and those about the even combination of each ring sum, where the halves
    // sum to the middle, come back from the demapper.
    std::mt19937 random(3);
    for (int rings = 5; rings <= V34_MAX_RINGS; ++rings) {
        const double all = std::min(std::pow(rings, 8.0), double(UINT32_MAX));
        std::vector<uint32_t> indices;
        for (int i = 0; i < 2000; ++i)
            indices.push_back(uint32_t(std::uniform_real_distribution<double>(0, all)(random)));
        for (int sum = 0; sum <= 8 * (rings - 1); ++sum) {
            V34Rings even;
            for (int i = 0; i < MAPPING_FRAME_SYMBOLS; ++i)
                even[i] = uint8_t(sum / MAPPING_FRAME_SYMBOLS + (i < sum % MAPPING_FRAME_SYMBOLS));
            const uint32_t middle = V34ShellDemap(rings, even);
            for (uint32_t index = middle - std::min(middle, 3u); index <= middle + 3 && index < all; ++index)
                indices.push_back(index);
        }
        for (const uint32_t index : indices) {
            const V34Rings combination = V34ShellMap(rings, index);
            ASSERT_TRUE(std::ranges::all_of(combination, [&](int ring) { return ring < rings; })) << index;
            ASSERT_EQ(V34ShellDemap(rings, combination), index) << rings << " rings";
        }
    }
}

TEST(Constellation, PointsAreScaledAndStretchedAloneAsInARow)
{
    // The encoder's own points, the corners of full scale, where the squares sum to 2^31, and parts that saturate.
    std::vector<Complex16> points = {{0, 0},      {128, -128},  {-32768, -32768}, {32767, 32767},
                                     {-32768, 0}, {0, 32767},   {23170, -23170},  {12000, 20000},
                                     {-30000, 1}, {5760, 5760}, {-5760, 2000},    {1, -32768}};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> part(INT16_MIN, INT16_MAX);
    while (points.size() < 1000)
        points.push_back(Wrap16(part(random), part(random)));

    const std::pair<const char*, std::function<void(Points)>> stages[] = {
        {"nonlinear encoder", V34NonlinearEncode},
        {"nonlinear decoder", V34NonlinearDecode},
        {"rounded gain", [](Points some) { V34ScaleParts(some, 23000, 14, true); }},
        {"truncated gain", [](Points some) { V34ScaleParts(some, -700, 9, false); }},
    };
    for (const auto& [name, stage] : stages) {
        std::vector<Complex16> inARow = points;
        stage(inARow);
        for (size_t i = 0; i < points.size(); ++i) {
            Complex16 alone = points[i];
            stage({&alone, 1});
            ASSERT_EQ(inARow[i], alone) << name << ": " << points[i].re << ", " << points[i].im;
        }
    }
    std::vector<Complex16> stretched = points;
    V34NonlinearEncode(stretched);
    // The stretch grows with the power, and leaves the smallest points as they are.
    EXPECT_EQ(stretched[1], (Complex16{128, -128}));
    EXPECT_EQ(stretched[3], (Complex16{INT16_MAX, INT16_MAX}));
    EXPECT_GT(stretched[7].im, 20000);
    std::vector<Complex16> louder = points;
    V34ScaleParts(louder, -700, 9, false);
    EXPECT_EQ(louder[2], (Complex16{INT16_MAX, INT16_MAX}));
}

TEST(Framing, MatchesTheRecommendationsTables)
{
    const struct {
        int symbolRate, rate;
        bool aux;
        int b, longFrames, shellBits, q, rings;
    } rows[] = {
        {SYMBOL_RATE_2400, 1, false, 8, 12, 0, 0, 1},    {SYMBOL_RATE_2400, 1, true, 9, 8, 0, 0, 1},
        {SYMBOL_RATE_3000, 2, false, 13, 12, 1, 0, 2},   {SYMBOL_RATE_3200, 12, false, 72, 16, 28, 4, 12},
        {SYMBOL_RATE_3429, 14, false, 79, 6, 27, 5, 11},
    };
    for (const auto& row : rows) {
        V34FrameParameters frame;
        V34SetFrameParameters(frame, {.symbolRateIndex = row.symbolRate, .rateIndex = row.rate, .auxChannel = row.aux},
                              0);
        EXPECT_EQ((std::array<int, 5>{frame.bitsPerMappingFrame, frame.longFrames, frame.shellBits, frame.uncodedBits,
                                      frame.rings}),
                  (std::array{row.b, row.longFrames, row.shellBits, row.q, row.rings}));
    }
}

TEST(Framing, InvertsTheFirstSymbolOfHalfFramesByTheSyncPattern)
{
    for (const auto& [symbolRate, pattern] :
         {std::pair{SYMBOL_RATE_3000, "01110111111110"}, std::pair{SYMBOL_RATE_3429, "0111011111111010"}}) {
        V34FrameParameters frame;
        V34SetFrameParameters(frame, {.symbolRateIndex = symbolRate, .rateIndex = 5}, 0);
        std::string bits, expected;
        for (int position = 0; position == 0 || V34NextPosition(frame, position - 1) != 0; ++position)
            for (int j = 0; j < 4; ++j)
                bits += char('0' + (V34SuperframeSyncBits(frame, position) >> j & 1));
        for (const char bit : std::string_view(pattern))
            expected += bit + std::string(29, '0');
        EXPECT_EQ(bits, expected);
    }
}

TEST_F(Coding, CarriesEveryRateWithEveryOptionAtTheNominalLevel)
{
    constexpr int BATCHES = 80;
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate) {
        for (int rate = 1; rate <= V34_DATA_RATES; ++rate) {
            for (int options = 0; options < 16; ++options) {
                const bool aux = options & 1, shaping = options & 2, nonlinear = options & 4, precoded = options & 8;
                if (!V34RateOffered(symbolRate, rate, aux, shaping))
                    continue;
                SCOPED_TRACE(testing::Message() << symbolRate << " " << rate << " " << options);
                Start({symbolRate, rate, V34Trellis((rate + options) % 3), nonlinear, aux, aux, shaping,
                       precoded ? PRECODING : V34Precoding{}});
                const double rms = Run(BATCHES, 50);
                const double seconds = (BATCHES - 2.0) * V34_BATCH_SYMBOLS / V34SymbolRateTable[symbolRate];
                ASSERT_EQ(heard.bad + auxHeard.bad, 0);
                ASSERT_NEAR(heard.good, (rate * 2400 * seconds - V34LeadingOnes(encoder.frame)) / 8, 2);
                ASSERT_NEAR(auxHeard.good, aux ? 200 * seconds / 8 : 0, 1);
                ASSERT_NEAR(20 * std::log10(rms / V34_SYMBOL_RMS), 0, 0.5);
            }
        }
    }
}

// At 34 dB one point in forty lies nearer to a neighbour than to itself.
TEST_F(Coding, EachTrellisCodeCorrectsNoiseThatAThreeTapLineHasColoured)
{
    for (const V34Trellis trellis : {V34Trellis::STATES_16, V34Trellis::STATES_32, V34Trellis::STATES_64}) {
        for (const V34Precoding& precoding : {V34Precoding{}, PRECODING}) {
            Start({.symbolRateIndex = SYMBOL_RATE_3429,
                   .rateIndex = 14,
                   .trellis = trellis,
                   .shaping = true,
                   .precoding = precoding});
            Run(1000, 34.3);
            EXPECT_EQ(heard.bad, 0) << int(trellis);
        }
    }
}

TEST_F(Coding, JudgesTheLineByThePathMetric)
{
    for (const auto& [snrDb, verdicts] : std::initializer_list<std::pair<double, std::vector<V34EventType>>>{
             {30, {V34EventType::LINE_WORSE}}, {35, {}}, {41, {V34EventType::LINE_BETTER}}}) {
        Start({.symbolRateIndex = SYMBOL_RATE_3429, .rateIndex = 14, .shaping = true});
        Run(400, snrDb);
        events.clear();
        Run(1, snrDb);
        EXPECT_EQ(events, verdicts) << snrDb;
    }
}

TEST_F(Coding, SurvivesFullScaleNoiseAndWildCoefficients)
{
    constexpr V34Precoding WILD{{{-32768, -32768}, {32767, -32768}, {-32768, 32767}}};
    for (const int rate : {2, 8, 14}) {
        for (const V34Precoding& precoding : {V34Precoding{}, WILD}) {
            Start({SYMBOL_RATE_3429, rate, V34Trellis::STATES_64, true, true, true, true, precoding});
            Run(100, -20);
            if (precoding == WILD)
                continue;
            Run(5, 50);
            heard.bad = 0;
            Run(20, 50);
            EXPECT_EQ(heard.bad, 0) << rate;
        }
    }
}

} // namespace
