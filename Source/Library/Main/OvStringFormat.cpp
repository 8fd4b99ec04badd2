// The library's own formatter (FormatText) and its narrow and wide shorthands: a printf that
// reads and writes text of any character code format and converts %s and %c arguments from
// theirs. Called by the log, the heap dump and every module that formats a message.
#include "OvString.h"
#include "OvChar.h"
#include "OvStringUnits.h"
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Formatter: output

enum
{
    FORMAT_KIND_BYTE,
    FORMAT_KIND_U16LE,
    FORMAT_KIND_U16BE,
    FORMAT_KIND_U32LE,
    FORMAT_KIND_U32BE,
};

struct Format_Out
{
    unsigned char *Dest;
    std::size_t Pos;   // units written
    std::size_t Limit; // units characters may take; the terminator's unit is kept back
    int Format;
    int UnitBytes;
    int Kind;
    bool Full; // a character did not fit: nothing more is written
};

// Copies the few bytes of one piece inline: a call to the C runtime's memcpy costs about
// twenty nanoseconds under some runtimes, more than formatting a small number.
static OV_FORCEINLINE void Format_Copy(unsigned char *d, const void *source, std::size_t n)
{
    const unsigned char *s = static_cast<const unsigned char *>(source);
    if (n > 16)
    {
        std::memcpy(d, s, n);
        return;
    }
    if (n >= 8)
    {
        std::uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + n - 8, 8);
        std::memcpy(d, &head, 8);
        std::memcpy(d + n - 8, &tail, 8);
    }
    else if (n >= 4)
    {
        std::uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + n - 4, 4);
        std::memcpy(d, &head, 4);
        std::memcpy(d + n - 4, &tail, 4);
    }
    else if (n >= 2)
    {
        std::uint16_t head, tail;
        std::memcpy(&head, s, 2);
        std::memcpy(&tail, s + n - 2, 2);
        std::memcpy(d, &head, 2);
        std::memcpy(d + n - 2, &tail, 2);
    }
    else if (n)
        d[0] = s[0];
}

// Stores n ASCII characters, one unit each; the caller has checked the room.
static void Format_StoreAscii(Format_Out *o, const char *s, std::size_t n)
{
    unsigned char *d = o->Dest + o->Pos * o->UnitBytes;
    switch (o->Kind)
    {
    case FORMAT_KIND_BYTE: Format_Copy(d, s, n); break;
    case FORMAT_KIND_U16LE:
        for (std::size_t i = 0; i < n; ++i, d += 2)
        {
            d[0] = static_cast<unsigned char>(s[i]);
            d[1] = 0;
        }
        break;
    case FORMAT_KIND_U16BE:
        for (std::size_t i = 0; i < n; ++i, d += 2)
        {
            d[0] = 0;
            d[1] = static_cast<unsigned char>(s[i]);
        }
        break;
    default:
        for (std::size_t i = 0; i < n; ++i, d += 4)
            Text_SetUnit(d, 4, o->Kind == FORMAT_KIND_U32BE, static_cast<unsigned char>(s[i]));
        break;
    }
    o->Pos += n;
}

static void Format_PutAscii(Format_Out *o, const char *s, std::size_t n)
{
    if (o->Full)
        return;
    std::size_t room = o->Limit - o->Pos;
    if (n > room)
    {
        n = room;
        o->Full = true;
    }
    Format_StoreAscii(o, s, n);
}

static void Format_PutFill(Format_Out *o, char c, std::size_t n)
{
    if (n == 0 || o->Full)
        return;
    if (o->Kind == FORMAT_KIND_BYTE)
    {
        std::size_t room = o->Limit - o->Pos;
        if (n > room)
        {
            n = room;
            o->Full = true;
        }
        unsigned char *d = o->Dest + o->Pos;
        for (std::size_t i = 0; i < n; ++i)
            d[i] = static_cast<unsigned char>(c);
        o->Pos += n;
        return;
    }
    char chunk[64];
    std::memset(chunk, c, sizeof chunk);
    while (n && !o->Full)
    {
        std::size_t step = n < sizeof chunk ? n : sizeof chunk;
        Format_PutAscii(o, chunk, step);
        n -= step;
    }
}

// The units of one character already in the output format.
static void Format_PutUnits(Format_Out *o, const unsigned char *p, std::size_t units)
{
    if (o->Full)
        return;
    if (units > o->Limit - o->Pos)
    {
        o->Full = true;
        return;
    }
    Format_Copy(o->Dest + o->Pos * o->UnitBytes, p, units * o->UnitBytes);
    o->Pos += units;
}

static void Format_PutCode(Format_Out *o, std::uint32_t code)
{
    if (o->Full)
        return;
    std::size_t roomBytes = (o->Limit - o->Pos) * o->UnitBytes;
    int bytes = EncodeChar(code, o->Format, o->Dest + o->Pos * o->UnitBytes, roomBytes);
    if (bytes == 0)
    {
        if (EncodeChar(code, o->Format, nullptr, 0) != 0)
            o->Full = true; // it would exist in the format, but does not fit
        return;
    }
    o->Pos += static_cast<std::size_t>(bytes / o->UnitBytes);
}

// ---------------------------------------------------------------------------------------------
// Formatter: conversions and their fields

enum
{
    FORMAT_LENGTH_DEFAULT,
    FORMAT_LENGTH_CHAR,
    FORMAT_LENGTH_SHORT,
    FORMAT_LENGTH_64,
    FORMAT_LENGTH_LONG_DOUBLE,
};

struct Format_Spec
{
    bool Left, Plus, Space, Alt, Zero;
    std::size_t Width;
    int Precision; // -1 when none was given
    int Length;
};

// A field is a head (sign, radix prefix) and a body; zero padding goes between the two.
struct Format_Piece
{
    const char *Text; // null: Length copies of Fill
    std::size_t Length;
    char Fill;
};
struct Format_Field
{
    Format_Piece Pieces[8];
    int HeadCount, Count;
};

static void Format_Field_Add(Format_Field *f, const char *text, std::size_t length)
{
    if (length)
        f->Pieces[f->Count++] = {text, length, 0};
}
static void Format_Field_AddFill(Format_Field *f, char fill, std::size_t length)
{
    if (length)
        f->Pieces[f->Count++] = {nullptr, length, fill};
}
static void Format_Field_EndHead(Format_Field *f) { f->HeadCount = f->Count; }

static void Format_PutPieces(Format_Out *o, const Format_Piece *pieces, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (pieces[i].Text)
            Format_PutAscii(o, pieces[i].Text, pieces[i].Length);
        else
            Format_PutFill(o, pieces[i].Fill, pieces[i].Length);
    }
}

static void Format_PutField(Format_Out *o, const Format_Spec *spec, const Format_Field *f, bool zeroPad)
{
    std::size_t length = 0;
    for (int i = 0; i < f->Count; ++i)
        length += f->Pieces[i].Length;
    std::size_t pad = spec->Width > length ? spec->Width - length : 0;
    if (spec->Left)
    {
        Format_PutPieces(o, f->Pieces, f->Count);
        Format_PutFill(o, ' ', pad);
    }
    else if (zeroPad)
    {
        Format_PutPieces(o, f->Pieces, f->HeadCount);
        Format_PutFill(o, '0', pad);
        Format_PutPieces(o, f->Pieces + f->HeadCount, f->Count - f->HeadCount);
    }
    else
    {
        Format_PutFill(o, ' ', pad);
        Format_PutPieces(o, f->Pieces, f->Count);
    }
}

static const char Format_DigitChars[] = "0123456789abcdef0123456789ABCDEF";

// Digits of v in the radix (8, 10 or 16). Counted first, so that the digits go straight to
// their place in the output: built in a scratch buffer and copied out, the copy's wide loads
// had to wait for the digits' narrow stores.
static OV_FORCEINLINE int Format_DigitCount(std::uint64_t v, int radix)
{
    static const std::uint64_t powers[20] = {
        1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull,
        10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
        1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
        10000000000000000000ull};
    if (v == 0)
        return 1;
    int bits = Ov_HighBit64(v) + 1;
    if (radix != 10)
        return (bits + (radix == 16 ? 3 : 2)) / (radix == 16 ? 4 : 3);
    // A number of b bits has b * log10(2) digits, rounded either way: 1233 / 4096 is that
    // factor, and one comparison settles the rounding.
    int guess = bits * 1233 >> 12;
    return guess + (v >= powers[guess] ? 1 : 0);
}

// Writes the n digits of v backwards ending at end (n from Format_DigitCount). Divisions are
// by constants (multiplications) and shifts: a division by a run-time radix per digit would
// cost more than all the rest of a conversion.
static OV_FORCEINLINE void Format_IntegerDigits(std::uint64_t v, int radix, bool upper, char *end)
{
    static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                "8081828384858687888990919293949596979899";
    char *p = end;
    if (radix == 10)
    {
        while (v >= 100)
        {
            unsigned pair = static_cast<unsigned>(v % 100);
            v /= 100;
            p -= 2;
            std::memcpy(p, pairs + 2 * pair, 2);
        }
        if (v >= 10)
            std::memcpy(p - 2, pairs + 2 * v, 2);
        else
            p[-1] = static_cast<char>('0' + v);
    }
    else
    {
        const char *set = Format_DigitChars + (upper ? 16 : 0);
        int shift = radix == 16 ? 4 : 3;
        unsigned mask = static_cast<unsigned>(radix - 1);
        do
        {
            *--p = set[v & mask];
            v >>= shift;
        } while (v);
    }
}

// The field through the piece list: output in units wider than a byte, or too little room.
static OV_NOINLINE void Format_IntegerField(Format_Out *o, const Format_Spec *spec, std::uint64_t magnitude,
                                            bool negative, bool isSigned, int radix, bool upper, int n,
                                            std::size_t zeros)
{
    const bool isZero = magnitude == 0;
    char digits[24];
    Format_IntegerDigits(magnitude, radix, upper, digits + sizeof digits);
    Format_Field f;
    f.HeadCount = f.Count = 0;
    if (isSigned)
        Format_Field_Add(&f, negative ? "-" : spec->Plus ? "+" : " ", negative || spec->Plus || spec->Space ? 1 : 0);
    if (spec->Alt && radix == 16 && !isZero)
        Format_Field_Add(&f, upper ? "0X" : "0x", 2);
    if (spec->Alt && radix == 8 && zeros == 0 && !isZero)
        Format_Field_Add(&f, "0", 1);
    Format_Field_EndHead(&f);
    Format_Field_AddFill(&f, '0', zeros);
    Format_Field_Add(&f, digits + sizeof digits - n, static_cast<std::size_t>(n));
    Format_PutField(o, spec, &f, spec->Zero && !spec->Left && spec->Precision < 0);
}

// Signed conversions pass the sign; radix 8, 10 or 16. Inlined into the formatter's loop, so
// that the field's settings and the output position stay in registers for the common case.
static OV_FORCEINLINE void Format_Integer(Format_Out *o, const Format_Spec *spec, std::uint64_t magnitude,
                                          bool negative, bool isSigned, int radix, bool upper)
{
    const int n = Format_DigitCount(magnitude, radix);
    const bool isZero = magnitude == 0;
    std::size_t precision = spec->Precision > 0 ? static_cast<std::size_t>(spec->Precision) : 1;
    std::size_t zeros = precision > static_cast<std::size_t>(n) ? precision - n : 0;

    // Byte output with room for the whole field: written in place, without the piece list.
    if (o->Kind == FORMAT_KIND_BYTE && !o->Full)
    {
        char head[2];
        std::size_t headLength = 0;
        if (isSigned && (negative || spec->Plus || spec->Space))
            head[headLength++] = negative ? '-' : spec->Plus ? '+' : ' ';
        if (spec->Alt && radix == 16 && !isZero)
        {
            head[headLength++] = '0';
            head[headLength++] = upper ? 'X' : 'x';
        }
        if (spec->Alt && radix == 8 && zeros == 0 && !isZero)
            head[headLength++] = '0';
        const std::size_t length = headLength + zeros + static_cast<std::size_t>(n);
        const std::size_t pad = spec->Width > length ? spec->Width - length : 0;
        if (length + pad <= o->Limit - o->Pos)
        {
            const bool zeroPad = spec->Zero && !spec->Left && spec->Precision < 0;
            unsigned char *d = o->Dest + o->Pos;
            if (!spec->Left && !zeroPad)
                for (std::size_t i = 0; i < pad; ++i)
                    *d++ = ' ';
            for (std::size_t i = 0; i < headLength; ++i)
                *d++ = static_cast<unsigned char>(head[i]);
            const std::size_t leading = zeros + (zeroPad ? pad : 0);
            for (std::size_t i = 0; i < leading; ++i)
                *d++ = '0';
            d += n;
            Format_IntegerDigits(magnitude, radix, upper, reinterpret_cast<char *>(d));
            if (spec->Left)
                for (std::size_t i = 0; i < pad; ++i)
                    *d++ = ' ';
            o->Pos += length + pad;
            return;
        }
    }
    Format_IntegerField(o, spec, magnitude, negative, isSigned, radix, upper, n, zeros);
}

// ---------------------------------------------------------------------------------------------
// Formatter: floating point, digit by digit

enum
{
    FORMAT_INT_DIGITS_MAX = 320,
    // A fraction below 1 loses at least one low bit per multiplication by 10, so a double
    // has no non-zero fraction digit past the 1075th: beyond the cap every digit is 0.
    FORMAT_FRACTION_DIGITS_MAX = 1100,
    FORMAT_PRECISION_CAP = FORMAT_INT_DIGITS_MAX + FORMAT_FRACTION_DIGITS_MAX,
};

struct Format_Digits
{
    char D[FORMAT_INT_DIGITS_MAX + FORMAT_FRACTION_DIGITS_MAX + 2];
    int Count;    // digits held; those past Count are 0
    int IntCount; // digits before the point
    double Frac;  // the part of the fraction not yet turned into digits
};

// Decimal digits of an integer-valued double of 2^64 and above, exactly: the double is
// m * 2^e, and m is doubled e times in base 10^9 limbs. Returns the digit count.
static int Format_BigIntegerDigits(double ip, char *out)
{
    int e;
    double fraction = std::frexp(ip, &e); // ip = fraction * 2^e, fraction in [0.5, 1)
    std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    e -= 53;
    const std::uint32_t base = 1000000000;
    std::uint32_t limbs[40]; // 1.8e308 has 309 digits: 35 limbs
    int count = 0;
    for (; m; m /= base)
        limbs[count++] = static_cast<std::uint32_t>(m % base);
    while (e > 0)
    {
        int shift = e < 32 ? e : 32; // a limb times 2^32 still fits 64 bits
        std::uint64_t carry = 0;
        for (int i = 0; i < count; ++i)
        {
            std::uint64_t t = (static_cast<std::uint64_t>(limbs[i]) << shift) + carry;
            limbs[i] = static_cast<std::uint32_t>(t % base);
            carry = t / base;
        }
        for (; carry && count < 40; carry /= base)
            limbs[count++] = static_cast<std::uint32_t>(carry % base);
        e -= shift;
    }
    int n = 0;
    char top[10];
    int t = 0;
    for (std::uint32_t x = limbs[count - 1]; x; x /= 10)
        top[t++] = static_cast<char>('0' + x % 10);
    while (t)
        out[n++] = top[--t];
    for (int i = count - 2; i >= 0; --i)
        for (std::uint32_t x = limbs[i], div = base / 10; div; div /= 10)
            out[n++] = static_cast<char>('0' + x / div % 10);
    return n;
}

static void Format_Digits_Start(Format_Digits *g, double v)
{
    double ip = std::floor(v);
    g->Frac = v - ip;
    int n = 0;
    if (ip < 18446744073709551616.0)
    {
        char reversed[24];
        for (std::uint64_t x = static_cast<std::uint64_t>(ip); x; x /= 10)
            reversed[n++] = static_cast<char>('0' + x % 10);
        for (int i = 0; i < n; ++i)
            g->D[i] = reversed[n - 1 - i];
    }
    else
        n = Format_BigIntegerDigits(ip, g->D);
    g->Count = g->IntCount = n;
}

// Produces fraction digits by repeated multiplication by 10 until Count reaches upTo.
static void Format_Digits_Fraction(Format_Digits *g, int upTo)
{
    int cap = g->IntCount + FORMAT_FRACTION_DIGITS_MAX;
    if (upTo > cap)
        upTo = cap;
    while (g->Count < upTo && g->Frac != 0)
    {
        double t = g->Frac * 10.0;
        int digit = static_cast<int>(t);
        g->Frac = t - digit;
        g->D[g->Count++] = static_cast<char>('0' + digit);
    }
}

static char Format_Digits_At(const Format_Digits *g, int i) { return i < g->Count ? g->D[i] : '0'; }

// Keeps the digits before index keep. Only a rest of more than half a unit of the last kept
// digit rounds up (exactly half leaves the digits as they are). Returns true when the carry
// ran past digit first: the kept digits are then all 0 and the caller adds the leading 1.
static bool Format_Digits_Round(Format_Digits *g, int first, int keep)
{
    char next = Format_Digits_At(g, keep);
    bool more = g->Frac != 0;
    for (int i = keep + 1; i < g->Count && !more; ++i)
        more = g->D[i] != '0';
    bool up = next > '5' || (next == '5' && more);
    if (g->Count > keep)
        g->Count = keep;
    g->Frac = 0;
    if (!up)
        return false;
    int i = keep - 1;
    while (i >= first && g->D[i] == '9')
        g->D[i--] = '0';
    if (i >= first)
    {
        ++g->D[i];
        return false;
    }
    return true;
}

// ddd.ddd: the field's body pieces for precision p. Returns the fraction's text piece index.
static int Format_FixedBody(Format_Field *f, Format_Digits *g, double v, int p, bool alt)
{
    int pg = p < FORMAT_FRACTION_DIGITS_MAX ? p : FORMAT_FRACTION_DIGITS_MAX;
    Format_Digits_Start(g, v);
    int keep = g->IntCount + pg;
    Format_Digits_Fraction(g, keep + 1);
    if (Format_Digits_Round(g, 0, keep))
    {
        std::memmove(g->D + 1, g->D, static_cast<std::size_t>(keep));
        g->D[0] = '1';
        ++g->IntCount;
        g->Count = keep + 1;
    }
    if (g->IntCount == 0)
        Format_Field_Add(f, "0", 1);
    else
        Format_Field_Add(f, g->D, static_cast<std::size_t>(g->IntCount));
    if (p > 0 || alt)
        Format_Field_Add(f, ".", 1);
    int held = g->Count - g->IntCount;
    if (held > p)
        held = p;
    int fractionPiece = f->Count;
    f->Pieces[f->Count++] = {g->D + g->IntCount, static_cast<std::size_t>(held > 0 ? held : 0), 0};
    Format_Field_AddFill(f, '0', static_cast<std::size_t>(p - (held > 0 ? held : 0)));
    return fractionPiece;
}

// Rounds v to p + 1 significant digits; returns the decimal exponent and the index of the
// first significant digit in g (Count when v is 0).
static int Format_Scientific(Format_Digits *g, double v, int p, int *first)
{
    int pg = p < FORMAT_PRECISION_CAP ? p : FORMAT_PRECISION_CAP;
    Format_Digits_Start(g, v);
    int f0 = 0;
    if (g->IntCount == 0)
        for (;; ++f0)
        {
            if (f0 >= g->Count)
                Format_Digits_Fraction(g, f0 + 1);
            if (f0 >= g->Count || g->D[f0] != '0')
                break;
        }
    *first = f0;
    if (f0 >= g->Count)
        return 0;
    int exponent = g->IntCount > 0 ? g->IntCount - 1 : -(f0 + 1);
    int keep = f0 + pg + 1;
    Format_Digits_Fraction(g, keep + 1);
    if (Format_Digits_Round(g, f0, keep))
    {
        g->D[f0] = '1';
        g->Count = f0 + 1;
        ++exponent;
    }
    return exponent;
}

// d.ddde+ddd body pieces; exponentText must outlive the field. Returns the fraction piece.
static int Format_ScientificBody(Format_Field *f, Format_Digits *g, int first, int exponent, int p, bool alt,
                                 bool upper, char *exponentText)
{
    Format_Field_Add(f, first < g->Count ? g->D + first : "0", 1);
    if (p > 0 || alt)
        Format_Field_Add(f, ".", 1);
    int held = g->Count - (first + 1);
    if (held < 0)
        held = 0;
    if (held > p)
        held = p;
    int fractionPiece = f->Count;
    f->Pieces[f->Count++] = {g->D + first + 1, static_cast<std::size_t>(held), 0};
    Format_Field_AddFill(f, '0', static_cast<std::size_t>(p - held));
    int magnitude = exponent < 0 ? -exponent : exponent;
    exponentText[0] = upper ? 'E' : 'e';
    exponentText[1] = exponent < 0 ? '-' : '+';
    exponentText[2] = static_cast<char>('0' + magnitude / 100 % 10);
    exponentText[3] = static_cast<char>('0' + magnitude / 10 % 10);
    exponentText[4] = static_cast<char>('0' + magnitude % 10);
    Format_Field_Add(f, exponentText, 5);
    return fractionPiece;
}

// %g drops the zeros at the end of the fraction, and the point when nothing follows it.
static void Format_StripZeros(Format_Field *f, int fractionPiece)
{
    Format_Piece *fraction = &f->Pieces[fractionPiece];
    if (fractionPiece + 1 < f->Count && !f->Pieces[fractionPiece + 1].Text)
        f->Pieces[fractionPiece + 1].Length = 0;
    while (fraction->Length && fraction->Text[fraction->Length - 1] == '0')
        --fraction->Length;
    if (fraction->Length == 0 && fractionPiece > 0 && f->Pieces[fractionPiece - 1].Text &&
        f->Pieces[fractionPiece - 1].Text[0] == '.')
        f->Pieces[fractionPiece - 1].Length = 0;
}

// Infinity and NaN as digit-like texts, shortened to the precision.
static void Format_NonFinite(Format_Field *f, bool nan, int p, bool alt, char conversion)
{
    static const char *const infinityTexts[] = {"", "1", "1.", "1.$", "1.#J", "1.#IO", "1.#INF"};
    static const char *const nanTexts[] = {"", "1", "1.", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    int length = (p < (nan ? 5 : 4) ? p : (nan ? 5 : 4)) + 2;
    const char *text = nan ? nanTexts[length] : infinityTexts[length];
    Format_Field_Add(f, text, static_cast<std::size_t>(p == 0 && !alt ? 1 : length));
    // %g drops the zeros after the text, as it drops those of a number.
    if (!((conversion | 0x20) == 'g' && !alt))
        Format_Field_AddFill(f, '0', static_cast<std::size_t>(p - (length - 2)));
    if (conversion == 'e' || conversion == 'E')
        Format_Field_Add(f, conversion == 'e' ? "e+000" : "E+000", 5);
}

// Hexadecimal floating point as in C: 0x1.8p+1, with the shortest exact fraction by default.
static void Format_HexBody(Format_Field *f, double v, int p, bool alt, bool upper, char *text)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    int biased = static_cast<int>(bits >> 52 & 0x7FF);
    std::uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
    int lead = biased ? 1 : 0;
    int exponent = biased ? biased - 1023 : (mantissa ? -1022 : 0);
    int nibbles = 13;
    if (p < 0)
        while (nibbles > 0 && (mantissa >> (4 * (13 - nibbles)) & 0xF) == 0)
            --nibbles;
    else if (p < 13)
    {
        int dropped = 4 * (13 - p);
        std::uint64_t rest = mantissa & ((1ull << dropped) - 1), half = 1ull << (dropped - 1);
        mantissa >>= dropped;
        if (rest > half)
            ++mantissa;
        if (mantissa >> (4 * p))
        {
            ++lead; // the carry reaches the leading digit
            mantissa &= (1ull << (4 * p)) - 1;
        }
        mantissa <<= dropped;
        nibbles = p;
    }
    const char *set = Format_DigitChars + (upper ? 16 : 0);
    int n = 0;
    text[n++] = set[lead];
    if (nibbles > 0 || alt || p > 0)
        text[n++] = '.';
    for (int i = 0; i < nibbles; ++i)
        text[n++] = set[mantissa >> (4 * (12 - i)) & 0xF];
    Format_Field_Add(f, text, static_cast<std::size_t>(n));
    Format_Field_AddFill(f, '0', static_cast<std::size_t>(p > 13 ? p - 13 : 0));
    char *e = text + n;
    int m = 0;
    e[m++] = upper ? 'P' : 'p';
    e[m++] = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    char reversed[8];
    int r = 0;
    do
    {
        reversed[r++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (r)
        e[m++] = reversed[--r];
    Format_Field_Add(f, e, static_cast<std::size_t>(m));
}

static void Format_Float(Format_Out *o, const Format_Spec *spec, double v, char conversion)
{
    bool negative = std::signbit(v);
    bool nan = std::isnan(v);
    double magnitude = std::fabs(v);
    bool upper = conversion == 'E' || conversion == 'G' || conversion == 'A';
    char lower = static_cast<char>(conversion | 0x20);

    Format_Field f;
    f.HeadCount = f.Count = 0;
    if (!nan)
        Format_Field_Add(&f, negative ? "-" : spec->Plus ? "+" : " ", negative || spec->Plus || spec->Space ? 1 : 0);
    if (lower == 'a' && !nan && !std::isinf(v))
        Format_Field_Add(&f, upper ? "0X" : "0x", 2);
    Format_Field_EndHead(&f);

    Format_Digits g;
    char text[40];
    int p = spec->Precision >= 0 ? spec->Precision : 6;
    if (nan || std::isinf(v))
    {
        Format_NonFinite(&f, nan, p, spec->Alt, conversion);
    }
    else if (lower == 'f')
        Format_FixedBody(&f, &g, magnitude, p, spec->Alt);
    else if (lower == 'e')
    {
        int first;
        int exponent = Format_Scientific(&g, magnitude, p, &first);
        Format_ScientificBody(&f, &g, first, exponent, p, spec->Alt, upper, text);
    }
    else if (lower == 'g')
    {
        // As C: the exponent after rounding to P significant digits picks the form.
        int precision = spec->Precision < 0 ? 6 : spec->Precision == 0 ? 1 : spec->Precision;
        int first;
        int exponent = Format_Scientific(&g, magnitude, precision - 1, &first);
        int fractionPiece;
        if (exponent < precision && exponent >= -4)
            fractionPiece = Format_FixedBody(&f, &g, magnitude, precision - 1 - exponent, spec->Alt);
        else
            fractionPiece = Format_ScientificBody(&f, &g, first, exponent, precision - 1, spec->Alt, upper, text);
        if (!spec->Alt)
            Format_StripZeros(&f, fractionPiece);
    }
    else
        Format_HexBody(&f, magnitude, spec->Precision, spec->Alt, upper, text);
    Format_PutField(o, spec, &f, spec->Zero && !spec->Left);
}

// ---------------------------------------------------------------------------------------------
// Formatter: characters and strings of any format

// Units of a run of one-unit characters at p (at most max): ASCII in the byte formats, units
// outside the surrogates in UTF-16LE; none in the other formats. Stops at the terminator, and
// at '%' when asked.
static std::size_t Format_SimpleRun(const unsigned char *p, int kind, std::size_t max, bool stopAtPercent)
{
    std::size_t n = 0;
    std::uint32_t percent = stopAtPercent ? '%' : 0;
    if (kind == FORMAT_KIND_BYTE)
        while (n < max && p[n] && p[n] < 0x80 && p[n] != percent)
            ++n;
    else if (kind == FORMAT_KIND_U16LE)
        for (; n < max; ++n)
        {
            std::uint32_t u = p[2 * n] | p[2 * n + 1] << 8;
            if (u == 0 || u == percent || (u & 0xF800) == 0xD800)
                break;
        }
    return n;
}

// Writes a run of one-unit characters, as much of it as fits.
static void Format_PutRun(Format_Out *o, const unsigned char *p, std::size_t units)
{
    if (o->Full)
        return;
    std::size_t fit = units <= o->Limit - o->Pos ? units : o->Limit - o->Pos;
    Format_Copy(o->Dest + o->Pos * o->UnitBytes, p, fit * o->UnitBytes);
    o->Pos += fit;
    o->Full = fit < units;
}

// Whether c belongs to a run of ASCII that ends at the terminator and at stop.
static OV_FORCEINLINE bool Format_InByteRun(unsigned c, unsigned stop) { return c - 1 < 0x7F && c != stop; }

// The long part of a run (see below), from n up to end: from an aligned address on, a word at
// a time (OvStringUnits.h), so that eight bytes take one test and one store. Returns the new n.
TEXT_NO_SANITIZE_ADDRESS static OV_NOINLINE std::size_t Format_CopyByteWords(unsigned char *d, const unsigned char *p,
                                                                             std::size_t n, std::size_t end,
                                                                             unsigned stop)
{
    for (; n < end && (reinterpret_cast<std::uintptr_t>(p + n) & 7) != 0; ++n)
    {
        if (!Format_InByteRun(p[n], stop))
            return n;
        d[n] = p[n];
    }
    const std::uint64_t stops = 0x0101010101010101ull * stop;
    for (; n + 8 <= end; n += 8)
    {
        std::uint64_t v = *reinterpret_cast<const Text_AliasedWord *>(p + n);
        if ((v & 0x8080808080808080ull) != 0 || Text_HasZeroByte(v) || (stop && Text_HasZeroByte(v ^ stops)))
            break;
        std::memcpy(d + n, &v, 8);
    }
    for (; n < end && Format_InByteRun(p[n], stop); ++n)
        d[n] = p[n];
    return n;
}

// Byte output: copies the run of ASCII at p (at most max units, ending at the terminator and
// at stop) as far as it fits, in one pass; returns the units copied. Marks the output full
// when a character of the run is left out. Short runs, the usual pieces of a format, stay
// inline; longer ones go on a word at a time.
static OV_FORCEINLINE std::size_t Format_CopyByteRun(Format_Out *o, const unsigned char *p, std::size_t max,
                                                     unsigned stop)
{
    unsigned char *d = o->Dest + o->Pos;
    const std::size_t room = o->Limit - o->Pos;
    const std::size_t end = max < room ? max : room;
    std::size_t n = 0;
    for (; n < end && n < 8; ++n)
    {
        if (!Format_InByteRun(p[n], stop))
        {
            o->Pos += n;
            return n;
        }
        d[n] = p[n];
    }
    if (n < end)
        n = Format_CopyByteWords(d, p, n, end, stop);
    o->Pos += n;
    if (n == room && n < max && Format_InByteRun(p[n], stop))
        o->Full = true;
    return n;
}

// Walks the text (textFormat) as characters of the output format, at most maxChars of them,
// writing them when o is given; returns the characters. Text of another format is converted
// through a stack buffer a few characters at a time, so the formatter never allocates.
static std::size_t Format_WalkText(Format_Out *o, int outFormat, int outUnitBytes, const unsigned char *text,
                                   int textFormat, std::size_t maxChars)
{
    int textUnitBytes = textFormat == outFormat ? outUnitBytes : CodeFormatUnitSize(textFormat);
    if (textUnitBytes < 0)
        return 0;
    std::size_t chars = 0;
    if (textFormat == outFormat)
    {
        std::uint32_t code;
        while (chars < maxChars && !(o && o->Full))
        {
            if (o)
            {
                std::size_t run;
                if (o->Kind == FORMAT_KIND_BYTE)
                    run = Format_CopyByteRun(o, text, maxChars - chars, 0);
                else
                {
                    run = Format_SimpleRun(text, o->Kind, maxChars - chars, false);
                    Format_PutRun(o, text, run);
                }
                // The run ends before a character of several units, or the terminator.
                text += run * textUnitBytes;
                chars += run;
                if (chars >= maxChars || o->Full || (textUnitBytes == 1 && text[0] == 0))
                    break;
            }
            int units = Char_Decode(text, textFormat, Text_NoLimit, &code);
            if (units == 0)
                break;
            if (o)
                Format_PutUnits(o, text, static_cast<std::size_t>(units));
            text += units * textUnitBytes;
            ++chars;
        }
        return chars;
    }
    // Up to 64 source units of whole characters per round: at most 6 bytes each once converted.
    enum { ROUND_UNITS = 64 };
    unsigned char converted[ROUND_UNITS * 6 + 8];
    bool ended = false;
    while (!ended && chars < maxChars && !(o && o->Full))
    {
        std::size_t units = 0;
        std::uint32_t code;
        for (;;)
        {
            int n = Char_Decode(text + units * textUnitBytes, textFormat, Text_NoLimit, &code);
            if (n == 0)
            {
                ended = true;
                break;
            }
            if (units + n > ROUND_UNITS)
                break;
            units += static_cast<std::size_t>(n);
        }
        if (units == 0)
            break;
        int bytes = ConvertString(text, static_cast<int>(units), textFormat, converted, sizeof converted, outFormat);
        text += units * textUnitBytes;
        std::size_t left = bytes > outUnitBytes ? static_cast<std::size_t>(bytes - outUnitBytes) / outUnitBytes : 0;
        const unsigned char *p = converted;
        while (left && chars < maxChars && !(o && o->Full))
        {
            int n = Char_Decode(p, outFormat, left, &code);
            if (n == 0)
            {
                // A character converted to U+0000 ends the text, as the terminator would.
                ended = true;
                break;
            }
            if (o)
                Format_PutUnits(o, p, static_cast<std::size_t>(n));
            p += n * outUnitBytes;
            left -= static_cast<std::size_t>(n);
            ++chars;
        }
    }
    return chars;
}

static void Format_Text(Format_Out *o, const Format_Spec *spec, const void *text, int textFormat)
{
    if (!text)
        return;
    const unsigned char *t = static_cast<const unsigned char *>(text);
    std::size_t maxChars = spec->Precision >= 0 ? static_cast<std::size_t>(spec->Precision) : Text_NoLimit;
    if (spec->Width == 0)
    {
        Format_WalkText(o, o->Format, o->UnitBytes, t, textFormat, maxChars);
        return;
    }
    if (spec->Left)
    {
        std::size_t chars = Format_WalkText(o, o->Format, o->UnitBytes, t, textFormat, maxChars);
        Format_PutFill(o, ' ', spec->Width > chars ? spec->Width - chars : 0);
        return;
    }
    std::size_t chars = Format_WalkText(nullptr, o->Format, o->UnitBytes, t, textFormat, maxChars);
    Format_PutFill(o, spec->Zero ? '0' : ' ', spec->Width > chars ? spec->Width - chars : 0);
    Format_WalkText(o, o->Format, o->UnitBytes, t, textFormat, maxChars);
}

static void Format_Char(Format_Out *o, const Format_Spec *spec, std::uint32_t code, int charFormat)
{
    std::uint32_t converted = ConvertCharCodeInit(code, charFormat, o->Format);
    std::size_t chars = converted ? 1 : 0;
    std::size_t pad = spec->Width > chars ? spec->Width - chars : 0;
    if (!spec->Left)
        Format_PutFill(o, spec->Zero ? '0' : ' ', pad);
    if (converted)
        Format_PutCode(o, converted);
    if (spec->Left)
        Format_PutFill(o, ' ', pad);
}

// ---------------------------------------------------------------------------------------------
// Formatter: the format string

// What an ASCII character is between the '%' and the conversion letter.
enum
{
    FORMAT_CLASS_OTHER, // the letter, or a character that ends the conversion
    FORMAT_CLASS_FLAG,  // - + space #
    FORMAT_CLASS_ZERO,  // a flag at the start, a digit elsewhere
    FORMAT_CLASS_DIGIT,
    FORMAT_CLASS_STAR,
    FORMAT_CLASS_POINT,
    FORMAT_CLASS_LENGTH, // h l I w L z j t
};

struct Format_ClassTable
{
    unsigned char Of[128];
};

static constexpr Format_ClassTable Format_MakeClasses()
{
    Format_ClassTable t = {};
    const char flags[] = "-+ #", lengths[] = "hlIwLzjt";
    for (int i = 0; flags[i]; ++i)
        t.Of[static_cast<unsigned char>(flags[i])] = FORMAT_CLASS_FLAG;
    for (int i = 0; lengths[i]; ++i)
        t.Of[static_cast<unsigned char>(lengths[i])] = FORMAT_CLASS_LENGTH;
    for (int c = '1'; c <= '9'; ++c)
        t.Of[c] = FORMAT_CLASS_DIGIT;
    t.Of[static_cast<unsigned char>('0')] = FORMAT_CLASS_ZERO;
    t.Of[static_cast<unsigned char>('*')] = FORMAT_CLASS_STAR;
    t.Of[static_cast<unsigned char>('.')] = FORMAT_CLASS_POINT;
    return t;
}

static constexpr Format_ClassTable Format_Classes = Format_MakeClasses();

static OV_FORCEINLINE int Format_Class(std::uint32_t c) { return c < 128 ? Format_Classes.Of[c] : static_cast<int>(FORMAT_CLASS_OTHER); }

struct Format_Reader
{
    const unsigned char *P;
    int Format, UnitBytes;
};

static OV_FORCEINLINE std::uint32_t Format_Peek(const Format_Reader *r, int *units)
{
    // Conversions are ASCII: read those units directly.
    if (r->UnitBytes == 1 && r->P[0] < 0x80)
    {
        *units = r->P[0] != 0;
        return r->P[0];
    }
    if (r->Format == CodeFormatUTF16LE && r->P[1] == 0)
    {
        *units = r->P[0] != 0;
        return r->P[0];
    }
    std::uint32_t code;
    *units = Char_Decode(r->P, r->Format, Text_NoLimit, &code);
    return *units ? code : 0;
}

static void Format_Advance(Format_Reader *r, int units) { r->P += units * r->UnitBytes; }

static bool Format_IsDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

static OV_FORCEINLINE std::size_t Format_ReadNumber(Format_Reader *r)
{
    std::size_t value = 0;
    int units;
    for (std::uint32_t c = Format_Peek(r, &units); Format_IsDigit(c); c = Format_Peek(r, &units))
    {
        value = value < 100000000 ? value * 10 + (c - '0') : 1000000000; // huge widths saturate
        Format_Advance(r, units);
    }
    return value;
}

// Reads the flags, width, precision and length after a '%', in that order, and leaves the
// reader on the conversion letter (*letter, *letterUnits). False when a piece comes out of
// place (a flag after the width, a second precision, a digit after the length...) or the text
// ends: the conversion then ends without output, and formatting goes on from that piece.
static OV_FORCEINLINE bool Format_ReadSpec(Format_Reader *r, Format_Spec *spec, va_list *ap, std::uint32_t *letter,
                                           int *letterUnits)
{
    int units;
    std::uint32_t c = Format_Peek(r, &units);
    int kind = Format_Class(c);
    for (; kind == FORMAT_CLASS_FLAG || kind == FORMAT_CLASS_ZERO; kind = Format_Class(c = Format_Peek(r, &units)))
    {
        spec->Left |= c == '-';
        spec->Plus |= c == '+';
        spec->Space |= c == ' ';
        spec->Alt |= c == '#';
        spec->Zero |= c == '0';
        Format_Advance(r, units);
    }
    if (kind == FORMAT_CLASS_DIGIT)
    {
        spec->Width = Format_ReadNumber(r);
        kind = Format_Class(c = Format_Peek(r, &units));
    }
    else if (kind == FORMAT_CLASS_STAR)
    {
        Format_Advance(r, units);
        int width = va_arg(*ap, int);
        if (width < 0)
        {
            spec->Left = true;
            width = width == -2147483647 - 1 ? 2147483647 : -width;
        }
        spec->Width = static_cast<std::size_t>(width);
        kind = Format_Class(c = Format_Peek(r, &units));
    }
    if (kind == FORMAT_CLASS_POINT)
    {
        Format_Advance(r, units);
        c = Format_Peek(r, &units);
        if (c == '*')
        {
            Format_Advance(r, units);
            int precision = va_arg(*ap, int);
            spec->Precision = precision < 0 ? -1 : precision;
        }
        else
            spec->Precision = static_cast<int>(Format_ReadNumber(r));
        kind = Format_Class(c = Format_Peek(r, &units));
    }
    for (; kind == FORMAT_CLASS_LENGTH; kind = Format_Class(c = Format_Peek(r, &units)))
    {
        Format_Advance(r, units);
        if (c == 'h')
            spec->Length = spec->Length == FORMAT_LENGTH_SHORT ? FORMAT_LENGTH_CHAR : FORMAT_LENGTH_SHORT;
        else if (c == 'L')
            spec->Length = FORMAT_LENGTH_LONG_DOUBLE;
        else if (c == 'z' || c == 'j' || c == 't')
            spec->Length = FORMAT_LENGTH_64;
        else if (c == 'l')
        {
            // "l" is 32-bit, "ll" 64-bit.
            int u;
            if (Format_Peek(r, &u) == 'l')
            {
                Format_Advance(r, u);
                spec->Length = FORMAT_LENGTH_64;
            }
        }
        else if (c == 'I')
        {
            // "I32", "I64", or "I" alone (pointer-sized: 64-bit).
            Format_Reader look = *r;
            int u1 = 0, u2 = 0;
            std::uint32_t d1 = Format_Peek(&look, &u1);
            Format_Advance(&look, u1);
            std::uint32_t d2 = u1 ? Format_Peek(&look, &u2) : 0;
            spec->Length = FORMAT_LENGTH_64;
            if ((d1 == '3' && d2 == '2') || (d1 == '6' && d2 == '4'))
            {
                Format_Advance(&look, u2);
                *r = look;
                spec->Length = d1 == '3' ? FORMAT_LENGTH_DEFAULT : FORMAT_LENGTH_64;
            }
        }
    }
    *letter = c;
    *letterUnits = units;
    return units != 0 && kind == FORMAT_CLASS_OTHER;
}

int FormatText(int outFormat, int wideFlag, int narrowFormat, int wideFormat, void *dest, std::size_t destUnits,
               const void *format, va_list args)
{
    int unitBytes = CodeFormatUnitSize(outFormat);
    if (unitBytes < 0 || !dest || destUnits == 0)
        return 0;
    Format_Out o;
    o.Dest = static_cast<unsigned char *>(dest);
    o.Pos = 0;
    o.Limit = destUnits - 1;
    o.Format = outFormat;
    o.UnitBytes = unitBytes;
    o.Kind = unitBytes == 1                      ? FORMAT_KIND_BYTE
             : outFormat == CodeFormatUTF16LE    ? FORMAT_KIND_U16LE
             : outFormat == CodeFormatUTF16BE    ? FORMAT_KIND_U16BE
             : outFormat == CodeFormatUTF32LE    ? FORMAT_KIND_U32LE
                                                 : FORMAT_KIND_U32BE;
    o.Full = false;
    int charFormat = wideFlag ? wideFormat : narrowFormat;  // %s and %c
    int otherFormat = wideFlag ? narrowFormat : wideFormat; // %S and %C

    va_list ap;
    va_copy(ap, args);
    Format_Reader r = {static_cast<const unsigned char *>(format), outFormat, unitBytes};
    while (r.P && !o.Full)
    {
        std::size_t run;
        if (o.Kind == FORMAT_KIND_BYTE)
            run = Format_CopyByteRun(&o, r.P, Text_NoLimit, '%');
        else
        {
            run = Format_SimpleRun(r.P, o.Kind, Text_NoLimit, true);
            Format_PutRun(&o, r.P, run);
        }
        if (run)
        {
            r.P += run * unitBytes;
            continue;
        }
        if (o.Full)
            break;
        int units;
        std::uint32_t c = Format_Peek(&r, &units);
        if (units == 0)
            break;
        if (c != '%')
        {
            Format_PutUnits(&o, r.P, static_cast<std::size_t>(units));
            Format_Advance(&r, units);
            continue;
        }
        Format_Advance(&r, units);
        c = Format_Peek(&r, &units);
        if (c == '%')
        {
            Format_PutAscii(&o, "%", 1);
            Format_Advance(&r, units);
            continue;
        }

        Format_Spec spec = {};
        spec.Precision = -1;
        if (!Format_ReadSpec(&r, &spec, &ap, &c, &units))
            continue;

        // The conversion letter.
        Format_Advance(&r, units);
        switch (c)
        {
        case 'd':
        case 'i':
        {
            std::int64_t v;
            if (spec.Length == FORMAT_LENGTH_64)
                v = va_arg(ap, long long);
            else
            {
                int i = va_arg(ap, int);
                v = spec.Length == FORMAT_LENGTH_SHORT  ? static_cast<short>(i)
                    : spec.Length == FORMAT_LENGTH_CHAR ? static_cast<signed char>(i)
                                                        : i;
            }
            std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            Format_Integer(&o, &spec, magnitude, v < 0, true, 10, false);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        {
            std::uint64_t v;
            if (spec.Length == FORMAT_LENGTH_64)
                v = va_arg(ap, unsigned long long);
            else
            {
                unsigned int u = va_arg(ap, unsigned int);
                v = spec.Length == FORMAT_LENGTH_SHORT  ? static_cast<unsigned short>(u)
                    : spec.Length == FORMAT_LENGTH_CHAR ? static_cast<unsigned char>(u)
                                                        : u;
            }
            Format_Integer(&o, &spec, v, false, false, c == 'u' ? 10 : c == 'o' ? 8 : 16, c == 'X');
            break;
        }
        case 'p':
        {
            void *pointer = va_arg(ap, void *);
            Format_Spec pointerSpec = spec;
            pointerSpec.Precision = 16;
            pointerSpec.Alt = false;
            Format_Integer(&o, &pointerSpec, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)),
                           false, false, 16, true);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
        {
            double v = spec.Length == FORMAT_LENGTH_LONG_DOUBLE ? static_cast<double>(va_arg(ap, long double))
                                                                : va_arg(ap, double);
            Format_Float(&o, &spec, v, static_cast<char>(c == 'F' ? 'f' : c));
            break;
        }
        case 'c':
        case 'C':
        {
            int charCodeFormat = c == 'c' ? charFormat : otherFormat;
            int value = va_arg(ap, int);
            std::uint32_t code = static_cast<std::uint32_t>(value);
            if (value < 0 && value >= -128 && CodeFormatUnitSize(charCodeFormat) == 1)
                code &= 0xFF; // a char above 0x7F promoted with its sign
            Format_Char(&o, &spec, code, charCodeFormat);
            break;
        }
        case 's':
        case 'S':
        {
            const void *text = va_arg(ap, const void *);
            Format_Text(&o, &spec, text, c == 's' ? charFormat : otherFormat);
            break;
        }
        case 'n':
        case 'Z':
            // Accepted and ignored: nothing is written, nothing is stored, and no argument is
            // taken (a count written through a caller's pointer is what format-string attacks use).
            break;
        default:
            // Not a conversion: the letter is written as it is.
            Format_PutUnits(&o, r.P - units * unitBytes, static_cast<std::size_t>(units));
            break;
        }
    }
    va_end(ap);
    unsigned char *terminator = o.Dest + o.Pos * unitBytes;
    for (int i = 0; i < unitBytes; ++i)
        terminator[i] = 0;
    return static_cast<int>(o.Pos > 0x7FFFFFFF ? 0x7FFFFFFF : o.Pos);
}

int FormatTextF(int outFormat, int wideFlag, int narrowFormat, int wideFormat, void *dest, std::size_t destUnits,
                const void *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatText(outFormat, wideFlag, narrowFormat, wideFormat, dest, destUnits, format, args);
    va_end(args);
    return n;
}

int FormatWTextV(OvWChar *dest, std::size_t destUnits, const OvWChar *format, va_list args)
{
    EnsureCharCodeFormats();
    return FormatText(WCharCodeFormat, 1, CharCodeFormat, WCharCodeFormat, dest, destUnits, format, args);
}

int FormatWText(OvWChar *dest, std::size_t destUnits, const OvWChar *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatWTextV(dest, destUnits, format, args);
    va_end(args);
    return n;
}

int FormatNTextV(int narrowFormat, char *dest, std::size_t destBytes, const char *format, va_list args)
{
    EnsureCharCodeFormats();
    return FormatText(narrowFormat, 0, narrowFormat, WCharCodeFormat, dest, destBytes, format, args);
}

int FormatNText(int narrowFormat, char *dest, std::size_t destBytes, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatNTextV(narrowFormat, dest, destBytes, format, args);
    va_end(args);
    return n;
}
