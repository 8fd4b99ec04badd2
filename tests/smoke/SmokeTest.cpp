// The library links and its provisional pieces answer.
#include <gtest/gtest.h>
#include "OvChar.h"

TEST(Smoke, Utf16ToUtf8)
{
    char out[16];
    EXPECT_EQ(4, ConvertString(L"abc", -1, 1200, out, sizeof out, 65001));
    EXPECT_STREQ("abc", out);
}
