#include "pumps/v34/rate_table.h"

#include <gtest/gtest.h>

TEST(V34RateTable, GainsAreThoseOfTheConstellations)
{
    const int at2400[] = {23296, 17920, 12672, 8960, 6336, 4480, 3168, 2240, 1584, 0, 0, 0, 0, 0};
    const int at3429[] = {0, 23296, 17152, 13824, 10368, 8320, 6656, 5120, 4032, 3168, 2496, 1952, 1536, 1216};
    const int reductionAt3429[] = {0, 26, 46, 38, 34, 36, 38, 36, 36, 36, 37, 36, 36, 37};
    for (int rate = 1; rate <= V34_DATA_RATES; ++rate) {
        EXPECT_EQ(V34RateOutputGain(SYMBOL_RATE_2400, rate, false, false, false), at2400[rate - 1]);
        EXPECT_EQ(V34RateOutputGain(SYMBOL_RATE_3429, rate, false, false, false), at3429[rate - 1]);
        EXPECT_EQ(V34RateNonlinearGain(SYMBOL_RATE_3429, rate, false, false, false), 512 - reductionAt3429[rate - 1]);
    }
    EXPECT_EQ(V34RateOutputGain(SYMBOL_RATE_2400, 1, false, false, true), 19968);
    EXPECT_EQ(V34RateOutputGain(SYMBOL_RATE_2400, 2, false, false, true), 16384);
    EXPECT_EQ(V34RateOutputGain(SYMBOL_RATE_3429, 3, false, false, true), 15872);
}

/// The data rates of each symbol rate in V.34's table of them, whatever the options.
constexpr int V34_LOWEST_RATE[V34_SYMBOL_RATES] = {1, 2, 2, 2, 2, 2};
constexpr int V34_HIGHEST_RATE[V34_SYMBOL_RATES] = {9, 11, 11, 12, 13, 14};

TEST(V34RateTable, OffersWhatTheRecommendationGivesEachSymbolRate)
{
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate) {
        for (const bool auxiliary : {false, true}) {
            for (const bool shaping : {false, true}) {
                for (int rate = 1; rate <= V34_DATA_RATES; ++rate) {
                    const bool inTable = rate >= V34_LOWEST_RATE[symbolRate] && rate <= V34_HIGHEST_RATE[symbolRate];
                    EXPECT_EQ(V34RateOffered(symbolRate, rate, auxiliary, shaping), inTable)
                        << V34SymbolRateTable[symbolRate] << " baud, " << rate * V34_RATE_STEP_BPS << " bit/s"
                        << (auxiliary ? ", auxiliary channel" : "") << (shaping ? ", shaping" : "");
                }
            }
        }
    }
}

TEST(V34RateTable, LookupChoosesOnlyRatesThatTheSymbolRateHas)
{
    for (int symbolRate = 0; symbolRate < V34_SYMBOL_RATES; ++symbolRate) {
        for (const bool auxiliary : {false, true}) {
            for (const bool shaping : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << V34SymbolRateTable[symbolRate] << " baud" << (auxiliary ? ", auxiliary channel" : "")
                             << (shaping ? ", shaping" : ""));
                int previous = 0;
                for (int snr = -1024; snr <= 1024; snr += 4) {
                    const int rate = V34LookupRateBySnr(snr, symbolRate, true, 0, auxiliary, shaping, false);
                    ASSERT_TRUE(rate <= 1 || V34RateOffered(symbolRate, rate, auxiliary, shaping)) << snr;
                    ASSERT_GE(rate, previous) << snr;
                    previous = rate;
                }
                EXPECT_EQ(previous, V34_HIGHEST_RATE[symbolRate]);
            }
        }
    }
}

TEST(V34RateTable, RatesThatASymbolRateLacksAreHarmless)
{
    EXPECT_EQ(V34RateOutputGainInverse(SYMBOL_RATE_3429, 15, true, true, true), 0);
    EXPECT_EQ(V34RateOutputGainInverse(SYMBOL_RATE_PCM, 5, true, true, true), 0);
}

TEST(V34RateTable, LookupWalksTheThresholds)
{
    const struct {
        int snr, symbolRate, trellis, rate;
    } cases[] = {
        {562, SYMBOL_RATE_3429, 0, 14}, {561, SYMBOL_RATE_3429, 0, 13}, {554, SYMBOL_RATE_3429, 2, 14},
        {557, SYMBOL_RATE_3429, 1, 13}, {999, SYMBOL_RATE_2400, 0, 9},  {170, SYMBOL_RATE_2400, 0, 0},
        {196, SYMBOL_RATE_2400, 0, 2},  {-999, SYMBOL_RATE_2743, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(V34LookupRateBySnr(c.snr, c.symbolRate, true, c.trellis, false, true, false), c.rate) << c.snr;
}
