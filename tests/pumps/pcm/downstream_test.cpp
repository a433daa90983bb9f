// The downstream's parts on their own: level tables, constellation design, decisions and demapping.
#include "pumps/pcm/analysis/design.h"
#include "pumps/pcm/demapper.h"
#include "sim/server/encoder.h"

#include <gmock/gmock.h>

#include <memory>
#include <random>

namespace {

using testing::ElementsAre;

TEST(PcmLaw, AgreesWithTheNetworksCoderAndItsPads)
{
    for (int ucode = 0; ucode < UCODES; ++ucode) {
        EXPECT_EQ(MU_LAW_LEVELS[ucode], sim::G711Decode(sim::Law::MU, sim::G711Code(sim::Law::MU, ucode, true)));
        EXPECT_EQ(A_LAW_LEVELS[ucode], sim::G711Decode(sim::Law::A, sim::G711Code(sim::Law::A, ucode, true)));
    }
    EXPECT_THAT(std::span{PCM_UCODE_MAPS[1]}.first(10), ElementsAre(0, 1, 1, 2, 3, 4, 4, 5, 6, 6));
    EXPECT_THAT(std::span{PCM_UCODE_MAPS[2]}.first(10), ElementsAre(0, 1, 1, 2, 2, 3, 3, 4, 4, 5));
    EXPECT_EQ(PCM_UCODE_MAPS[1].back(), 118);
    EXPECT_EQ(PCM_UCODE_MAPS[2].back(), 111);
}

/// A design for a network that delivers the law's levels as they are.
struct Design {
    Design(G711Law law, const PcmDesignGoal& goal, int robbedInterval = -1) : levels(PcmLevelsOf(law))
    {
        PcmNetwork network{.law = law, .positionCount = 1};
        for (int ucode = 0; ucode < UCODES; ++ucode) {
            network.levelTables[0][ucode] = levels[ucode];
            network.levelTables[0][Negative(ucode)] = int16_t(-levels[ucode]);
        }
        if (robbedInterval >= 0)
            network.positionParameters[robbedInterval] = 1;
        std::array<uint8_t, MAX_MAPPING_BYTES> out{};
        bits = PcmDesignMappingParameters(network, PcmMapConstellations(network.positionMap), goal, out).bits;
        for (int ucode = 0; ucode < UCODES; ++ucode) {
            if (out[MAPPING_HEADER_BYTES + ucode / 8] >> ucode % 8 & 1)
                ucodes.push_back(ucode);
        }
    }

    double PowerDbm0() const
    {
        double sum = 0;
        for (const int ucode : ucodes)
            sum += std::pow(levels[ucode] / sim::RMS_AT_0_DBM0, 2);
        return 10 * std::log10(sum / double(ucodes.size()));
    }

    /// The least gap between points that may each arrive `reach` Ucodes off.
    int Gap(int reach) const
    {
        int least = 2 * levels[ucodes[0] - reach];
        for (size_t i = 1; i < ucodes.size(); ++i)
            least = std::min(least, levels[ucodes[i] - reach] - levels[ucodes[i - 1] + reach]);
        return least;
    }

    const PcmLawTable& levels;
    int bits;
    std::vector<int> ucodes;
};

TEST(PcmDesign, KeepsItsDistanceAndPowerAndReachesTheLimitOfTheLevels)
{
    // With six sign bits, 54666 and 56000 bit/s.
    EXPECT_EQ(Design(G711Law::MU_LAW, {24, 64}).bits, 35);
    EXPECT_EQ(Design(G711Law::A_LAW, {24, 64}).bits, 36);

    for (const G711Law law : {G711Law::MU_LAW, G711Law::A_LAW}) {
        for (const PcmDesignGoal goal : {PcmDesignGoal{24, 64}, {24, 300}, {12, 150}, {32, 700}}) {
            for (const int reach : {0, 1}) {
                SCOPED_TRACE(testing::Message() << goal.powerIndex << ' ' << goal.minDistance << ' ' << reach);
                const Design design(law, goal, reach - 1);
                EXPECT_GE(design.Gap(reach), goal.minDistance);
                EXPECT_LE(design.PowerDbm0(), -goal.powerIndex / 2.0 + 0.1);
                EXPECT_EQ(design.bits, int(6 * std::log2(design.ucodes.size())));
            }
        }
    }
}

TEST(PcmDesign, TrimsToAForcedSizeAndFailsWithoutRoom)
{
    EXPECT_EQ(Design(G711Law::MU_LAW, {24, 64, 24}).ucodes.size(), 16u);
    EXPECT_EQ(Design(G711Law::MU_LAW, {24, 64, 40}).bits, 35);
    EXPECT_EQ(Design(G711Law::MU_LAW, {24, 30000}).bits, 0);
}

TEST(PcmDesign, MergesConstellationsUntilSixTablesServeThem)
{
    std::minstd_rand random;
    for (int round = 0; round < 500; ++round) {
        PcmPositionBytes groups;
        for (uint8_t& group : groups)
            group = uint8_t(random() % (1 + round % MAX_LEVEL_GROUPS));
        const PcmConstellationPlan plan = PcmMapConstellations(groups);

        int tables = 0;
        for (int i = 0; i < plan.count; ++i)
            tables += std::popcount(plan.groupSets[i]);
        ASSERT_LE(tables, MAX_LEVEL_GROUPS);
        for (int position = 0; position < PCM_POSITIONS; ++position) {
            const int constellation = plan.constellationOfInterval[position % PCM_INTERVALS];
            ASSERT_LT(constellation, plan.count);
            ASSERT_TRUE(plan.groupSets[constellation] >> groups[position] & 1);
        }
    }
}

/// A slicer with the same levels at every position.
struct Slicer {
    Slicer(const std::vector<int16_t>& magnitudes, int window)
    {
        PcmDecisionTable& table = state->tables[0];
        const int count = Count(magnitudes);
        table.count = 2 * count;
        for (int i = 0; i < count; ++i) {
            table.levels[count + i] = magnitudes[i];
            table.levels[count - 1 - i] = int16_t(-magnitudes[i]);
        }
        PcmBuildDecisionTable(table);
        // The least distance between two points, which with a single magnitude is the one across zero.
        int spacing = INT16_MAX;
        for (int i = 1; i < table.count; ++i)
            spacing = std::min(spacing, table.levels[i] - table.levels[i - 1]);
        PcmStartSlicer(*state, window, spacing, {}, std::array<Sample, PARTIAL_RESPONSE_MEMORY>{});
    }

    /// Returns the levels that the points stand for.
    std::vector<Sample> Decide(decltype(PcmSlice) decide, ConstLongSamples equalised)
    {
        const PcmDecisionTable& table = state->tables[0];
        std::vector<Sample> levels;
        for (size_t at = 0; at < equalised.size(); at += BLOCK_SAMPLES) {
            std::array<int32_t, BLOCK_SAMPLES> target;
            std::array<Sample, BLOCK_SAMPLES> result, decisions;
            std::array<PcmPoint, BLOCK_SAMPLES> points;
            decide(*state, {equalised.subspan(at, BLOCK_SAMPLES), target, result, decisions}, points);
            for (const PcmPoint point : points) {
                const Sample level = table.levels[table.count / 2 + (point & ~POINT_NEGATIVE)];
                levels.push_back(point & POINT_NEGATIVE ? Sample(-level) : level);
            }
        }
        return levels;
    }

    std::unique_ptr<PcmSlicer> state = std::make_unique<PcmSlicer>();
};

TEST(PcmSlicer, TakesTheNearestLevelWhateverComesIn)
{
    for (const std::vector<int16_t>& magnitudes : {std::vector<int16_t>{900}, {40, 110, 200, 1000, 1090, 20000}}) {
        for (int32_t value = -70001; value < 70000; value += std::abs(value) < 1500 ? 2 : 1002) {
            const Sample decided = Slicer(magnitudes, 0).Decide(PcmSlice, std::vector(BLOCK_SAMPLES, value))[0];
            for (const int magnitude : magnitudes)
                ASSERT_LE(std::abs(decided - value), std::abs(magnitude - std::abs(value))) << value;
        }
    }
}

TEST(PcmSlicer, SequenceSearchOutlivesNoiseThatDerailsThePlainSlicer)
{
    // Among evenly spaced levels a wrong path costs nothing more until it runs off their end, so it takes a long
    // window.
    constexpr int SYMBOLS = 200 * BLOCK_SAMPLES, WINDOW = MAX_SEARCH_WINDOW;
    std::vector<int16_t> magnitudes;
    for (int16_t level = 100; level < 4000; level += 200)
        magnitudes.push_back(level);

    std::minstd_rand random;
    std::vector<Sample> sent(PARTIAL_RESPONSE_MEMORY);
    std::vector<int32_t> equalised;
    for (int k = 0; k < SYMBOLS; ++k) {
        sent.push_back(Sample(magnitudes[random() % magnitudes.size()] * (random() >> 8 & 1 ? 1 : -1)));
        // Now and then, a little more than half the spacing.
        const int noise = k % 101 == 50 ? 120 : int(random() % 41) - 20;
        equalised.push_back(PartialResponse(&sent.back()) + noise);
    }
    sent.erase(sent.begin(), sent.begin() + PARTIAL_RESPONSE_MEMORY);

    EXPECT_NE(Slicer(magnitudes, 0).Decide(PcmSlice, equalised), sent);
    const std::vector<Sample> found = Slicer(magnitudes, WINDOW).Decide(PcmSearchSequence, equalised);
    EXPECT_TRUE(std::equal(found.begin() + WINDOW, found.end(), sent.begin()));
}

TEST(PcmDemapper, UndoesTheDigitalModemsEncoderInEitherPolarity)
{
    constexpr int FRAMES = 64;
    std::minstd_rand random;
    for (const PcmModuli moduli :
         {PcmModuli{1, 2, 3, 5, 7, 11}, {57, 60, 57, 49, 57, 60}, {127, 127, 127, 127, 127, 127}}) {
        for (int variant = 0; variant < 8; ++variant) {
            const int shapingBits = variant / 2;
            const bool inverted = variant % 2;
            SCOPED_TRACE(testing::Message() << int(moduli[0]) << ' ' << shapingBits << ' ' << inverted);
            PcmDemapper demapper{moduli, {}, PcmFrameBits(moduli), {PCM_INTERVALS - shapingBits}};
            sim::Constellations cp{.frameBits = demapper.FrameBits(), .shapingBits = shapingBits, .shapingFilter = {1}};
            for (int interval = 0; interval < PCM_INTERVALS; ++interval) {
                for (int ucode = moduli[interval]; ucode > 0; --ucode)
                    cp.ucodes[interval].push_back(ucode);
            }

            sim::Bits sent(FRAMES * cp.frameBits);
            std::ranges::generate(sent, [&] { return random() >> 8 & 1; });
            sim::Encoder encoder(sim::Law::MU, cp);
            std::vector<PcmPoint> points;
            for (sim::Bits left = sent; !left.empty();) {
                for (const uint8_t code : encoder.Encode(left)) {
                    const int level = sim::G711Decode(sim::Law::MU, code);
                    const auto ucode = std::ranges::find(MU_LAW_LEVELS, std::abs(level)) - MU_LAW_LEVELS.begin();
                    points.push_back(PcmPoint((ucode - 1) | ((level < 0) != inverted ? POINT_NEGATIVE : 0)));
                }
            }

            std::vector<uint8_t> bytes(FRAMES * MAX_FRAME_BITS / 8);
            ASSERT_EQ(8 * PcmDemap(demapper, points, bytes), Count(sent));
            // The first frames settle the sign decoder and the descrambler.
            sim::DownstreamScrambler descrambler;
            for (int i = 0; i < Count(sent); ++i) {
                const bool bit = descrambler.Descramble(bytes[i / 8] >> i % 8 & 1);
                ASSERT_TRUE(bit == sent[i] || i < 2 * cp.frameBits + 23) << i;
            }
        }
    }
}

} // namespace
