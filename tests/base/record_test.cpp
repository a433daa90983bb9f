#include "base/record.h"

#include <gtest/gtest.h>

TEST(Record, WordsCarryPointersAndFullWidthValues)
{
    const char text[] = "text";
    RecordWords<3> record;
    record.Set(1, text);
    record.Set(2, 0xFFFF3971u);
    record.Set(3, -5);

    EXPECT_EQ(record.Get<const char*>(1), text);
    EXPECT_EQ(record.Get<uint32_t>(2), 0xFFFF3971u);
    EXPECT_EQ(record.Get(3), -5);
}
