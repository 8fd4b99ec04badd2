// Character code formats: single characters, whole-string conversion between every pair of
// the common formats, text cut in the middle of a character, unmappable characters and
// destinations that are too small.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "OvChar.h"
#include "OvTestGuarded.h"

namespace {

typedef std::string Bytes;

Bytes SwapUnits(const Bytes &b, size_t unit)
{
    Bytes out = b;
    for (size_t i = 0; i + unit <= out.size(); i += unit)
        for (size_t j = 0; j < unit / 2; ++j)
            std::swap(out[i + j], out[i + unit - 1 - j]);
    return out;
}
Bytes FromU16(const std::u16string &s) { return Bytes(reinterpret_cast<const char *>(s.data()), s.size() * 2); }
Bytes FromU32(const std::u32string &s) { return Bytes(reinterpret_cast<const char *>(s.data()), s.size() * 4); }
Bytes FromU8(const char *s) { return Bytes(s); }

// One character in every format that can hold it (empty: it has no such character).
struct SampleChar
{
    const char *Utf8;
    const char16_t *Utf16;
    const char32_t *Utf32;
    const char *ShiftJIS;
    const char *Latin1;
};
const SampleChar Samples[] = {
    {u8"A", u"A", U"A", "A", "A"},
    {u8"\u00E9", u"\u00E9", U"\u00E9", "", "\xE9"},
    {u8"\u3042", u"\u3042", U"\u3042", "\x82\xA0", ""},
    {u8"\u6F22", u"\u6F22", U"\u6F22", "\x8A\xBF", ""},
    {u8"\uFF71", u"\uFF71", U"\uFF71", "\xB1", ""},
    {u8"\U0001F600", u"\U0001F600", U"\U0001F600", "", ""},
    {u8"z", u"z", U"z", "z", "z"},
};

Bytes SampleIn(const SampleChar &c, int format)
{
    switch (format)
    {
    case CodeFormatUTF8: return FromU8(c.Utf8);
    case CodeFormatUTF16LE: return FromU16(c.Utf16);
    case CodeFormatUTF16BE: return SwapUnits(FromU16(c.Utf16), 2);
    case CodeFormatUTF32LE: return FromU32(c.Utf32);
    case CodeFormatUTF32BE: return SwapUnits(FromU32(c.Utf32), 4);
    case CodeFormatShiftJIS: return c.ShiftJIS;
    default: return c.Latin1;
    }
}

Bytes Terminator(int format) { return Bytes(static_cast<size_t>(CodeFormatUnitSize(format)), '\0'); }

// Converts into a buffer of exactly destBytes followed by canary bytes; checks the canaries.
Bytes Convert(const Bytes &src, int srcCount, int from, int to, size_t destBytes, int *result)
{
    std::vector<unsigned char> buffer(destBytes + 16, 0xCD);
    *result = ConvertString(src.c_str(), srcCount, from, buffer.data(), destBytes, to);
    for (size_t i = destBytes; i < buffer.size(); ++i)
        EXPECT_EQ(0xCD, buffer[i]) << "written past the destination at " << i;
    return Bytes(buffer.begin(), buffer.begin() + (*result > 0 ? *result : 0));
}

const int CommonFormats[] = {CodeFormatShiftJIS, CodeFormatUTF16LE, CodeFormatUTF16BE,
                             CodeFormatUTF32LE,  CodeFormatUTF32BE, CodeFormatUTF8};

} // namespace

TEST(CharCode, UnitSizesAndCharacterLengths)
{
    struct Case { int Format; const char *Bytes; int Expected; } cases[] = {
        {CodeFormatShiftJIS, "\x81\x40", 2}, {CodeFormatShiftJIS, "\xA0", 1}, {CodeFormatShiftJIS, "\xFC\x40", 2},
        {CodeFormatGBK, "\x81\x40", 2},      {CodeFormatUTF8, "\xE0\x80\x80", 3}, {CodeFormatUTF8, "\x80", -1},
        {CodeFormatUTF8, "\xFC\x80", 6},     {CodeFormatUTF8, "\xFE", -1},       {CodeFormatUTF16LE, "\x3D\xD8", 4},
        {CodeFormatUTF16BE, "\xD8\x3D", 4},  {CodeFormatUTF16LE, "A\0", 2},      {CodeFormatUTF32LE, "A\0\0\0", 4},
        {12345, "A", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Expected, GetCharBytes(c.Bytes, c.Format)) << c.Format << " " << c.Bytes;
    const int sizes[][2] = {{932, 1}, {936, 1}, {949, 1}, {950, 1}, {1200, 2}, {1201, 2}, {1252, 1},
                            {32764, 1}, {32765, 1}, {32766, 4}, {32767, 4}, {65001, 1}, {0, -1}, {437, -1}};
    for (const auto &s : sizes)
        EXPECT_EQ(s[1], CodeFormatUnitSize(s[0])) << s[0];
}

TEST(CharCode, EncodeCharWritesEachFormatAndRefusesWhatDoesNotFit)
{
    struct Case { uint32_t Code; int Format; size_t Room; Bytes Expected; } cases[] = {
        {0x1F600, CodeFormatUTF16LE, 8, Bytes("\x3D\xD8\x00\xDE", 4)},
        {0x1F600, CodeFormatUTF16BE, 8, Bytes("\xD8\x3D\xDE\x00", 4)},
        {0x1F600, CodeFormatUTF8, 8, "\xF0\x9F\x98\x80"},
        {0x1F600, CodeFormatUTF32BE, 8, Bytes("\x00\x01\xF6\x00", 4)},
        {0x7FFFFFFF, CodeFormatUTF8, 8, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0x82A0, CodeFormatShiftJIS, 8, "\x82\xA0"},
        {0x82A0, CodeFormatShiftJIS, 1, ""},        // two bytes do not fit in one
        {0x1F600, CodeFormatUTF16LE, 3, ""},        // a surrogate pair needs four
        {0x110000, CodeFormatUTF16LE, 8, ""},       // beyond Unicode
        {0x80000000u, CodeFormatUTF8, 8, ""},       // negative as a signed code
        {'A', 4242, 8, ""},                         // not a format
    };
    for (const Case &c : cases)
    {
        unsigned char buffer[8];
        memset(buffer, 0xCD, sizeof buffer);
        int n = EncodeChar(c.Code, c.Format, buffer, c.Room);
        EXPECT_EQ(c.Expected, Bytes(reinterpret_cast<char *>(buffer), n)) << std::hex << c.Code << " " << std::dec << c.Format;
        EXPECT_EQ(static_cast<int>(c.Expected.size()), n > 0 ? EncodeChar(c.Code, c.Format, nullptr, 0) : 0);
        for (size_t i = c.Room; i < sizeof buffer; ++i)
            EXPECT_EQ(0xCD, buffer[i]);
    }
}

TEST(CharCode, DecodeCharStopsAtTerminatorAndCutCharacters)
{
    struct Case { int Format; Bytes Text; uint32_t Code; int Bytes; } cases[] = {
        {CodeFormatShiftJIS, Bytes("\x82\xA0", 3), 0x82A0, 2},
        {CodeFormatShiftJIS, Bytes("\x82\0", 2), 0, 0},           // lead byte before the terminator
        {CodeFormatShiftJIS, Bytes("\0", 1), 0, 1},
        {CodeFormatUTF8, Bytes("\xE3\x81\x82", 4), 0x3042, 3},
        {CodeFormatUTF8, Bytes("\xE3\x81\0", 3), 0, 0},           // sequence cut by the terminator
        {CodeFormatUTF8, Bytes("\xBF", 2), 0, 0},                 // cannot start a sequence
        {CodeFormatUTF16LE, Bytes("\x3D\xD8\x00\xDE\0\0", 6), 0x1F600, 4},
        {CodeFormatUTF16LE, Bytes("\x3D\xD8\0\0", 4), 0, 0},      // high surrogate before the terminator
        {CodeFormatUTF16LE, Bytes("\0\0", 2), 0, 2},
        {CodeFormatUTF32BE, Bytes("\0\x01\xF6\0\0\0\0\0", 8), 0x1F600, 4},
        {CodeFormatGBK, Bytes("\xD6\0", 2), 0, 0},
    };
    for (const Case &c : cases)
    {
        GuardedText text(c.Text);
        int bytes = -1, units = 10;
        EXPECT_EQ(c.Code, DecodeChar(text.Text, c.Format, &bytes, &units)) << c.Format;
        EXPECT_EQ(c.Bytes, bytes) << c.Format;
        EXPECT_EQ(10 + c.Bytes / CodeFormatUnitSize(c.Format), units) << c.Format;
    }
}

TEST(CharCode, EveryPairOfCommonFormatsConvertsWhatBothCanHold)
{
    std::vector<int> targets(std::begin(CommonFormats), std::end(CommonFormats));
    targets.push_back(CodeFormatLatin1);
    for (int from : CommonFormats)
        for (int to : targets)
        {
            Bytes src, expected;
            for (const SampleChar &c : Samples)
            {
                Bytes in = SampleIn(c, from), out = SampleIn(c, to);
                src += in;
                if (!in.empty() && !out.empty())
                    expected += out;
            }
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            src += Terminator(from);
            expected += Terminator(to);
            int needed = ConvertString(src.data(), -1, from, nullptr, 0, to);
            EXPECT_EQ(static_cast<int>(expected.size()), needed);
            int result;
            EXPECT_EQ(expected, Convert(src, -1, from, to, expected.size(), &result));
            EXPECT_EQ(needed, result);
            // One byte less: something is dropped, but the text stays terminated in bounds.
            Bytes shorter = Convert(src, -1, from, to, expected.size() - 1, &result);
            EXPECT_LT(result, needed);
            EXPECT_EQ(Terminator(to), shorter.substr(shorter.size() - Terminator(to).size()));
        }
}

TEST(CharCode, TextCutInsideACharacterEndsBeforeIt)
{
    // Each text ends at the last readable byte of its page (a terminator, or the end of the
    // count), so a converter that read one byte further would fault.
    struct Case { int Format; Bytes Text; int Count; } cases[] = {
        {CodeFormatShiftJIS, Bytes("A\x82\0", 3), -1},
        {CodeFormatShiftJIS, Bytes("A\x82", 2), 2},
        {CodeFormatUTF8, Bytes("A\xE3\x81\0", 4), -1},
        {CodeFormatUTF8, Bytes("A\xF0\x9F\x98", 4), 4},
        {CodeFormatUTF16LE, Bytes("A\0\x3D\xD8\0\0", 6), -1},
        {CodeFormatUTF16LE, Bytes("A\0\x3D\xD8", 4), 2},
        {CodeFormatUTF16BE, Bytes("\0A\xD8\x3D", 4), 2},
        {CodeFormatGBK, Bytes("A\xD6\0", 3), -1},
        {CodeFormatBig5, Bytes("A\xA4", 2), 2},
    };
    const int targets[] = {CodeFormatUTF16LE, CodeFormatUTF8, CodeFormatUTF32LE, CodeFormatShiftJIS};
    for (const Case &c : cases)
        for (int to : targets)
        {
            if (to == c.Format)
                continue;
            SCOPED_TRACE(testing::Message() << c.Format << " -> " << to);
            GuardedText text(c.Text);
            unsigned char out[32];
            memset(out, 0xCD, sizeof out);
            int n = ConvertString(text.Text, c.Count, c.Format, out, sizeof out, to);
            EXPECT_EQ(Bytes(reinterpret_cast<char *>(out), n),
                      to == CodeFormatUTF16LE   ? Bytes("A\0\0\0", 4)
                      : to == CodeFormatUTF32LE ? Bytes("A\0\0\0\0\0\0\0", 8)
                                                : Bytes("A\0", 2));
        }
    GuardedText cut(Bytes("A\x82\0", 3));
    EXPECT_EQ(1, CountChars(cut.Text, CodeFormatShiftJIS));
    EXPECT_EQ(nullptr, SkipChars(cut.Text, CodeFormatShiftJIS, 2));
    EXPECT_EQ(8, DecodeString(cut.Text, CodeFormatShiftJIS, nullptr));
}

TEST(CharCode, UnmappableCharactersAreDroppedOrKeptAsZero)
{
    struct Case { int From; Bytes Src; int To; Bytes Expected; } cases[] = {
        // No Shift-JIS for an emoji or an accented letter: dropped, the rest goes on.
        {CodeFormatUTF16LE, FromU16(u"A\U0001F600B") + Bytes(2, '\0'), CodeFormatShiftJIS, Bytes("AB\0", 3)},
        {CodeFormatUTF8, Bytes(u8"A\u00E9B"), CodeFormatShiftJIS, Bytes("AB\0", 3)},
        {CodeFormatUTF32LE, FromU32({U'A', char32_t(0x110000), U'B'}) /* past U+10FFFF */ + Bytes(4, '\0'), CodeFormatUTF16LE, Bytes("A\0B\0\0\0", 6)},
        {CodeFormatUTF16LE, FromU16(u"A\u3042B") + Bytes(2, '\0'), CodeFormatLatin1, Bytes("AB\0", 3)},
        // Shift-JIS towards Unicode keeps an unmapped code as U+0000; towards Latin-1 it drops
        // what has no code point below 256.
        {CodeFormatShiftJIS, Bytes("A\x85\x40" "B"), CodeFormatUTF16LE, Bytes("A\0\0\0B\0\0\0", 8)},
        {CodeFormatShiftJIS, Bytes("A\xB1" "B"), CodeFormatLatin1, Bytes("AB\0", 3)},
        // Latin-1 is code points 0-255.
        {CodeFormatLatin1, Bytes("A\xE9"), CodeFormatUTF8, Bytes("A\xC3\xA9\0", 4)},
    };
    for (const Case &c : cases)
    {
        int result;
        EXPECT_EQ(c.Expected, Convert(c.Src, -1, c.From, c.To, 64, &result)) << c.From << " -> " << c.To;
    }
}

TEST(CharCode, TableDrivenCodePagesRoundTrip)
{
    struct Case { int Format; const char *Code; char16_t Unicode; } cases[] = {
        {CodeFormatGBK, "\xD6\xD0", u'\u4E2D'},     {CodeFormatUHC, "\xC7\xD1", u'\uD55C'},
        {CodeFormatBig5, "\xA4\xA4", u'\u4E2D'},    {CodeFormatWindows1252, "\x80", u'\u20AC'},
        {CodeFormatLatin9, "\xA4", u'\u20AC'},      {CodeFormatLatin9, "\xBE", u'\u0178'},
        {CodeFormatShiftJIS, "\x82\xA0", u'\u3042'},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Format);
        Bytes code = c.Code;
        Bytes unicode = FromU16(std::u16string(1, c.Unicode));
        int result;
        EXPECT_EQ(unicode + Bytes(2, '\0'), Convert(code, -1, c.Format, CodeFormatUTF16LE, 16, &result));
        EXPECT_EQ(code + Bytes(1, '\0'), Convert(unicode + Bytes(2, '\0'), -1, CodeFormatUTF16LE, c.Format, 16, &result));
        uint32_t number = code.size() == 2 ? (uint8_t)code[0] << 8 | (uint8_t)code[1] : (uint8_t)code[0];
        EXPECT_EQ(c.Unicode, ConvertCharCodeInit(number, c.Format, CodeFormatUTF32LE));
        EXPECT_EQ(number, ConvertCharCodeInit(c.Unicode, CodeFormatUTF8, c.Format));
    }
    EXPECT_EQ(0xB1u, ConvertCharCodeInit(0xB1, CodeFormatShiftJIS, CodeFormatLatin1));
    EXPECT_EQ(0u, ConvertCharCodeInit(0x82A0, CodeFormatShiftJIS, CodeFormatLatin1));
    EXPECT_EQ(0u, ConvertCharCodeInit(0x1F600, CodeFormatUTF16LE, CodeFormatShiftJIS));
    EXPECT_EQ(0u, ConvertCharCodeInit('A', 777, CodeFormatUTF8));
}

TEST(CharCode, SmallDestinationsKeepWhatFitsAndTheTerminator)
{
    struct Case { int From; Bytes Src; int To; size_t Room; Bytes Expected; int Result; } cases[] = {
        {CodeFormatUTF16LE, FromU16(u"ab") + Bytes(2, '\0'), CodeFormatShiftJIS, 3, Bytes("ab\0", 3), 3},
        {CodeFormatUTF16LE, FromU16(u"abc") + Bytes(2, '\0'), CodeFormatShiftJIS, 3, Bytes("ab\0", 3), 3},
        // A direct converter skips a character that does not fit and keeps scanning.
        {CodeFormatUTF16LE, FromU16(u"\u3042A") + Bytes(2, '\0'), CodeFormatShiftJIS, 2, Bytes("A\0", 2), 2},
        {CodeFormatUTF8, Bytes(u8"\U0001F600A"), CodeFormatUTF16LE, 4, Bytes("A\0\0\0", 4), 4},
        // An odd number of bytes for UTF-16: whole units only.
        {CodeFormatUTF8, Bytes("abcd"), CodeFormatUTF16LE, 9, Bytes("a\0b\0c\0\0\0", 8), 8},
        {CodeFormatShiftJIS, Bytes("ab\x82\xA0"), CodeFormatUTF16LE, 7, Bytes("a\0b\0\0\0", 6), 6},
        // The per-character path stops at the first character that does not fit.
        {CodeFormatUTF16LE, FromU16(u"\u4E2DA") + Bytes(2, '\0'), CodeFormatGBK, 2, Bytes("\0", 1), 1},
        // Same format: unit by unit.
        {CodeFormatUTF8, Bytes("abcdef"), CodeFormatUTF8, 4, Bytes("abc\0", 4), 4},
        // Not even the terminator fits.
        {CodeFormatUTF8, Bytes("a"), CodeFormatUTF16LE, 1, Bytes(), 0},
        {CodeFormatUTF8, Bytes("a"), CodeFormatGBK, 0, Bytes(), 0},
        {CodeFormatUTF8, Bytes("a"), CodeFormatUTF8, 0, Bytes(), 0},
    };
    for (const Case &c : cases)
    {
        int result;
        EXPECT_EQ(c.Expected, Convert(c.Src, -1, c.From, c.To, c.Room, &result)) << c.From << " -> " << c.To;
        EXPECT_EQ(c.Result, result);
    }
}

TEST(CharCode, CountedSourceStopsAtCountOrZeroUnit)
{
    int result;
    EXPECT_EQ(Bytes("a\0b\0\0\0", 6), Convert(Bytes("abcdef"), 2, CodeFormatUTF8, CodeFormatUTF16LE, 32, &result));
    EXPECT_EQ(Bytes("a\0\0\0", 4), Convert(Bytes("a\0bc", 4), 4, CodeFormatUTF8, CodeFormatUTF16LE, 32, &result));
    EXPECT_EQ(Bytes("\x82\xA0\0", 3), Convert(FromU16(u"\u3042\u3044"), 1, CodeFormatUTF16LE, CodeFormatShiftJIS, 32, &result));
    // A zero inside an eight-byte run of ASCII still ends the text.
    Bytes zeroInRun("abcdefg\0hijklmnopq", 19);
    EXPECT_EQ(FromU16(u"abcdefg") + Bytes(2, '\0'), Convert(zeroInRun, 19, CodeFormatShiftJIS, CodeFormatUTF16LE, 64, &result));
    EXPECT_EQ(Bytes("abcdefg\0", 8), Convert(zeroInRun, 19, CodeFormatUTF8, CodeFormatShiftJIS, 64, &result));
}

TEST(CharCode, FormatsNotKnownGiveEmptyResults)
{
    char out[8] = "xxxxxxx";
    EXPECT_EQ(-1, ConvertString("abc", -1, 4242, out, sizeof out, 4242));
    EXPECT_EQ(0, ConvertString("abc", -1, CodeFormatUTF8, out, sizeof out, 4242));
    EXPECT_EQ(1, ConvertString("abc", -1, 4242, out, sizeof out, CodeFormatUTF8));
    EXPECT_EQ('\0', out[0]);
    EXPECT_EQ(0, CountChars("abc", 4242));
    EXPECT_EQ(nullptr, SkipChars("abc", 4242, 1));
}

TEST(CharCode, DefaultFormatsFollowTheSystemAndCharsetTable)
{
    ChooseDefaultCodeFormats();
    EXPECT_NE(0, Charset);
    EXPECT_EQ(CodeFormatUTF16LE, WCharCodeFormat);
    int saved = CharCodeFormat, savedCharset = Charset;
    const int table[][2] = {{936, 4}, {949, 2}, {950, 3}, {1252, 5}, {32764, 6}, {65001, 7}, {932, 1}};
    for (const auto &row : table)
    {
        SetCharCodeFormat(row[0]);
        EXPECT_EQ(row[1], Charset) << row[0];
    }
    SetCharCodeFormat(1200); // no charset of its own: the last one stays
    EXPECT_EQ(1, Charset);
    SetCharCodeFormat(saved);
    SetCharset(savedCharset);
}

// Shift-JIS to UTF-16 takes bulk text in steps of many bytes and spans of a few kilobytes: at
// every start alignment, near the ends of steps and spans, counted or ended by a terminator,
// and with the room running out, it gives what one character at a time gives.
TEST(CharCode, ShiftJISBulkConversionMatchesCharacterByCharacter)
{
    // Japanese (double-byte, some with a second byte in the lead range), ASCII runs of every
    // length, half-width kana.
    static const char *const pieces[] = {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8", "\x88\x9F\x8A\xBF\x95\x97", "A",
                                         "to the inn ", "\xB1\xB2", "0123456789abcdefghij", "\x81\x40"};
    std::string text;
    unsigned seed = 1;
    while (text.size() < 4200)
    {
        seed = seed * 1103515245u + 12345u;
        text += pieces[(seed >> 16) % 7];
    }
    // The reference: one character at a time.
    std::vector<char16_t> expected;
    for (size_t at = 0; at < text.size();)
    {
        int bytes = 0;
        std::uint32_t code = DecodeChar(text.data() + at, CodeFormatShiftJIS, &bytes, nullptr);
        expected.push_back(static_cast<char16_t>(ConvertCharCodeInit(code, CodeFormatShiftJIS, CodeFormatUTF16LE)));
        at += static_cast<size_t>(bytes);
    }
    for (size_t length : {size_t(47), size_t(48), size_t(49), size_t(64), size_t(4095), size_t(4096), size_t(4097), text.size()})
        for (size_t shift = 0; shift < 16; ++shift)
        {
            // Cut after a whole character, then moved so that the text starts at every alignment.
            size_t cut = 0, units = 0;
            while (cut < length && cut < text.size())
            {
                cut += GetCharBytes(text.data() + cut, CodeFormatShiftJIS);
                ++units;
            }
            std::string source = std::string(shift, 'x') + text.substr(0, cut) + '\0';
            // Texts that fit in a page end where readable memory ends.
            std::unique_ptr<GuardedText> guarded(source.size() <= 4096 ? new GuardedText(source) : nullptr);
            const char *start = (guarded ? static_cast<const char *>(guarded->Text) : source.data()) + shift;
            for (int counted = 0; counted < 2; ++counted)
                for (size_t room : {units + 1, units, units / 2 + 1})
                {
                    SCOPED_TRACE(testing::Message() << length << " bytes at +" << shift << ", counted " << counted
                                                    << ", room " << room);
                    std::vector<char16_t> out(room + 8, 0xCDCD);
                    int n = ConvertString(start, counted ? static_cast<int>(cut) : -1, CodeFormatShiftJIS, out.data(),
                                          room * 2, CodeFormatUTF16LE);
                    size_t kept = room - 1 < units ? room - 1 : units;
                    ASSERT_EQ(static_cast<int>(kept + 1) * 2, n);
                    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + kept, out.begin()));
                    EXPECT_EQ(0, out[kept]);
                    EXPECT_EQ(0xCDCD, out[room]);
                }
        }
}
