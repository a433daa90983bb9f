#include "pumps/v34/rate_table.h"

#include <gtest/gtest.h>

TEST(V34RateTable, GainsAreThoseOfTheConstellations)
{
    const int at2400[] = {23296, 17920, 12672, 8960, 6336, 4480, 3168, 2240, 1584, 1120, 0, 0, 0, 0};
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

TEST(V34RateTable, RatesThatASymbolRateLacksAreHarmless)
{
    EXPECT_TRUE(V34RateOffered(SYMBOL_RATE_2400, 10, false, false));
    EXPECT_FALSE(V34RateOffered(SYMBOL_RATE_2400, 10, false, true));
    EXPECT_TRUE(V34RateOffered(SYMBOL_RATE_2800, 1, true, false));
    EXPECT_FALSE(V34RateOffered(SYMBOL_RATE_2800, 1, false, false));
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
