#include "kernel/text_writer.h"

#include <gtest/gtest.h>

TEST(TextWriter, FormatsNumbersAsPrintfDoes)
{
    for (const char* format : {"%d", "%6d", "%+2d", "%03d", "%2.2d", "%u", "%x", "%4x", "%08X", "%6.6x"}) {
        for (const int32_t value : {0, 7, -7, 255, 123456, INT32_MAX, INT32_MIN}) {
            char expected[32];
            std::snprintf(expected, sizeof expected, format, value);
            EXPECT_STREQ(ShortText<31>(format, value).Text(), expected) << format;
        }
    }
}

TEST(TextWriter, CutsWhatDoesNotFit)
{
    const ShortText<8> text("%s%s|%c%9d", "abcde", nullptr, 'f', 5);
    EXPECT_STREQ(text.Text(), "abcde|f ");
    EXPECT_TRUE(text.Full());
}
