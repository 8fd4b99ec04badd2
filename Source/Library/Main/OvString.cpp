// String functions for text of every character code format (copy, compare, search, case,
// number to text). Called by the log, the Windows API wrappers, the file and archive layers.
// The formatter lives in OvStringFormat.cpp, the scanner in OvStringScan.cpp.
#include "OvString.h"
#include "OvChar.h"
#include "OvStringUnits.h"
#include <cstring>

// ---------------------------------------------------------------------------------------------
// String functions

int TextLength(int format, const void *string)
{
    // A negative unit size means the format can't be handled; the functions below turn it away
    // before touching the text. Here it gives 0, just like a null or empty string.
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !string)
        return 0;
    // Counts code units, not characters: a double-byte character in a format of 1-byte units adds
    // 2.
    return static_cast<int>(Text_Units(static_cast<const unsigned char *>(string), unitBytes));
}

// The caller guarantees room in dest for the whole text and its terminator; nothing is checked
// here. 0 comes back whether or not anything was copied.
int TextCopy(int format, void *dest, const void *src)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !dest || !src)
        return 0;
    std::size_t units = Text_Units(static_cast<const unsigned char *>(src), unitBytes);
    // The + 1 carries the terminator along. memmove keeps the copy right when the two ranges
    // overlap.
    std::memmove(dest, src, (units + 1) * unitBytes);
    return 0;
}

// Cuts src to what fits and always terminates once the buffer holds at least one unit. A null src
// leaves an empty string.
int TextCopyS(int format, void *dest, std::size_t destBytes, const void *src)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !dest || destBytes < static_cast<std::size_t>(unitBytes))
        return 0;
    // One unit is kept for the terminator: 10 bytes of 2-byte units give 10 / 2 - 1 = 4. The size
    // check above keeps this from wrapping below zero.
    std::size_t fit = destBytes / unitBytes - 1;
    std::size_t units = src ? Text_Units(static_cast<const unsigned char *>(src), unitBytes, fit) : 0;
    if (units)
        std::memmove(dest, src, units * unitBytes);
    std::memset(static_cast<unsigned char *>(dest) + units * unitBytes, 0, unitBytes);
    return 0;
}

// Works like strncpy, with n in units: exactly n units of dest are written. "abc" with n = 5 gives
// three units and two zeros, but a src of n units or more leaves dest without a terminator.
int TextCopyN(int format, void *dest, const void *src, std::size_t n)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !dest)
        return 0;
    std::size_t units = src ? Text_Units(static_cast<const unsigned char *>(src), unitBytes, n) : 0;
    if (units)
        std::memmove(dest, src, units * unitBytes);
    std::memset(static_cast<unsigned char *>(dest) + units * unitBytes, 0, (n - units) * unitBytes);
    return 0;
}

// Lowers n to the whole units dest can hold, which also bounds the zero fill of TextCopyN. As
// there, a src that fills the count gets no terminator. The null checks are left to TextCopyN.
int TextCopyNS(int format, void *dest, std::size_t destBytes, const void *src, std::size_t n)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0)
        return 0;
    std::size_t fit = destBytes / unitBytes;
    return TextCopyN(format, dest, src, n < fit ? n : fit);
}

int TextCat(int format, void *dest, const void *src)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !dest)
        return 0;
    std::size_t used = Text_Units(static_cast<const unsigned char *>(dest), unitBytes);
    return TextCopy(format, static_cast<unsigned char *>(dest) + used * unitBytes, src);
}

int TextCatS(int format, void *dest, std::size_t destBytes, const void *src)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !dest)
        return 0;
    std::size_t capacity = destBytes / unitBytes;
    // The current text is measured within the buffer: an unterminated buffer is left alone.
    std::size_t used = Text_Units(static_cast<const unsigned char *>(dest), unitBytes, capacity);
    // Zero capacity is tested first because capacity - 1 would wrap. With 5 units, used = 4 is a
    // full buffer and used = 5 means no terminator was found; both leave dest as it is.
    if (capacity == 0 || used >= capacity - 1)
        return 0;
    // The old terminator is overwritten, so its unit counts as free: capacity 5 with 2 used passes
    // on 3 units, room for two more and a new terminator.
    return TextCopyS(format, static_cast<unsigned char *>(dest) + used * unitBytes, (capacity - used) * unitBytes, src);
}

// Orders by the value of code units, not by language or character. A null pointer or an unusable
// format returns 0, the same as equal texts.
int TextCompare(int format, const void *a, const void *b)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !a || !b)
        return 0;
    // Order depends on the units' real values, so the byte order matters here, unlike in the
    // searches below, which test only for equality.
    bool big = Text_IsBigEndian(format);
    const unsigned char *pa = static_cast<const unsigned char *>(a), *pb = static_cast<const unsigned char *>(b);
    for (;; pa += unitBytes, pb += unitBytes)
    {
        std::uint32_t ua = Text_Unit(pa, unitBytes, big), ub = Text_Unit(pb, unitBytes, big);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (ua == 0)
            return 0;
    }
}

int TextCompareAscii(int format, const void *a, const char *b)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !a || !b)
        return 0;
    bool big = Text_IsBigEndian(format);
    const unsigned char *pa = static_cast<const unsigned char *>(a);
    const unsigned char *pb = reinterpret_cast<const unsigned char *>(b);
    for (;; pa += unitBytes, ++pb)
    {
        // b moves one byte for each unit of a, and is read as unsigned so that bytes from 0x80 up
        // don't turn negative.
        std::uint32_t ua = Text_Unit(pa, unitBytes, big), ub = *pb;
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (ua == 0)
            return 0;
    }
}

static std::uint32_t Text_AsciiUpper(std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// Folds only a to z, and folds them upward: "_" (0x5F) therefore sorts after "a", which is
// compared as 0x41.
int TextCompareI(int format, const void *a, const void *b)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !a || !b)
        return 0;
    const unsigned char *pa = static_cast<const unsigned char *>(a), *pb = static_cast<const unsigned char *>(b);
    for (;;)
    {
        std::uint32_t ca, cb;
        int na = Char_Decode(pa, format, Text_NoLimit, &ca), nb = Char_Decode(pb, format, Text_NoLimit, &cb);
        if (na == 0 || nb == 0)
            return na == nb ? 0 : na == 0 ? -1 : 1;
        // Characters of different unit counts are ordered by that count alone, before their codes
        // are looked at.
        if (na != nb)
            return na < nb ? -1 : 1;
        ca = Text_AsciiUpper(ca);
        cb = Text_AsciiUpper(cb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        pa += na * unitBytes;
        pb += nb * unitBytes;
    }
}

const void *TextFindChar(int format, const void *string, std::uint32_t code)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !string)
        return nullptr;
    const unsigned char *p = static_cast<const unsigned char *>(string);
    for (;;)
    {
        std::uint32_t c;
        int units = Char_Decode(p, format, Text_NoLimit, &c);
        // Looking for code 0 finds the terminator, as strchr does. Zero reads the same in either
        // byte order, so false will do.
        if (units == 0)
            return code == 0 && Text_Unit(p, unitBytes, false) == 0 ? p : nullptr;
        if (c == code)
            return p;
        p += units * unitBytes;
    }
}

// Whether text starts at p, unit by unit.
static bool Text_StartsWith(const unsigned char *p, const unsigned char *text, int unitBytes)
{
    for (;; p += unitBytes, text += unitBytes)
    {
        std::uint32_t t = Text_Unit(text, unitBytes, false);
        if (t == 0)
            return true;
        // The end of p also stops here, since its zero differs from a nonzero t; nothing past the
        // terminator is read.
        if (Text_Unit(p, unitBytes, false) != t)
            return false;
    }
}

// Matches are tried only where a character starts, so that the trail byte of a double-byte
// character never passes for an ASCII character of the text looked for.
static const void *Text_Find(int format, const void *string, const void *text, bool last)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !string || !text)
        return nullptr;
    const unsigned char *p = static_cast<const unsigned char *>(string);
    const unsigned char *t = static_cast<const unsigned char *>(text);
    const void *found = nullptr;
    for (;;)
    {
        // Tested before the end check, so an empty text matches everywhere: the first search
        // returns the start, the last one the terminator.
        if (Text_StartsWith(p, t, unitBytes))
        {
            found = p;
            if (!last)
                return found;
        }
        if (Text_Unit(p, unitBytes, false) == 0)
            return found;
        std::uint32_t c;
        int units = Char_Decode(p, format, Text_NoLimit, &c);
        // Steps one character, not past the match, so overlapping matches count: the last "aa" in
        // "aaa" is at index 1. Where nothing decodes, one unit is skipped so the loop still
        // advances.
        p += (units ? units : 1) * unitBytes;
    }
}

const void *TextFindText(int format, const void *string, const void *text) { return Text_Find(format, string, text, false); }
const void *TextFindLastText(int format, const void *string, const void *text) { return Text_Find(format, string, text, true); }

void *TextUpper(int format, void *string)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !string)
        return string;
    bool big = Text_IsBigEndian(format);
    unsigned char *p = static_cast<unsigned char *>(string);
    for (;;)
    {
        std::uint32_t c;
        int units = Char_Decode(p, format, Text_NoLimit, &c);
        if (units == 0)
            return string;
        // Only one-unit characters change, so the trail byte of a double-byte character stays
        // intact and the length never changes.
        if (units == 1 && c >= 'a' && c <= 'z')
            Text_SetUnit(p, unitBytes, big, c - 0x20);
        p += units * unitBytes;
    }
}

// The caller provides the room: radix 2 can need 32 digits, a sign and the terminator, 34 units in
// all. A radix outside 2 to 36 becomes 10.
void *IntToText(int format, int value, void *buffer, int radix)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (unitBytes < 0 || !buffer)
        return buffer;
    if (radix < 2 || radix > 36)
        radix = 10;
    static const char digitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char text[40];
    int n = 0;
    // Negating as unsigned keeps the lowest int valid: -2147483648 becomes 2147483648, which int
    // can't hold.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // Digits come out lowest first and are reversed when written below. The body runs once even
    // for 0, giving "0". The sign goes with every radix: -255 in radix 16 is "-ff".
    do
    {
        text[n++] = digitChars[magnitude % radix];
        magnitude /= radix;
    } while (magnitude);
    if (value < 0)
        text[n++] = '-';
    bool big = Text_IsBigEndian(format);
    unsigned char *d = static_cast<unsigned char *>(buffer);
    for (int i = 0; i < n; ++i)
        Text_SetUnit(d + i * unitBytes, unitBytes, big, static_cast<unsigned char>(text[n - 1 - i]));
    Text_SetUnit(d + n * unitBytes, unitBytes, big, 0);
    return buffer;
}

OvWChar *IntToWText(int value, OvWChar *buffer, int radix)
{
    // Must come before WCharCodeFormat is read on the next line.
    EnsureCharCodeFormats();
    return static_cast<OvWChar *>(IntToText(WCharCodeFormat, value, buffer, radix));
}
