// The library's formatter: what a printf user relies on, text of other code formats, the
// digit-like infinity and NaN texts, and the bound of the destination.
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <string>
#include <vector>
#include "OvTestText.h"
#include "OvChar.h"
#include "OvString.h"

namespace {

// UTF-8 output with UTF-8 %s text and UTF-16 %S text, so that results read as literals.
std::string Fmt(const char *format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    int n = FormatText(CodeFormatUTF8, 0, CodeFormatUTF8, CodeFormatUTF16LE, buffer, sizeof buffer, format, args);
    va_end(args);
    EXPECT_EQ(strlen(buffer), static_cast<size_t>(n)) << format;
    return std::string(buffer, n);
}

OvWString WFmt(const OvWChar *format, ...)
{
    OvWChar buffer[512];
    va_list args;
    va_start(args, format);
    int n = FormatWTextV(buffer, 512, format, args);
    va_end(args);
    return OvWString(buffer, n);
}

const double Infinity = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(FormatText, IntegersWithFlagsWidthsAndLengths)
{
    struct Case { std::string Expected, Got; } cases[] = {
        {"42", Fmt("%d", 42)},
        {"   42|42   |", Fmt("%5d|%-5d|", 42, 42)},
        {"7   ", Fmt("%-4d", 7)},
        {"-0042", Fmt("%05d", -42)},
        {"+5 5", Fmt("%+d% d", 5, 5)},
        {"     005", Fmt("%08.3d", 5)}, // zero flag ignored with a precision
        {"0", Fmt("%.0d", 0)},
        {"ff 0xff 0XFF 0", Fmt("%x %#x %#X %#x", 255, 255, 255, 0)},
        {"10 010 0", Fmt("%o %#o %#o", 8, 8, 0)},
        {"4294967295", Fmt("%u", 0xFFFFFFFFu)},
        {"-2147483648", Fmt("%d", INT_MIN)},
        {"-9223372036854775808 18446744073709551615", Fmt("%lld %llu", LLONG_MIN, ULLONG_MAX)},
        {"-1 ffffffffffffffff", Fmt("%I64d %I64x", -1LL, ~0ULL)},
        {"-1 ffffffff", Fmt("%I32d %I32x", -1, ~0u)},
        {"123456789012", Fmt("%Id", 123456789012LL)},
        {"4464 ff", Fmt("%hd %hhx", 70000, 0x1FF)},
        {"5 6", Fmt("%zu %ld", static_cast<size_t>(5), 6L)},
        {"00000000DEADBEEF", Fmt("%p", reinterpret_cast<void *>(0xDEADBEEFull))},
        {"   42|7   |   3.14", Fmt("%*d|%*d|%*.*f", 5, 42, -4, 7, 7, 2, 3.14159)},
        {"100%", Fmt("%d%%", 100)},
        // A piece out of place ends the conversion without output or argument.
        {"016x", Fmt("%ll016x", 1)},
        {"-d 9", Fmt("%5-d %d", 9)},
        {"y", Fmt("%y")},
        // %n and %Z take no argument: the ones after them keep their places.
        {"1 2 3", Fmt("%d%n %d%Z %s", 1, 2, "3")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Expected, c.Got);
}

// Digits are counted before they are written in place: every power of the radix and the
// number just below it, in all three radixes and in a field that must fit them exactly.
TEST(FormatText, IntegersAtEveryDigitCountBoundary)
{
    for (int radix : {8, 10, 16})
    {
        const char *format = radix == 8 ? "%llo|%-22llo|%22llo" : radix == 10 ? "%llu|%-22llu|%22llu" : "%llx|%-22llx|%22llx";
        const char *digits = "0123456789abcdef";
        unsigned long long power = 1;
        for (int count = 1;; ++count)
        {
            for (unsigned long long v : {power, power - 1, power + 1})
            {
                std::string expected;
                for (unsigned long long x = v; x || expected.empty(); x /= radix)
                    expected.insert(expected.begin(), digits[x % radix]);
                std::string pad(22 - expected.size(), ' ');
                EXPECT_EQ(expected + "|" + expected + pad + "|" + pad + expected, Fmt(format, v, v, v)) << radix << " " << v;
            }
            if (power > ULLONG_MAX / radix)
                break;
            power *= radix;
        }
    }
    EXPECT_EQ("18446744073709551615 1777777777777777777777 ffffffffffffffff", Fmt("%llu %llo %llx", ULLONG_MAX, ULLONG_MAX, ULLONG_MAX));
}

TEST(FormatText, FloatingPointAsCFormatsIt)
{
    struct Case { std::string Expected, Got; } cases[] = {
        {" 3.14", Fmt("%5.2f", 3.14159)},
        {"1.500000", Fmt("%f", 1.5)},
        {"-0.000000", Fmt("%f", -0.0)},
        {"3 1.0 0.12", Fmt("%.0f %.1f %.2f", 2.7, 0.96, 0.125)},
        {"123456789.000", Fmt("%.3f", 123456789.0)},
        {"+1.25|1.25  |001.25", Fmt("%+.2f|%-6.2f|%06.2f", 1.25, 1.25, 1.25)},
        {"1.234568e+004 1.200000E-004", Fmt("%e %E", 12345.678, 0.00012)},
        {"1.00e+001 0.000000e+000 1e+300", Fmt("%.2e %e %.0e", 9.999, 0.0, 1e300)},
        {"0.0001 1.23457e+008 100000 1e+006", Fmt("%g %g %g %g", 0.0001, 123456789.0, 100000.0, 1e6)},
        {"1.00000 1E-010 0.5 0", Fmt("%#g %G %g %g", 1.0, 1e-10, 0.5, 0.0)},
        {"1e-005 123.5", Fmt("%g %.4g", 0.00001, 123.456)},
        {"0x1p+0 0x1p-1 0X1.8P+1 0x1.00p+0 0x0p+0", Fmt("%a %a %A %.2a %a", 1.0, 0.5, 3.0, 1.0, 0.0)},
        {"3.000000e+100", Fmt("%e", 3e100)},
        {"2.225074e-308 4.940656e-324", Fmt("%e %e", 2.2250738585072014e-308, 4.9406564584124654e-324)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Expected, c.Got);
}

TEST(FormatText, InfinityAndNaNAreDigitLikeTexts)
{
    struct Case { std::string Expected, Got; } cases[] = {
        {"1.#INF00 1.#QNAN0", Fmt("%f %f", Infinity, NaN)},
        {"-1.#INF00e+000", Fmt("%e", -Infinity)},
        {"1 1. 1.$ 1.#J 1.#IO", Fmt("%.0f %#.0f %.1f %.2f %.3f", Infinity, Infinity, Infinity, Infinity, Infinity)},
        {"1.#R 1.#QO 1.#QNB 1.#QNAN000", Fmt("%.2f %.3f %.4f %.8f", NaN, NaN, NaN, NaN)},
        {"1.#INF 1.#QNAN", Fmt("%g %g", Infinity, NaN)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Expected, c.Got);
}

TEST(FormatText, StringsAndCharactersOfAnotherFormatAreConverted)
{
    EXPECT_EQ("   ab|ab   |ab|", Fmt("%5s|%-5s|%.2s|", "ab", "ab", "abcdef"));
    EXPECT_EQ("[]", Fmt("[%s]", static_cast<const char *>(nullptr)));
    EXPECT_EQ(u8"x  x|\u3042\U0001F600|  \u3042|", Fmt("%-3cx|%S|%3.1S|", 'x', OV_T("\u3042\U0001F600"), OV_T("\u3042\u3044")));

    // Shift-JIS output from UTF-16 (wide flag 0: %S is the wide text) and the other way round.
    char sjis[32];
    EXPECT_EQ(10, FormatTextF(CodeFormatShiftJIS, 0, CodeFormatShiftJIS, CodeFormatUTF16LE, sjis, sizeof sjis,
                             "%S|%c%C", OV_T("\u3042\u3044\u3046"), 0xB1, OV_T('\u3042')));
    EXPECT_STREQ("\x82\xA0\x82\xA2\x82\xA4|\xB1\x82\xA0", sjis);
    int savedFormat = CharCodeFormat;
    SetCharCodeFormat(CodeFormatShiftJIS);
    EXPECT_EQ(OV_T("\u3042\u3044-\u3042|\uFF71|  \u3042"), WFmt(OV_T("%s-%S|%C|%3S"), OV_T("\u3042\u3044"), "\x82\xA0", 0xB1, "\x82\xA0"));
    SetCharCodeFormat(savedFormat);

    // Text longer than one conversion round, with characters the output cannot hold.
    OvWString wide;
    std::string expected;
    for (int i = 0; i < 150; ++i)
    {
        wide += i % 2 ? OV_T("\u3042") : OV_T("a\U0001F600");
        expected += i % 2 ? "\x82\xA0" : "a";
    }
    std::vector<char> out(1024);
    int n = FormatTextF(CodeFormatShiftJIS, 1, CodeFormatShiftJIS, CodeFormatUTF16LE, out.data(), out.size(), "%s",
                        wide.c_str());
    EXPECT_EQ(expected, std::string(out.data(), n));
}

TEST(FormatText, NeverWritesPastTheDestination)
{
    // Output in every unit size, with characters of one and of several units; each size of
    // destination gets the whole characters that fit before the terminator, nothing more.
    struct Case { int Format; OvWString Text; } cases[] = {
        {CodeFormatUTF8, OV_T("ab\u3042c\U0001F600de")},
        {CodeFormatShiftJIS, OV_T("ab\u3042c\u6F22de")},
        {CodeFormatUTF16LE, OV_T("ab\u3042c\U0001F600de")},
        {CodeFormatUTF32BE, OV_T("ab\u3042c\U0001F600de")},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Format);
        int unit = CodeFormatUnitSize(c.Format);
        std::vector<unsigned char> format(64), full(256);
        ConvertString(OV_T("%s=%5d"), -1, CodeFormatUTF16LE, format.data(), format.size(), c.Format);
        int total = FormatTextF(c.Format, 0, CodeFormatUTF16LE, CodeFormatUTF16LE, full.data(), 64, format.data(),
                                c.Text.c_str(), 42);
        ASSERT_GT(total, 8);
        std::vector<int> starts; // unit offsets where characters of the full output start
        for (int at = 0; at <= total;)
        {
            starts.push_back(at);
            int bytes = unit;
            DecodeChar(full.data() + at * unit, c.Format, &bytes, nullptr);
            at += bytes / unit;
        }
        for (int units = 0; units <= total + 2; ++units)
        {
            std::vector<unsigned char> out(units * unit + 32, 0xCD);
            int n = FormatTextF(c.Format, 0, CodeFormatUTF16LE, CodeFormatUTF16LE, out.data(), units, format.data(),
                                c.Text.c_str(), 42);
            for (size_t i = units * unit; i < out.size(); ++i)
                ASSERT_EQ(0xCD, out[i]) << units << " units";
            if (units == 0)
            {
                EXPECT_EQ(0, n);
                continue;
            }
            int fitting = 0;
            for (int start : starts)
                if (start <= units - 1)
                    fitting = start;
            EXPECT_EQ(fitting, n) << units << " units";
            EXPECT_EQ(0, memcmp(out.data(), full.data(), n * unit)) << units;
            for (int i = 0; i < unit; ++i)
                EXPECT_EQ(0, out[n * unit + i]);
        }
    }
    // The plain case: a 10-unit destination takes 9 characters and the terminator.
    OvWChar ten[16];
    std::fill_n(ten, 16, OV_T('#'));
    EXPECT_EQ(9, FormatWText(ten, 10, OV_T("%s and more"), OV_T("0123456")));
    EXPECT_EQ(OvWString(OV_T("0123456 a")), OvWString(ten));
    EXPECT_EQ(OV_T('#'), ten[10]);
}
