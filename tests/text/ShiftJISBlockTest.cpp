// Shift-JIS into UTF-16 through the sixteen-byte steps of ConvertString: every byte above ASCII,
// after an ASCII run of every length that puts it at each place of a step and across the step
// boundaries, must convert as the same text converted one character at a time (which never
// reaches the steps). A lead byte the steps misclassify shows as a wrong character there.
#include <gtest/gtest.h>
#include <string>
#include "OvChar.h"

namespace {

typedef std::string Bytes;

// UTF-16 units of one call, without the terminator. counted: the byte count is given.
Bytes ToUtf16(const Bytes &text, bool counted)
{
    std::string out(text.size() * 2 + 2, '\xCD');
    int n = ConvertString(text.data(), counted ? int(text.size()) : -1, CodeFormatShiftJIS, &out[0], out.size(), CodeFormatUTF16LE);
    EXPECT_GE(n, 2);
    out.resize(n >= 2 ? size_t(n - 2) : 0);
    return out;
}

// The same text, each character converted on its own.
Bytes ToUtf16ByCharacter(const Bytes &text)
{
    Bytes out;
    for (size_t i = 0; i < text.size();)
    {
        const size_t bytes = GetCharBytes(text.data() + i, CodeFormatShiftJIS) == 2 && i + 1 < text.size() ? 2 : 1;
        out += ToUtf16(text.substr(i, bytes), true);
        i += bytes;
    }
    return out;
}

TEST(ShiftJISBlocks, EveryHighByteAfterAsciiRunsOfEveryLengthConvertsAsCharacterByCharacter)
{
    // After the byte: a second byte valid for every lead byte, then four double-byte characters
    // (the steps' run of pairs right after ASCII) and ASCII again, so that more than the 48
    // bytes the steps need follow any place the byte can take.
    const Bytes pairs = "\x82\xA0\x8A\xBF\x82\xA2\x88\x9F";
    int compared = 0, wrong = 0;
    for (int high = 0x80; high <= 0xFF; ++high)
        for (int ascii = 0; ascii <= 50; ++ascii)
            for (int pairAfter : {0, 1})
            {
                Bytes text(size_t(ascii), 'a');
                for (int i = 0; i < ascii; ++i) text[size_t(i)] = char('a' + i % 26);
                text += char(high);
                text += '\x40';
                if (pairAfter) text += pairs;
                text += "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
                const Bytes expected = ToUtf16ByCharacter(text);
                for (bool counted : {false, true})
                {
                    const Bytes got = ToUtf16(text, counted);
                    if (got != expected && ++wrong <= 20)
                        ADD_FAILURE() << "byte 0x" << std::hex << high << std::dec << " after " << ascii << " ASCII bytes"
                                      << (pairAfter ? ", pairs after" : "") << (counted ? ", counted" : ", terminated");
                    ++compared;
                }
            }
    EXPECT_EQ(0, wrong) << "texts converted wrongly (the first 20 listed)";
    EXPECT_EQ(128 * 51 * 2 * 2, compared);
}

} // namespace
