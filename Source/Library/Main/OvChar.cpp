// Character code formats: reading, writing and translating characters, and converting whole
// strings between formats. Called by the formatter and string functions, the log, the Windows
// API wrappers, the file and archive layers, and library start-up (formats and tables).
#include "OvChar.h"
#include "OvCharPlatform.h"
#include "OvStringUnits.h"
#include <atomic>
#include <cstring>
#include <thread>

// The bulk conversion looks at sixteen bytes at once, and for terminators at 32, where SSE2 is
// sure to be there (every x86-64); elsewhere plain words stand in.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define CHAR_SSE2 1
#define CHAR_SCAN_BYTES 32
#else
#define CHAR_SSE2 0
#define CHAR_SCAN_BYTES 8
#endif

int Charset = 0;
int CharCodeFormat = 0;
int WCharCodeFormat = 0;

// The code pages whose characters are translated through tables.
static const int Char_TableFormats[] = {CodeFormatShiftJIS, CodeFormatGBK, CodeFormatUHC, CodeFormatBig5,
                                        CodeFormatWindows1252, CodeFormatLatin9};
enum { CHAR_TABLE_COUNT = sizeof(Char_TableFormats) / sizeof(Char_TableFormats[0]) };

struct Char_TableSet
{
    std::uint16_t ToUnicode[65536];   // code (byte, or lead * 256 + trail) -> UTF-16 unit; 0 = none
    std::uint16_t FromUnicode[65536]; // BMP code point -> code; 0 = none
};

enum { CHAR_TABLE_NONE = 0, CHAR_TABLE_BUILDING = 1, CHAR_TABLE_BUILT = 2 };

// The tables live for the whole process in static storage (zero pages until a code page is
// first used), so they never show up in the allocation report.
static struct
{
    int Started;
    std::atomic<int> TableState[CHAR_TABLE_COUNT];
    Char_TableSet Tables[CHAR_TABLE_COUNT];
} Char;

// Charset id of each narrow format that has one.
static const struct { int Format, Charset; } Char_FormatCharsets[] = {
    {CodeFormatShiftJIS, 1}, {CodeFormatUHC, 2}, {CodeFormatBig5, 3}, {CodeFormatGBK, 4},
    {CodeFormatWindows1252, 5}, {CodeFormatLatin9, 6}, {CodeFormatUTF8, 7},
};

// The eight places where ISO-8859-15 differs from the Windows-1252 table it is built from.
static const struct { std::uint8_t Code; std::uint16_t Unicode; } Char_Latin9Changes[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

// ---------------------------------------------------------------------------------------------
// Format traits

static constexpr int Char_UnitBytes(int format)
{
    return (format == CodeFormatUTF16LE || format == CodeFormatUTF16BE)   ? 2
           : (format == CodeFormatUTF32LE || format == CodeFormatUTF32BE) ? 4
                                                                          : 1;
}
static constexpr bool Char_IsBigEndian(int format) { return format == CodeFormatUTF16BE || format == CodeFormatUTF32BE; }
static constexpr bool Char_IsDoubleByte(int format)
{
    return format == CodeFormatGBK || format == CodeFormatUHC || format == CodeFormatBig5;
}
static constexpr bool Char_IsSingleByte(int format)
{
    return format == CodeFormatWindows1252 || format == CodeFormatLatin9 || format == CodeFormatLatin1;
}
static constexpr bool Char_IsUnicode(int format)
{
    return format == CodeFormatUTF16LE || format == CodeFormatUTF16BE || format == CodeFormatUTF32LE ||
           format == CodeFormatUTF32BE || format == CodeFormatUTF8;
}
static bool Char_IsFormat(int format)
{
    return format == CodeFormatShiftJIS || Char_IsDoubleByte(format) || Char_IsSingleByte(format) ||
           Char_IsUnicode(format);
}
static int Char_TableIndex(int format)
{
    for (int i = 0; i < CHAR_TABLE_COUNT; ++i)
        if (Char_TableFormats[i] == format)
            return i;
    return -1;
}

// Shift-JIS lead bytes are 0x81-0x9F and 0xE0-0xFC: one add and compare instead of two ranges.
static OV_FORCEINLINE bool Char_IsShiftJISLead(unsigned b) { return static_cast<std::uint8_t>((b ^ 0x20) + 0x5F) < 60; }

static OV_FORCEINLINE std::uint32_t Char_Load16(const unsigned char *p, bool big)
{
    return big ? (static_cast<std::uint32_t>(p[0]) << 8 | p[1]) : (p[0] | static_cast<std::uint32_t>(p[1]) << 8);
}
static OV_FORCEINLINE std::uint32_t Char_Load32(const unsigned char *p, bool big)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return big ? ((v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24)) : v;
}

// ---------------------------------------------------------------------------------------------
// Reading one character

// Units of the character at p and its code; 0 where the text ends: a terminator, the end of
// the count (left units), a character cut by either, or a first unit that cannot start a
// character. Continuation bytes of UTF-8 are not validated beyond not being the terminator,
// and the second unit of a surrogate pair beyond not being the terminator.
template <int F>
static OV_FORCEINLINE int Char_Read(const unsigned char *p, std::size_t left, std::uint32_t *code)
{
    if (OV_UNLIKELY(left == 0))
        return 0;
    if constexpr (F == CodeFormatShiftJIS || Char_IsDoubleByte(F))
    {
        unsigned b = p[0];
        if (b == 0)
            return 0;
        bool lead = F == CodeFormatShiftJIS ? Char_IsShiftJISLead(b) : (b & 0x80) != 0;
        if (!lead)
        {
            *code = b;
            return 1;
        }
        if (left < 2 || p[1] == 0)
            return 0;
        *code = b << 8 | p[1];
        return 2;
    }
    else if constexpr (Char_IsSingleByte(F))
    {
        *code = p[0];
        return p[0] != 0;
    }
    else if constexpr (Char_UnitBytes(F) == 2)
    {
        std::uint32_t u = Char_Load16(p, Char_IsBigEndian(F));
        if (u == 0)
            return 0;
        if ((u & 0xFC00) != 0xD800)
        {
            *code = u;
            return 1;
        }
        if (left < 2)
            return 0;
        std::uint32_t low = Char_Load16(p + 2, Char_IsBigEndian(F));
        if (low == 0)
            return 0;
        *code = (((u & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
        return 2;
    }
    else if constexpr (Char_UnitBytes(F) == 4)
    {
        *code = Char_Load32(p, Char_IsBigEndian(F));
        return *code != 0;
    }
    else // UTF-8
    {
        unsigned b = p[0];
        if (b < 0x80)
        {
            *code = b;
            return b != 0;
        }
        int n = b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6 : 0;
        if (n == 0 || left < static_cast<std::size_t>(n))
            return 0;
        std::uint32_t c = b & (0x7Fu >> n);
        for (int i = 1; i < n; ++i)
        {
            unsigned t = p[i];
            if (t == 0)
                return 0;
            c = c << 6 | (t & 0x3F);
        }
        *code = c;
        return n;
    }
}

int Char_Decode(const void *ptr, int format, std::size_t leftUnits, std::uint32_t *code)
{
    const unsigned char *p = static_cast<const unsigned char *>(ptr);
    std::uint32_t c = 0;
    int units;
    switch (format)
    {
    case CodeFormatShiftJIS: units = Char_Read<CodeFormatShiftJIS>(p, leftUnits, &c); break;
    case CodeFormatGBK:
    case CodeFormatUHC:
    case CodeFormatBig5: units = Char_Read<CodeFormatGBK>(p, leftUnits, &c); break;
    case CodeFormatWindows1252:
    case CodeFormatLatin9:
    case CodeFormatLatin1: units = Char_Read<CodeFormatLatin1>(p, leftUnits, &c); break;
    case CodeFormatUTF16LE: units = Char_Read<CodeFormatUTF16LE>(p, leftUnits, &c); break;
    case CodeFormatUTF16BE: units = Char_Read<CodeFormatUTF16BE>(p, leftUnits, &c); break;
    case CodeFormatUTF32LE: units = Char_Read<CodeFormatUTF32LE>(p, leftUnits, &c); break;
    case CodeFormatUTF32BE: units = Char_Read<CodeFormatUTF32BE>(p, leftUnits, &c); break;
    case CodeFormatUTF8: units = Char_Read<CodeFormatUTF8>(p, leftUnits, &c); break;
    default: units = 0; break;
    }
    *code = units ? c : 0;
    return units;
}

// ---------------------------------------------------------------------------------------------
// Writing one character (the code is already known to be writable in the format)

template <int F>
static OV_FORCEINLINE int Char_EncodedBytes(std::uint32_t c)
{
    if constexpr (F == CodeFormatShiftJIS || Char_IsDoubleByte(F))
        return c < 256 ? 1 : 2;
    else if constexpr (Char_IsSingleByte(F))
        return 1;
    else if constexpr (Char_UnitBytes(F) == 2)
        return c < 0x10000 ? 2 : 4;
    else if constexpr (Char_UnitBytes(F) == 4)
        return 4;
    else
        return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
}

template <int F>
static OV_FORCEINLINE void Char_Put(std::uint32_t c, unsigned char *d)
{
    if constexpr (F == CodeFormatShiftJIS || Char_IsDoubleByte(F))
    {
        if (c < 256)
            d[0] = static_cast<unsigned char>(c);
        else
        {
            d[0] = static_cast<unsigned char>(c >> 8);
            d[1] = static_cast<unsigned char>(c);
        }
    }
    else if constexpr (Char_IsSingleByte(F))
        d[0] = static_cast<unsigned char>(c);
    else if constexpr (Char_UnitBytes(F) == 2)
    {
        const int hi = Char_IsBigEndian(F) ? 0 : 1, lo = 1 - hi;
        if (c < 0x10000)
        {
            d[hi] = static_cast<unsigned char>(c >> 8);
            d[lo] = static_cast<unsigned char>(c);
        }
        else
        {
            std::uint32_t high = 0xD800 | (((c >> 10) - 64) & 0x3FF), low = 0xDC00 | (c & 0x3FF);
            d[hi] = static_cast<unsigned char>(high >> 8);
            d[lo] = static_cast<unsigned char>(high);
            d[2 + hi] = static_cast<unsigned char>(low >> 8);
            d[2 + lo] = static_cast<unsigned char>(low);
        }
    }
    else if constexpr (Char_UnitBytes(F) == 4)
    {
        if (Char_IsBigEndian(F))
            c = (c >> 24) | ((c >> 8) & 0xFF00) | ((c << 8) & 0xFF0000) | (c << 24);
        std::memcpy(d, &c, 4);
    }
    else
    {
        int n = Char_EncodedBytes<F>(c);
        if (n == 1)
        {
            d[0] = static_cast<unsigned char>(c);
            return;
        }
        static const unsigned char leads[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        for (int i = n - 1; i > 0; --i)
        {
            d[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        d[0] = static_cast<unsigned char>(leads[n] | c);
    }
}

// ---------------------------------------------------------------------------------------------
// Translation tables

static void Char_Tables_Fill(int format, Char_TableSet *t)
{
    // Latin-9 is Windows-1252 with eight places changed.
    int codePage = format == CodeFormatLatin9 ? CodeFormatWindows1252 : format;
    std::uint32_t last = format == CodeFormatWindows1252 || format == CodeFormatLatin9 ? 255 : 65535;
    for (std::uint32_t c = 0; c <= last; ++c)
    {
        if (c >= 256 && format == CodeFormatShiftJIS && !Char_IsShiftJISLead(c >> 8))
        {
            c |= 0xFF; // skip the rest of this lead byte's range
            continue;
        }
        char bytes[3];
        if (c < 256)
        {
            bytes[0] = static_cast<char>(c);
            bytes[1] = 0;
        }
        else
        {
            bytes[0] = static_cast<char>(c >> 8);
            bytes[1] = static_cast<char>(c);
            bytes[2] = 0;
        }
        OvWChar units[8];
        if (Char_System_DecodeCodePage(codePage, bytes, units, 8) <= 0)
            continue;
        std::uint16_t u = static_cast<std::uint16_t>(units[0]);
        t->ToUnicode[c] = u;
        t->FromUnicode[u] = static_cast<std::uint16_t>(c); // increasing order: the highest code wins
    }
    if (format == CodeFormatLatin9)
        for (const auto &change : Char_Latin9Changes)
        {
            t->ToUnicode[change.Code] = change.Unicode;
            t->FromUnicode[change.Unicode] = change.Code;
        }
}

// The format's tables, built on first use; null for a format without tables. Two threads
// that meet here build once: the loser waits for the winner instead of reading half a table.
static const Char_TableSet *Char_Tables_Ensure(int format)
{
    int index = Char_TableIndex(format);
    if (index < 0)
        return nullptr;
    Char.Started = 1;
    std::atomic<int> &state = Char.TableState[index];
    if (OV_LIKELY(state.load(std::memory_order_acquire) == CHAR_TABLE_BUILT))
        return &Char.Tables[index];
    int expected = CHAR_TABLE_NONE;
    if (state.compare_exchange_strong(expected, CHAR_TABLE_BUILDING, std::memory_order_acq_rel))
    {
        Char_Tables_Fill(format, &Char.Tables[index]);
        state.store(CHAR_TABLE_BUILT, std::memory_order_release);
    }
    else
        while (state.load(std::memory_order_acquire) != CHAR_TABLE_BUILT)
            std::this_thread::yield();
    return &Char.Tables[index];
}

// The tables as they are, built or not (unbuilt tables are all zero: nothing maps).
static const Char_TableSet *Char_Tables_Peek(int format)
{
    int index = Char_TableIndex(format);
    return index < 0 ? nullptr : &Char.Tables[index];
}

// ---------------------------------------------------------------------------------------------
// Formats and settings

int InitializeCharCodeTables()
{
    Char.Started = 1;
    return 0;
}

int SetCharset(int charset)
{
    Charset = charset;
    return 0;
}

int SetCharCodeFormat(int format)
{
    CharCodeFormat = format;
    int charset = 0;
    for (const auto &entry : Char_FormatCharsets)
        if (entry.Format == format)
            charset = entry.Charset;
    if (charset)
        Charset = charset;
    else if (Charset == 0)
        Charset = 1;
    if (WCharCodeFormat == 0)
        WCharCodeFormat = CodeFormatUTF16LE;
    return 0;
}

int SetWCharCodeFormat(int format)
{
    WCharCodeFormat = format;
    return 0;
}

int ChooseDefaultCodeFormats()
{
    if (Charset != 0)
    {
        if (WCharCodeFormat == 0)
            WCharCodeFormat = CodeFormatUTF16LE;
        return 0;
    }
    static const int oemFormats[] = {CodeFormatGBK, CodeFormatUHC, CodeFormatBig5, CodeFormatWindows1252,
                                     CodeFormatLatin9};
    WCharCodeFormat = CodeFormatUTF16LE;
    int oem = Char_System_OEMCodePage();
    int format = CodeFormatShiftJIS;
    for (int candidate : oemFormats)
        if (candidate == oem)
            format = candidate;
    return SetCharCodeFormat(format);
}

int CodeFormatUnitSize(int format) { return Char_IsFormat(format) ? Char_UnitBytes(format) : -1; }

int GetCharBytes(const void *ptr, int format)
{
    const unsigned char *p = static_cast<const unsigned char *>(ptr);
    if (!p || !Char_IsFormat(format))
        return -1;
    switch (format)
    {
    case CodeFormatShiftJIS: return Char_IsShiftJISLead(p[0]) ? 2 : 1;
    case CodeFormatGBK:
    case CodeFormatUHC:
    case CodeFormatBig5: return (p[0] & 0x80) ? 2 : 1;
    case CodeFormatUTF16LE:
    case CodeFormatUTF16BE: return (Char_Load16(p, Char_IsBigEndian(format)) & 0xFC00) == 0xD800 ? 4 : 2;
    case CodeFormatUTF32LE:
    case CodeFormatUTF32BE: return 4;
    case CodeFormatUTF8:
    {
        unsigned b = p[0];
        return b < 0x80 ? 1 : b < 0xC0 ? -1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6 : -1;
    }
    default: return 1;
    }
}

std::uint32_t DecodeChar(const void *ptr, int format, int *byteCount, int *unitCounter)
{
    std::uint32_t code = 0;
    int units = ptr ? Char_Decode(ptr, format, static_cast<std::size_t>(-1), &code) : 0;
    int unitBytes = Char_UnitBytes(format);
    int bytes = units * unitBytes;
    if (units == 0 && ptr && Char_IsFormat(format))
    {
        // A terminator counts as one unit; an invalid or cut character as nothing.
        const unsigned char *p = static_cast<const unsigned char *>(ptr);
        bool zero = true;
        for (int i = 0; i < unitBytes; ++i)
            zero = zero && p[i] == 0;
        if (zero)
        {
            bytes = unitBytes;
            units = 1;
        }
    }
    if (byteCount)
        *byteCount = bytes;
    if (unitCounter)
        *unitCounter += units;
    return code;
}

// Writes code in the format after checking that the format can hold it; returns the bytes.
template <int F>
static int Char_EncodeChecked(std::uint32_t code, unsigned char *d, std::size_t room)
{
    if constexpr (F == CodeFormatShiftJIS || Char_IsDoubleByte(F))
    {
        if (code > 0xFFFF)
            return 0;
    }
    else if constexpr (Char_UnitBytes(F) == 2)
    {
        if (code > 0x10FFFF)
            return 0;
    }
    else if constexpr (F == CodeFormatUTF8)
    {
        if (code > 0x7FFFFFFF)
            return 0;
    }
    int n = Char_EncodedBytes<F>(code);
    if (d)
    {
        if (static_cast<std::size_t>(n) > room)
            return 0;
        Char_Put<F>(code, d);
    }
    return n;
}

int EncodeChar(std::uint32_t code, int format, void *buffer, std::size_t bufferBytes)
{
    unsigned char *d = static_cast<unsigned char *>(buffer);
    switch (format)
    {
    case CodeFormatShiftJIS:
    case CodeFormatGBK:
    case CodeFormatUHC:
    case CodeFormatBig5: return Char_EncodeChecked<CodeFormatShiftJIS>(code, d, bufferBytes);
    case CodeFormatWindows1252:
    case CodeFormatLatin9:
    case CodeFormatLatin1: return Char_EncodeChecked<CodeFormatLatin1>(code, d, bufferBytes);
    case CodeFormatUTF16LE: return Char_EncodeChecked<CodeFormatUTF16LE>(code, d, bufferBytes);
    case CodeFormatUTF16BE: return Char_EncodeChecked<CodeFormatUTF16BE>(code, d, bufferBytes);
    case CodeFormatUTF32LE: return Char_EncodeChecked<CodeFormatUTF32LE>(code, d, bufferBytes);
    case CodeFormatUTF32BE: return Char_EncodeChecked<CodeFormatUTF32BE>(code, d, bufferBytes);
    case CodeFormatUTF8: return Char_EncodeChecked<CodeFormatUTF8>(code, d, bufferBytes);
    default: return 0;
    }
}

int EncodeCharUnbounded(std::uint32_t code, int format, void *buffer)
{
    return EncodeChar(code, format, buffer, static_cast<std::size_t>(-1));
}

std::uint32_t ConvertCharCode(std::uint32_t code, int fromFormat, int toFormat)
{
    if (fromFormat == toFormat)
        return code;
    const Char_TableSet *to = Char_Tables_Peek(toFormat);
    if (const Char_TableSet *from = Char_Tables_Peek(fromFormat))
    {
        // Latin-1 takes the code itself, not its Unicode reading.
        if (toFormat == CodeFormatLatin1)
            return code <= 255 ? code : 0;
        std::uint32_t u = code <= 0xFFFF ? from->ToUnicode[code] : 0;
        if (Char_IsUnicode(toFormat))
            return u;
        return to ? to->FromUnicode[u] : 0;
    }
    if (fromFormat == CodeFormatLatin1)
        return code;
    if (Char_IsUnicode(fromFormat))
    {
        if (to)
            return code <= 0xFFFF ? to->FromUnicode[code] : 0;
        if (Char_IsUnicode(toFormat))
            return code;
        if (toFormat == CodeFormatLatin1)
            return code < 256 ? code : 0;
    }
    return 0;
}

std::uint32_t ConvertCharCodeInit(std::uint32_t code, int fromFormat, int toFormat)
{
    Char_Tables_Ensure(fromFormat);
    Char_Tables_Ensure(toFormat);
    return ConvertCharCode(code, fromFormat, toFormat);
}

const void *SkipChars(const void *string, int format, int n)
{
    const unsigned char *p = static_cast<const unsigned char *>(string);
    if (!p || !Char_IsFormat(format))
        return nullptr;
    int unitBytes = Char_UnitBytes(format);
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t code;
        int units = Char_Decode(p, format, static_cast<std::size_t>(-1), &code);
        if (units == 0)
            return nullptr;
        p += units * unitBytes;
    }
    return p;
}

int CountChars(const void *string, int format)
{
    const unsigned char *p = static_cast<const unsigned char *>(string);
    if (!p || !Char_IsFormat(format))
        return 0;
    int unitBytes = Char_UnitBytes(format), count = 0;
    std::uint32_t code;
    while (int units = Char_Decode(p, format, static_cast<std::size_t>(-1), &code))
    {
        p += units * unitBytes;
        ++count;
    }
    return count;
}

int DecodeString(const void *string, int format, std::uint32_t *codes)
{
    const unsigned char *p = static_cast<const unsigned char *>(string);
    int unitBytes = Char_IsFormat(format) ? Char_UnitBytes(format) : 1, count = 0;
    std::uint32_t code;
    while (int units = p ? Char_Decode(p, format, static_cast<std::size_t>(-1), &code) : 0)
    {
        if (codes)
            codes[count] = code;
        p += units * unitBytes;
        ++count;
    }
    if (codes)
        codes[count] = 0;
    return (count + 1) * 4;
}

// ---------------------------------------------------------------------------------------------
// Whole strings: direct converters between the common formats

// Translates a code read in S into what D stores; false drops the character.
template <int S, int D>
static OV_FORCEINLINE bool Char_Map(std::uint32_t &c, const Char_TableSet *from, const Char_TableSet *to)
{
    if constexpr (S == CodeFormatShiftJIS)
    {
        c = from->ToUnicode[c]; // an unmapped code is kept as U+0000 towards Unicode
        if constexpr (D == CodeFormatLatin1)
            return c != 0 && c < 256;
        return true;
    }
    else if constexpr (D == CodeFormatShiftJIS)
    {
        if (c > 0xFFFF)
            return false;
        c = to->FromUnicode[c];
        return c != 0;
    }
    else if constexpr (D == CodeFormatLatin1)
        return c < 256;
    else if constexpr (Char_UnitBytes(D) == 2)
        return c <= 0x10FFFF;
    else if constexpr (D == CodeFormatUTF8)
        return c <= 0x7FFFFFFF;
    else
        return true;
}

// Stores eight ASCII bytes (held in v, first byte lowest) as eight characters of D.
template <int D>
static OV_FORCEINLINE void Char_PutAscii8(std::uint64_t v, unsigned char *d)
{
    if constexpr (Char_UnitBytes(D) == 1)
        std::memcpy(d, &v, 8);
    else if constexpr (Char_UnitBytes(D) == 2)
    {
        // Spread four bytes into four 16-bit lanes, twice.
        for (int half = 0; half < 2; ++half)
        {
            std::uint64_t x = (v >> (32 * half)) & 0xFFFFFFFF;
            x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
            x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
            if (Char_IsBigEndian(D))
                x <<= 8;
            std::memcpy(d + 8 * half, &x, 8);
        }
    }
    else
        for (int i = 0; i < 8; ++i)
            Char_Put<D>(static_cast<std::uint32_t>(v >> (8 * i)) & 0xFF, d + 4 * i);
}

static OV_FORCEINLINE bool Char_IsAscii8(std::uint64_t v)
{
    // No byte with bit 7, then no zero byte (adding 0x7F sets bit 7 of every non-zero byte
    // without a carry, as no byte exceeds 0x7F).
    return (v & 0x8080808080808080ull) == 0 &&
           ((v + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) == 0x8080808080808080ull;
}

// The two conversions that bulk text takes (Shift-JIS and UTF-8 files into the library's
// UTF-16), as tight loops that run while the destination has room for the largest output of
// one step, so that no character needs its own room check. They stop at the terminator or
// the end of the count (setting *ended), or when the room runs short (the caller's
// per-character loop takes the rest). Eight ASCII bytes are read at once only within a count
// the caller gave, never past a terminator. Both return the bytes written.
static OV_FORCEINLINE void Char_StoreUnit(unsigned char *d, std::uint32_t u)
{
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_M_X64) || defined(_M_ARM64)
    // One 16-bit store: the compilers keep the two byte stores apart otherwise.
    std::uint16_t unit = static_cast<std::uint16_t>(u);
    std::memcpy(d, &unit, 2);
#else
    d[0] = static_cast<unsigned char>(u);
    d[1] = static_cast<unsigned char>(u >> 8);
#endif
}

// A run of ASCII into UTF-16; false when the text ends in it.
static OV_FORCEINLINE bool Char_AsciiToUTF16(const unsigned char *&s, std::size_t &left, unsigned char *&d,
                                             const unsigned char *dEnd, bool counted)
{
    if (counted)
        while (left >= 8 && dEnd - d >= 16)
        {
            std::uint64_t v;
            std::memcpy(&v, s, 8);
            if (!Char_IsAscii8(v))
                break;
            Char_PutAscii8<CodeFormatUTF16LE>(v, d);
            s += 8;
            d += 16;
            left -= 8;
        }
    for (;;)
    {
        if (left == 0 || s[0] == 0)
            return false;
        if (s[0] >= 0x80 || dEnd - d < 2)
            return true;
        Char_StoreUnit(d, s[0]);
        d += 2;
        ++s;
        --left;
    }
}

// Bytes before the first zero among the next max at s. Counted text is read only within its
// count; text that only a terminator ends, in aligned words (OvStringUnits.h).
TEXT_NO_SANITIZE_ADDRESS static std::size_t Char_ZeroFreeBytes(const unsigned char *s, std::size_t max, bool counted)
{
    std::size_t n = 0;
    if (counted)
        for (; n + 8 <= max; n += 8)
        {
            std::uint64_t v;
            std::memcpy(&v, s + n, 8);
            if (Text_HasZeroByte(v))
                break;
        }
    else
    {
        for (; n < max && (reinterpret_cast<std::uintptr_t>(s + n) & (CHAR_SCAN_BYTES - 1)) != 0; ++n)
            if (s[n] == 0)
                return n;
#if CHAR_SSE2
        const __m128i zero = _mm_setzero_si128();
        for (; n + 32 <= max; n += 32)
        {
            const __m128i *p = reinterpret_cast<const __m128i *>(s + n);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(_mm_load_si128(p), zero),
                                               _mm_cmpeq_epi8(_mm_load_si128(p + 1), zero))) != 0)
                break;
        }
#else
        for (; n + 8 <= max; n += 8)
            if (Text_HasZeroByte(*reinterpret_cast<const Text_AliasedWord *>(s + n)))
                break;
#endif
    }
    while (n < max && s[n] != 0)
        ++n;
    return n;
}

// Bit i of *high: byte i of the sixteen at s has bit 7 set; of *lead: it is a Shift-JIS lead byte.
static OV_FORCEINLINE void Char_Classify16(const unsigned char *s, unsigned *high, unsigned *lead)
{
#if CHAR_SSE2
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    *high = static_cast<unsigned>(_mm_movemask_epi8(v));
    // Char_IsShiftJISLead's (b ^ 0x20) + 0x5F < 60, with the bias that turns the unsigned
    // comparison into SSE2's signed one folded into the addition.
    __m128i biased = _mm_add_epi8(_mm_xor_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0xDF)));
    *lead = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(biased, _mm_set1_epi8(60 - 128))));
#else
    *high = *lead = 0;
    for (int i = 0; i < 16; ++i)
    {
        *high |= static_cast<unsigned>(s[i] >> 7) << i;
        *lead |= static_cast<unsigned>(Char_IsShiftJISLead(s[i])) << i;
    }
#endif
}

// Sixteen ASCII bytes into sixteen UTF-16 units.
static OV_FORCEINLINE void Char_WidenAscii16(const unsigned char *s, unsigned char *d)
{
#if CHAR_SSE2
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), _mm_unpackhi_epi8(v, zero));
#else
    for (int half = 0; half < 2; ++half)
    {
        std::uint64_t v;
        std::memcpy(&v, s + 8 * half, 8);
        Char_PutAscii8<CodeFormatUTF16LE>(v, d + 16 * half);
    }
#endif
}

static OV_FORCEINLINE void Char_Pairs4ToUTF16(const unsigned char *s, unsigned char *d, const std::uint16_t *toUnicode)
{
    for (int i = 0; i < 4; ++i)
        Char_StoreUnit(d + 2 * i, toUnicode[s[2 * i] << 8 | s[2 * i + 1]]);
}

// Shift-JIS into UTF-16 a span at a time: within a span known to hold no terminator, no byte
// needs a zero check, and as no byte gives more than one unit, one room check covers the span.
template <bool Counted>
static std::size_t Char_ShiftJISToUTF16(const unsigned char *&s, std::size_t &left, unsigned char *d, std::size_t room,
                                        const std::uint16_t *toUnicode, bool *ended)
{
    const std::size_t spanMax = 4096;
    unsigned char *start = d;
    const unsigned char *dEnd = d + (room & ~static_cast<std::size_t>(1)); // whole units only
    for (;;)
    {
        std::size_t want = Counted && left < spanMax ? left : spanMax;
        std::size_t span = Char_ZeroFreeBytes(s, want, Counted);
        // The text ends at the span's end: a terminator, or the end of the count.
        bool textEnds = span < want || (Counted && want == left);
        std::size_t fit = static_cast<std::size_t>(dEnd - d) / 2;
        bool roomShort = span > fit;
        if (roomShort)
            span = fit;
        const unsigned char *from = s, *end = s + span;
        // Steps of up to sixteen bytes. Branches follow runs, not characters, so that mixed
        // Japanese and ASCII text costs few mispredictions. The span was cut to the room at one
        // unit per byte, so sixteen units always fit; and with 48 bytes still to convert, the
        // units that a partly kept widening writes past the ASCII are all written over again.
        while (end - s >= 48)
        {
            unsigned high, lead;
            Char_Classify16(s, &high, &lead);
            if ((high & 1) == 0)
            {
                // Leading ASCII: all sixteen widened, as many kept as come before a high byte.
                Char_WidenAscii16(s, d);
                unsigned ascii = high ? static_cast<unsigned>(Ov_LowBit32(high)) : 16;
                s += ascii;
                d += 2 * ascii;
                // Japanese right after the ASCII goes on from the same look at the bytes.
                if (ascii <= 8 && ((lead >> ascii) & 0x55) == 0x55)
                {
                    Char_Pairs4ToUTF16(s, d, toUnicode);
                    s += 8;
                    d += 8;
                }
                continue;
            }
            unsigned b = s[0];
            if ((lead & 1) == 0)
            {
                Char_StoreUnit(d, toUnicode[b]);
                ++s;
                d += 2;
                continue;
            }
            // Double-byte characters in a row, the common case of Japanese text: eight or four
            // when every even byte is a lead byte (each one's second byte is the odd one after).
            if ((lead & 0x55) == 0x55)
            {
                Char_Pairs4ToUTF16(s, d, toUnicode);
                if ((lead & 0x5500) == 0x5500)
                {
                    Char_Pairs4ToUTF16(s + 8, d + 8, toUnicode);
                    s += 8;
                    d += 8;
                }
                s += 8;
                d += 8;
                continue;
            }
            // One to three, before a byte that is not a lead byte: all four converted, as
            // many kept as there are.
            unsigned pairs = static_cast<unsigned>(Ov_LowBit32((~lead & 0x55) | 0x100)) >> 1;
            Char_Pairs4ToUTF16(s, d, toUnicode);
            s += 2 * pairs;
            d += 2 * pairs;
        }
        while (s < end)
        {
            unsigned b = s[0];
            if (b < 0x80)
            {
                Char_StoreUnit(d, b);
                ++s;
            }
            else if (Char_IsShiftJISLead(b))
            {
                if (end - s < 2)
                    break; // its second byte lies past the span
                Char_StoreUnit(d, toUnicode[b << 8 | s[1]]);
                s += 2;
            }
            else
            {
                Char_StoreUnit(d, toUnicode[b]);
                ++s;
            }
            d += 2;
        }
        left -= static_cast<std::size_t>(s - from);
        if (roomShort)
        {
            *ended = false; // the caller's per-character loop takes the rest
            break;
        }
        if (textEnds)
        {
            *ended = true; // a lead byte left over here is cut by the end
            break;
        }
    }
    return static_cast<std::size_t>(d - start);
}

static std::size_t Char_UTF8ToUTF16(const unsigned char *&s, std::size_t &left, unsigned char *d, std::size_t room,
                                    bool counted, bool *ended)
{
    unsigned char *start = d;
    const unsigned char *dEnd = d + (room & ~static_cast<std::size_t>(1)); // whole units only
    *ended = true;
    while (dEnd - d >= 4)
    {
        unsigned b = s[0];
        if (b < 0x80)
        {
            if (!Char_AsciiToUTF16(s, left, d, dEnd, counted))
                return static_cast<std::size_t>(d - start);
            continue;
        }
        if (b >= 0xE0 && b < 0xF0)
        {
            if (left < 3 || s[1] == 0 || s[2] == 0)
                return static_cast<std::size_t>(d - start);
            Char_StoreUnit(d, (b & 0x0F) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu));
            d += 2;
            s += 3;
            left -= 3;
        }
        else
        {
            // Two, or four to six bytes, or a byte that cannot start a sequence (ends the text).
            std::uint32_t c;
            int units = Char_Read<CodeFormatUTF8>(s, left, &c);
            if (units == 0)
                return static_cast<std::size_t>(d - start);
            s += units;
            left -= static_cast<std::size_t>(units);
            if (c <= 0x10FFFF)
            {
                Char_Put<CodeFormatUTF16LE>(c, d);
                d += Char_EncodedBytes<CodeFormatUTF16LE>(c);
            }
        }
        if (left == 0)
            return static_cast<std::size_t>(d - start);
    }
    *ended = false;
    return static_cast<std::size_t>(d - start);
}

// Converts up to left source units (the end of the count or the first zero unit ends the text)
// into d, whose room excludes the terminator. A character is written only when it fits whole;
// one that does not is skipped and the scan goes on. Without a destination it only counts.
// Returns the bytes of the characters. Words of eight ASCII bytes are read only when counted.
template <int S, int D>
static std::size_t Char_ConvertDirect(const unsigned char *s, std::size_t left, bool counted, unsigned char *d,
                                      std::size_t room)
{
    const Char_TableSet *from = S == CodeFormatShiftJIS ? &Char.Tables[0] : nullptr;
    const Char_TableSet *to = D == CodeFormatShiftJIS ? &Char.Tables[0] : nullptr;
    constexpr int unitIn = Char_UnitBytes(S), unitOut = Char_UnitBytes(D);
    std::size_t out = 0;
    bool ended = false;
    if constexpr (S == CodeFormatShiftJIS && D == CodeFormatUTF16LE)
        if (d && left)
            out = counted ? Char_ShiftJISToUTF16<true>(s, left, d, room, from->ToUnicode, &ended)
                          : Char_ShiftJISToUTF16<false>(s, left, d, room, from->ToUnicode, &ended);
    if constexpr (S == CodeFormatUTF8 && D == CodeFormatUTF16LE)
        if (d && left)
            out = Char_UTF8ToUTF16(s, left, d, room, counted, &ended);
    if (ended)
        return out;
    for (;;)
    {
        if constexpr (unitIn == 1)
        {
            // Runs of ASCII go eight characters at a time.
            while (counted && left >= 8 && s[0] < 0x80 && (!d || room - out >= 8 * unitOut))
            {
                std::uint64_t v;
                std::memcpy(&v, s, 8);
                if (!Char_IsAscii8(v))
                    break;
                if (d)
                    Char_PutAscii8<D>(v, d + out);
                out += 8 * unitOut;
                s += 8;
                left -= 8;
            }
        }
        std::uint32_t c;
        int units = Char_Read<S>(s, left, &c);
        if (units == 0)
            break;
        s += units * unitIn;
        left -= units;
        if (!Char_Map<S, D>(c, from, to))
            continue;
        std::size_t n = static_cast<std::size_t>(Char_EncodedBytes<D>(c));
        if (d)
        {
            if (n > room - out)
                continue;
            Char_Put<D>(c, d + out);
        }
        out += n;
    }
    return out;
}

typedef std::size_t (*Char_DirectConverter)(const unsigned char *, std::size_t, bool, unsigned char *, std::size_t);

#define OV_CHAR_DIRECT(s, d) {s, d, Char_ConvertDirect<s, d>}
static const struct { int Src, Dst; Char_DirectConverter Convert; } Char_DirectConverters[] = {
    // From Shift-JIS: through ToUnicode.
    OV_CHAR_DIRECT(932, 1200), OV_CHAR_DIRECT(932, 1201), OV_CHAR_DIRECT(932, 32766),
    OV_CHAR_DIRECT(932, 32767), OV_CHAR_DIRECT(932, 65001), OV_CHAR_DIRECT(932, 32765),
    // From UTF-16: surrogate pairs combined.
    OV_CHAR_DIRECT(1200, 932), OV_CHAR_DIRECT(1200, 1201), OV_CHAR_DIRECT(1200, 32766),
    OV_CHAR_DIRECT(1200, 32767), OV_CHAR_DIRECT(1200, 65001), OV_CHAR_DIRECT(1200, 32765),
    OV_CHAR_DIRECT(1201, 932), OV_CHAR_DIRECT(1201, 1200), OV_CHAR_DIRECT(1201, 32766),
    OV_CHAR_DIRECT(1201, 32767), OV_CHAR_DIRECT(1201, 65001), OV_CHAR_DIRECT(1201, 32765),
    // From UTF-32.
    OV_CHAR_DIRECT(32766, 932), OV_CHAR_DIRECT(32766, 1200), OV_CHAR_DIRECT(32766, 1201),
    OV_CHAR_DIRECT(32766, 32767), OV_CHAR_DIRECT(32766, 65001), OV_CHAR_DIRECT(32766, 32765),
    OV_CHAR_DIRECT(32767, 932), OV_CHAR_DIRECT(32767, 1200), OV_CHAR_DIRECT(32767, 1201),
    OV_CHAR_DIRECT(32767, 32766), OV_CHAR_DIRECT(32767, 65001), OV_CHAR_DIRECT(32767, 32765),
    // From UTF-8: a byte that cannot start a sequence ends the text.
    OV_CHAR_DIRECT(65001, 932), OV_CHAR_DIRECT(65001, 1200), OV_CHAR_DIRECT(65001, 1201),
    OV_CHAR_DIRECT(65001, 32765), OV_CHAR_DIRECT(65001, 32766), OV_CHAR_DIRECT(65001, 32767),
};
#undef OV_CHAR_DIRECT

static int Char_ClampResult(std::size_t bytes) { return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes); }

// Unit-by-unit copy within one format, stopping early so that the terminator still fits.
static int Char_CopySameFormat(const unsigned char *s, int srcCount, int format, unsigned char *d, std::size_t destBytes)
{
    if (!Char_IsFormat(format))
        return -1;
    std::size_t unitBytes = static_cast<std::size_t>(Char_UnitBytes(format));
    std::size_t units = !s              ? 0
                        : srcCount < 0 ? Text_Units(s, static_cast<int>(unitBytes))
                                       : Text_Units(s, static_cast<int>(unitBytes), static_cast<std::size_t>(srcCount));
    if (!d)
        return Char_ClampResult((units + 1) * unitBytes);
    if (destBytes < unitBytes)
        return 0;
    std::size_t fit = destBytes / unitBytes - 1;
    if (units > fit)
        units = fit;
    if (units)
        std::memmove(d, s, units * unitBytes);
    std::memset(d + units * unitBytes, 0, unitBytes);
    return Char_ClampResult((units + 1) * unitBytes);
}

// Every pair without a direct converter: decode, translate and encode one character at a time.
// Unlike the direct converters it stops at the first character that does not fit.
static int Char_ConvertGeneric(const unsigned char *s, int srcCount, int srcFormat, unsigned char *d,
                               std::size_t destBytes, int destFormat)
{
    if (!Char_IsFormat(destFormat))
        return 0;
    std::size_t term = static_cast<std::size_t>(Char_UnitBytes(destFormat));
    if (d)
    {
        if (destBytes < term)
            return 0;
        std::memset(d, 0, term);
    }
    std::size_t left = srcCount < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(srcCount);
    int srcUnitBytes = Char_IsFormat(srcFormat) ? Char_UnitBytes(srcFormat) : 1;
    std::size_t written = 0;
    while (s)
    {
        std::uint32_t code;
        int units = Char_Decode(s, srcFormat, left, &code);
        if (units == 0)
            break;
        s += units * srcUnitBytes;
        left -= static_cast<std::size_t>(units);
        code = ConvertCharCode(code, srcFormat, destFormat);
        if (code == 0)
            continue;
        int n = EncodeChar(code, destFormat, nullptr, 0);
        if (n == 0)
            continue; // the destination format cannot hold this code at all
        if (d)
        {
            if (static_cast<std::size_t>(n) + term > destBytes - written)
                break;
            EncodeChar(code, destFormat, d + written, destBytes - written - term);
        }
        written += static_cast<std::size_t>(n);
        if (d && destBytes - written <= term)
            break;
    }
    if (d && written + term <= destBytes)
        std::memset(d + written, 0, term);
    return Char_ClampResult(written + term);
}

int ConvertString(const void *src, int srcCount, int srcFormat, void *dest, std::size_t destBytes, int destFormat)
{
    const unsigned char *s = static_cast<const unsigned char *>(src);
    unsigned char *d = static_cast<unsigned char *>(dest);
    Char_Tables_Ensure(srcFormat);
    Char_Tables_Ensure(destFormat);
    if (srcFormat == destFormat)
        return Char_CopySameFormat(s, srcCount, srcFormat, d, destBytes);
    for (const auto &direct : Char_DirectConverters)
    {
        if (direct.Src != srcFormat || direct.Dst != destFormat)
            continue;
        std::size_t term = static_cast<std::size_t>(Char_UnitBytes(destFormat));
        if (d && destBytes < term)
            return 0;
        bool counted = srcCount >= 0;
        std::size_t left = !s ? 0 : counted ? static_cast<std::size_t>(srcCount) : static_cast<std::size_t>(-1);
        std::size_t bytes = direct.Convert(s, left, counted, d, d ? destBytes - term : 0);
        if (d)
            std::memset(d + bytes, 0, term);
        return Char_ClampResult(bytes + term);
    }
    return Char_ConvertGeneric(s, srcCount, srcFormat, d, destBytes, destFormat);
}
