#include "base/byte_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

// Writes and reads of every length, from every position of the indices, keep the bytes in order; a full ring takes
// no more and an empty one gives nothing.
TEST(ByteRing, RunsWrapRoundTheBufferInOrder)
{
    constexpr int CAPACITY = 16;
    for (int start = 0; start < CAPACITY; ++start) {
        for (int length = 0; length < CAPACITY + 3; ++length) {
            ByteRing<CAPACITY> ring{};
            std::vector<uint8_t> filler(start);
            ASSERT_EQ(ring.Write(filler), start);
            ring.Skip(start);

            std::vector<uint8_t> in(length);
            std::iota(in.begin(), in.end(), uint8_t(1));
            const int fits = std::min(length, CAPACITY - 1);
            ASSERT_EQ(ring.Write(in), fits) << start << " " << length;
            EXPECT_EQ(ring.Size(), fits);
            if (fits == CAPACITY - 1) {
                EXPECT_EQ(ring.Write(in), 0);
            }

            std::vector<uint8_t> out(CAPACITY + 3, 0xEE);
            ASSERT_EQ(ring.Read(out), fits);
            EXPECT_TRUE(std::equal(in.begin(), in.begin() + fits, out.begin())) << start << " " << length;
            EXPECT_EQ(out[fits], 0xEE);
            EXPECT_TRUE(ring.Empty());
            EXPECT_EQ(ring.Read(out), 0);
            EXPECT_EQ(ring.Written(), uint32_t(start + fits));
        }
    }
}
