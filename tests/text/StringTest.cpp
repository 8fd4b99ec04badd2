// String functions on text of several code formats, number to text, and the scanner with
// its bounded string conversions.
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <string>
#include "OvTestText.h"
#include "OvChar.h"
#include "OvString.h"

namespace {

// The explicit length keeps embedded zero bytes, so an expected value such as "abcd\0#" checks the
// terminator and the byte after it. Built from the pointer alone, the string would end at the
// first zero.
std::string Raw(const void *p, size_t bytes) { return std::string(static_cast<const char *>(p), bytes); }

} // namespace

TEST(TextFunctions, BoundedCopiesKeepTheTerminatorInside)
{
    char dest[12];
    memset(dest, '#', sizeof dest);
    // The size counts the terminator: 5 bytes hold four characters and a zero, and the '#' in
    // dest[5] must survive.
    TextCopyS(CodeFormatUTF8, dest, 5, "abcdefg");
    EXPECT_EQ(Raw("abcd\0#", 6), Raw(dest, 6));

    OvWChar wide[6];
    std::fill_n(wide, 6, OV_T('#'));
    TextCopyS(CodeFormatUTF16LE, wide, 5, OV_T("abc")); // 5 bytes: one unit and the terminator
    EXPECT_EQ(OvWString(OV_T("a\0#"), 3), OvWString(wide, 3));

    memset(dest, '#', sizeof dest);
    // The count is filled exactly, as strncpy does: a shorter source is padded with zeros (two
    // characters, three zeros), and one that reaches the count gets no terminator.
    TextCopyN(CodeFormatUTF8, dest, "ab", 5);
    EXPECT_EQ(Raw("ab\0\0\0#", 6), Raw(dest, 6));
    memset(dest, '#', sizeof dest);
    TextCopyN(CodeFormatUTF8, dest, "abcdef", 3);
    EXPECT_EQ(Raw("abc#", 4), Raw(dest, 4));
    memset(dest, '#', sizeof dest);
    // The smaller of destination size and count wins, here 2, and again no terminator is added, so
    // a caller must not read the result as terminated text.
    TextCopyNS(CodeFormatUTF8, dest, 2, "abcdef", 5);
    EXPECT_EQ(Raw("ab#", 3), Raw(dest, 3));

    char cat[8] = "abc";
    // Filling starts at cat + 4 to keep the terminator at cat[3], which the append has to find.
    memset(cat + 4, '#', 4);
    // The size is that of the whole buffer, not of the room left: 3 characters present, 2 appended
    // and the terminator make 6, so "fgh" is dropped.
    TextCatS(CodeFormatUTF8, cat, 6, "defgh");
    EXPECT_EQ(Raw("abcde\0##", 8), Raw(cat, 8));
    TextCatS(CodeFormatUTF8, cat, 6, "x"); // already full: unchanged
    EXPECT_EQ(Raw("abcde\0##", 8), Raw(cat, 8));
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // With no terminator within the 4 bytes there is no end to append at, and the buffer stays as
    // it is.
    TextCatS(CodeFormatUTF8, unterminated, 4, "x");
    EXPECT_EQ(Raw("abcd", 4), Raw(unterminated, 4));
    memset(dest, '#', sizeof dest);
    TextCopyS(CodeFormatUTF8, dest, 0, "abc"); // nothing at all
    EXPECT_EQ('#', dest[0]);
}

TEST(TextFunctions, ComparisonsAndSearches)
{
    EXPECT_EQ(-1, TextCompareI(CodeFormatUTF8, "abc", "ABD"));
    EXPECT_EQ(0, TextCompareI(CodeFormatUTF16LE, OV_T("Hello"), OV_T("hELLO")));
    EXPECT_EQ(1, TextCompareI(CodeFormatShiftJIS, "\x82\xA0", "a")); // longer character sorts later
    EXPECT_EQ(-1, TextCompareI(CodeFormatUTF8, "ab", "abc"));
    // Bytes rank as unsigned values: 0xE3 comes after 'a' (0x61), where signed chars would reverse
    // the order.
    EXPECT_EQ(1, TextCompare(CodeFormatUTF8, "\xE3", "a"));
    // Units are compared by value in their own byte order: 0x0061 is below 0x0100, but read
    // little-endian they would be 0x6100 and 0x0001 and the result would flip.
    EXPECT_EQ(-1, TextCompare(CodeFormatUTF16BE, "\0a\0\0", "\x01\x00\0\0"));
    EXPECT_EQ(0, TextCompareAscii(CodeFormatUTF32LE, U"key", "key"));
    EXPECT_EQ(1, TextCompareAscii(CodeFormatUTF16LE, OV_T("kez"), "key"));
    // Length is in units, not characters: the surrogate pair counts as two.
    EXPECT_EQ(5, TextLength(CodeFormatUTF16LE, OV_T("ab\U0001F600c")));
    EXPECT_EQ(0, TextLength(CodeFormatUTF32LE, U""));

    // The trail byte 0x5C of a Shift-JIS character is not a backslash of the text.
    const char *path = "\x95\x5C" "a\\b\\c";
    EXPECT_EQ(path + 3, TextFindText(CodeFormatShiftJIS, path, "\\"));
    EXPECT_EQ(path + 5, TextFindLastText(CodeFormatShiftJIS, path, "\\"));
    EXPECT_EQ(path + 3, TextFindChar(CodeFormatShiftJIS, path, '\\'));
    // A double-byte character is passed as one number with its lead byte on top.
    EXPECT_EQ(path, TextFindChar(CodeFormatShiftJIS, path, 0x955C));
    EXPECT_EQ(nullptr, TextFindText(CodeFormatShiftJIS, path, "x"));
    const OvWChar *wide = OV_T("one two one");
    EXPECT_EQ(wide + 8, TextFindLastText(CodeFormatUTF16LE, wide, OV_T("one")));
    EXPECT_EQ(wide, TextFindText(CodeFormatUTF16LE, wide, OV_T("")));
    // Searching for 0 finds the terminator, 11 units in, rather than returning null.
    EXPECT_EQ(wide + 11, TextFindChar(CodeFormatUTF16LE, wide, 0));

    // The trail byte 0x61 equals ASCII 'a' and must stay; only the single-byte letters change. An
    // array is needed because the text is changed in place.
    char upper[] = "a\x82\x61z\xE3\x81q";
    TextUpper(CodeFormatShiftJIS, upper);
    EXPECT_EQ(std::string("A\x82\x61Z\xE3\x81Q"), std::string(upper));
}

TEST(TextFunctions, IntToTextInEveryUnitSize)
{
    char narrow[40];
    // INT_MIN has no positive counterpart in an int, INT_MAX in radix 2 gives the longest text
    // here (31 digits), and the unusable radix 99 falls back to decimal.
    struct Case { int Value, Radix; const char *Expected; } cases[] = {
        {-305, 10, "-305"}, {0, 10, "0"}, {255, 16, "ff"}, {INT_MIN, 10, "-2147483648"},
        {INT_MAX, 2, "1111111111111111111111111111111"}, {35, 36, "z"}, {12, 99, "12"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.Expected, static_cast<char *>(IntToText(CodeFormatUTF8, c.Value, narrow, c.Radix)));
    OvWChar wide[8];
    EXPECT_EQ(OvWString(OV_T("-42")), OvWString(IntToWText(-42, wide, 10)));
    unsigned char big[16];
    IntToText(CodeFormatUTF32BE, 7, big, 10);
    // The literal is split so that the 7 is not absorbed into the octal escape before it.
    EXPECT_EQ(Raw("\0\0\0" "7\0\0\0\0", 8), Raw(big, 8));
}

TEST(ScanText, ReadsNumbersLiteralsAndSets)
{
    int value = 0, other = 0;
    EXPECT_EQ(1, ScanWText(OV_T("VID_045E&PID_028E"), OV_T("VID_%4X"), &value));
    EXPECT_EQ(0x45E, value);
    EXPECT_EQ(2, ScanWText(OV_T("VID_045E&PID_028E"), OV_T("VID_%4X&PID_%4X"), &value, &other));
    EXPECT_EQ(0x28E, other);
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "  -12x", "%d", &value));
    EXPECT_EQ(-12, value);
    // %x takes no 0x prefix: it reads the 0 and stops at the x. %i below does accept the prefix
    // and picks the radix from it.
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "0x1F", "%x", &value));
    EXPECT_EQ(0, value);
    // A literal that does not match still uses up one character and the scan goes on, unlike
    // standard scanf, which would return 0 here.
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "B5", "A%d", &value));
    EXPECT_EQ(5, value);
    EXPECT_EQ(2, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "0x1f 017", "%i %i", &value, &other));
    EXPECT_EQ(0x1F, value);
    EXPECT_EQ(017, other);
    // A starred conversion consumes its text but takes no argument and is not counted in the
    // result.
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "1 2", "%*d %d", &value));
    EXPECT_EQ(2, value);
    EXPECT_EQ(0, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "abc", "%d", &value));

    // Each variable has the exact size its length prefix writes; a mismatch would overwrite a
    // neighbour or leave part of the value unset.
    short shortValue = 0;
    long long wideValue = 0;
    float single = 0;
    double precise = 0;
    EXPECT_EQ(4, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "-7 123456789012 3.5e2 -.25",
                           "%hd %I64d %f %lf", &shortValue, &wideValue, &single, &precise));
    EXPECT_EQ(-7, shortValue);
    EXPECT_EQ(123456789012LL, wideValue);
    EXPECT_FLOAT_EQ(350.0f, single);
    EXPECT_DOUBLE_EQ(-0.25, precise);

    char set[8];
    // Leading blanks are skipped even before a set, which standard scanf does not do. Width 7
    // leaves the eighth byte for the terminator.
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "  abcd", "%7[a-c]", set));
    EXPECT_STREQ("abc", set);
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "xy-z", "%7[^-]", set));
    EXPECT_STREQ("xy", set);
}

TEST(ScanText, StringConversionsStayInsideTheirWidth)
{
    char dest[8];
    memset(dest, '#', sizeof dest);
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "ab cd", "%5s", dest));
    EXPECT_EQ(Raw("ab\0#", 4), Raw(dest, 4));
    memset(dest, '#', sizeof dest);
    // The width excludes the terminator, so %3s writes four bytes and a destination needs width +
    // 1 units.
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "abcdefgh", "%3s", dest));
    EXPECT_EQ(Raw("abc\0#", 5), Raw(dest, 5));
    memset(dest, '#', sizeof dest);
    // %c is the exception: it stores exactly its width and adds no terminator.
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "abcd", "%2c", dest));
    EXPECT_EQ(Raw("ab#", 3), Raw(dest, 3));
    memset(dest, '#', sizeof dest);
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "abcd", "%4[a-d]", dest));
    EXPECT_EQ(Raw("abcd\0#", 6), Raw(dest, 6));

    // Without a width nothing tells how big the destination is: refused, nothing written.
    memset(dest, '#', sizeof dest);
    int value = 0;
    EXPECT_EQ(0, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "abcdefghijklmnop 5", "%s %d", dest, &value));
    EXPECT_EQ(0, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "abcdefghijklmnop", "%S", dest));
    EXPECT_EQ(0, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "abcdefghijklmnop", "%[a-z]", dest));
    EXPECT_EQ(Raw("########", 8), Raw(dest, 8));
    // A suppressed %s stores nothing, so it needs no width and the number after it is reached.
    EXPECT_EQ(1, ScanTextF(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, "abcdefghijklmnop 5", "%*s %d", &value));
    EXPECT_EQ(5, value);

    // The width counts units of the destination's format: here UTF-16 from Shift-JIS text.
    OvWChar wide[8];
    std::fill_n(wide, 8, OV_T('#'));
    // Four units are stored from six source bytes: two double-byte characters, then x and y.
    // Counting source bytes would have stopped after the second character. The terminator goes to
    // wide[4].
    EXPECT_EQ(1, ScanTextF(CodeFormatShiftJIS, 0, CodeFormatShiftJIS, CodeFormatUTF16LE, "\x82\xA0\x82\xA2xyz", "%4S", wide));
    EXPECT_EQ(OvWString(OV_T("\u3042\u3044xy\0#"), 6), OvWString(wide, 6));
}
