// The library's scanner (ScanText) and its shorthands: formatted input from text of any
// character code format. Called by the joypad detection to read device ids.
#include "OvString.h"
#include "OvChar.h"
#include "OvMemory.h"
#include "OvStringUnits.h"
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Scanner

static bool Scan_IsSpace(std::uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Letters of either case count 10 to 15, and anything else becomes 99, which is above every radix
// passed here. The single comparison therefore rejects both non-digits and digits too large for
// the radix: '8' gives 8 in radix 10 but -1 in radix 8. The zero that ends the input also gives
// -1, so digit loops stop there.
static int Scan_DigitValue(std::uint32_t c, int radix)
{
    int v = c >= '0' && c <= '9' ? static_cast<int>(c - '0')
            : c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a' + 10)
            : c >= 'A' && c <= 'F' ? static_cast<int>(c - 'A' + 10)
                                   : 99;
    return v < radix ? v : -1;
}

// The cap applies to each run of digits, not to a whole number. Scan_Run sizes its floating-point
// text buffer from it, so the two must change together.
enum { SCAN_PART_DIGITS_MAX = 255 };

// Reads at most SCAN_PART_DIGITS_MAX digits while the width allows; returns the digits read.
static int Scan_Digits(const std::uint32_t *in, std::size_t *i, std::size_t *taken, std::size_t width, int radix,
                       std::uint64_t *value)
{
    int digits = 0;
    while (*taken < width && digits < SCAN_PART_DIGITS_MAX)
    {
        int d = Scan_DigitValue(in[*i], radix);
        // The character that ends the run is not consumed; it stays in the input for the next part
        // of the format. Values beyond 64 bits wrap, since the arithmetic is unsigned.
        if (d < 0)
            break;
        *value = *value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        ++*i;
        ++*taken;
        ++digits;
    }
    return digits;
}

// Copies ASCII digits into text for the decimal reading of a floating-point number.
static int Scan_DecimalText(const std::uint32_t *in, std::size_t *i, std::size_t *taken, std::size_t width,
                            char *text, int *n)
{
    int digits = 0;
    // Every digit copied also counts against the field width through taken, which the caller
    // carries on from the sign to the fraction and the exponent. The caller adds the terminating
    // zero to text.
    while (*taken < width && digits < SCAN_PART_DIGITS_MAX && in[*i] >= '0' && in[*i] <= '9')
    {
        text[(*n)++] = static_cast<char>(in[*i]);
        ++*i;
        ++*taken;
        ++digits;
    }
    return digits;
}

// For integers, LONG stores the same 32 bits as DEFAULT. For floating-point conversions LONG
// selects double instead of float, and the set conversion accepts DEFAULT only.
enum
{
    SCAN_LENGTH_DEFAULT,
    SCAN_LENGTH_SHORT,
    SCAN_LENGTH_LONG,
    SCAN_LENGTH_64,
};

// Writes 2, 8 or 4 bytes by length, keeping the low bits of value, so the caller's variable must
// be at least that large. Signed and unsigned conversions share this path because the bit pattern
// is the same. Copying with memcpy asks no particular alignment of dest.
static void Scan_StoreInteger(void *dest, int length, std::uint64_t value)
{
    if (length == SCAN_LENGTH_SHORT)
    {
        std::uint16_t v = static_cast<std::uint16_t>(value);
        std::memcpy(dest, &v, sizeof v);
    }
    else if (length == SCAN_LENGTH_64)
        std::memcpy(dest, &value, sizeof value);
    else
    {
        std::uint32_t v = static_cast<std::uint32_t>(value);
        std::memcpy(dest, &v, sizeof v);
    }
}

// Whether c belongs to the set between set and setEnd (format codes, "^" already taken off).
static bool Scan_InSet(const std::uint32_t *set, const std::uint32_t *setEnd, std::uint32_t c)
{
    for (const std::uint32_t *s = set; s < setEnd;)
    {
        // A dash makes a range only with a character on both sides inside the set. In "a-" or "-a"
        // it fails this test and is compared as an ordinary character.
        if (s + 2 < setEnd && s[1] == '-')
        {
            // A range: its ends are compared by their low bytes, in either order.
            std::uint32_t a = s[0] & 0xFF, b = s[2] & 0xFF;
            std::uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
            if (c >= lo && c <= hi)
                return true;
            s += 3;
            continue;
        }
        if (*s == c)
            return true;
        ++s;
    }
    return false;
}

// Characters (codes of textFormat) converted and encoded into dest of destFormat, at most
// widthUnits units of it. Returns the units written; *i moves past the characters taken.
static std::size_t Scan_StoreChars(const std::uint32_t *in, std::size_t *i, int textFormat, int destFormat,
                                   unsigned char *dest, std::size_t widthUnits, bool stopAtSpace)
{
    int unitBytes = CodeFormatUnitSize(destFormat);
    if (unitBytes < 0)
        return 0;
    std::size_t units = 0;
    // Only string conversions stop at white space; character conversions take spaces like anything
    // else. The zero code that ends the input stops both.
    while (in[*i] && !(stopAtSpace && Scan_IsSpace(in[*i])))
    {
        std::uint32_t code = ConvertCharCodeInit(in[*i], textFormat, destFormat);
        unsigned char encoded[8];
        // A character whose conversion gives 0 produces no bytes: it is consumed from the input
        // but adds nothing to dest or to the unit count.
        int bytes = code ? EncodeChar(code, destFormat, encoded, sizeof encoded) : 0;
        std::size_t n = static_cast<std::size_t>(bytes / unitBytes);
        // A character is never split. If it needs two units and only one is left, the loop ends
        // before consuming it and it stays in the input.
        if (units + n > widthUnits)
            break;
        // With a null dest, as for a suppressed field, units are still counted and the input still
        // advances, so "%*5s" skips just what "%5s" would read.
        if (dest && bytes)
            std::memcpy(dest + units * unitBytes, encoded, static_cast<std::size_t>(bytes));
        units += n;
        ++*i;
    }
    return units;
}

// Writes one zero unit after the text, outside the width that limited it. A buffer for "%8s" thus
// needs room for 9 units.
static void Scan_Terminate(unsigned char *dest, int format, std::size_t units)
{
    int unitBytes = CodeFormatUnitSize(format);
    if (dest && unitBytes > 0)
        std::memset(dest + units * unitBytes, 0, static_cast<std::size_t>(unitBytes));
}

// Decoded texts live on the stack up to this size, and come from the tracked heap above it.
enum { SCAN_STACK_BYTES = 4096 };

// Decodes in two passes: the first, without a destination, gives the size in bytes, and the second
// fills the chosen buffer. The result is either stack itself or a heap block that the caller must
// free, and it is null when the allocation fails.
static std::uint32_t *Scan_Decode(const void *text, int format, std::uint32_t *stack)
{
    int bytes = DecodeString(text, format, nullptr);
    std::uint32_t *codes = bytes + 64 <= SCAN_STACK_BYTES ? stack : static_cast<std::uint32_t *>(OV_ALLOC(bytes));
    if (codes)
        DecodeString(text, format, codes);
    return codes;
}

// Walks the format with f and the input with i, both zero-terminated arrays of codes. The result
// counts the fields stored so far, so a scan that stops early still reports the earlier ones, and
// empty input gives 0. The argument list comes by pointer so that each va_arg advances the one
// list. Suppressed fields take no argument and are not counted.
static int Scan_Run(int textFormat, int wideFlag, int narrowFormat, int wideFormat, const std::uint32_t *in,
                    const std::uint32_t *fmt, va_list *ap)
{
    int charFormat = wideFlag ? wideFormat : narrowFormat;
    int otherFormat = wideFlag ? narrowFormat : wideFormat;
    std::size_t i = 0, f = 0;
    int stored = 0;
    while (fmt[f])
    {
        // Any run of white space in the format matches any run in the input, including none.
        if (Scan_IsSpace(fmt[f]))
        {
            while (Scan_IsSpace(fmt[f]))
                ++f;
            while (Scan_IsSpace(in[i]))
                ++i;
            if (!in[i])
                break;
            continue;
        }
        if (fmt[f] != '%')
        {
            // A literal run: a difference ends the run, not the scan.
            while (fmt[f] && !Scan_IsSpace(fmt[f]) && fmt[f] != '%')
            {
                if (!in[i])
                    break;
                bool same = in[i] == fmt[f];
                ++i;
                ++f;
                if (!same)
                    break;
            }
            // After a mismatch the rest of the run is skipped, so scanning resumes at the next
            // conversion or space. With format "abc%d" and input "abX7", the 'X' is consumed
            // against 'c' and %d then reads 7.
            while (fmt[f] && !Scan_IsSpace(fmt[f]) && fmt[f] != '%')
                ++f;
            continue;
        }

        ++f;
        bool suppress = fmt[f] == '*';
        if (suppress)
            ++f;
        bool hasWidth = false;
        std::size_t width = 0;
        while (fmt[f] >= '0' && fmt[f] <= '9')
        {
            hasWidth = true;
            // The width stops growing once it reaches 100000000, so a long digit string in the
            // format cannot overflow it; the largest possible result is 999999999.
            width = width < 100000000 ? width * 10 + (fmt[f] - '0') : width;
            ++f;
        }
        if (hasWidth && width == 0)
            break;
        int length = SCAN_LENGTH_DEFAULT;
        if (fmt[f] == 'h' || fmt[f] == 'H')
        {
            length = SCAN_LENGTH_SHORT;
            ++f;
        }
        else if (fmt[f] == 'l' || fmt[f] == 'L')
        {
            length = SCAN_LENGTH_LONG;
            ++f;
        }
        else if (fmt[f] == 'I' && fmt[f + 1] == '6' && fmt[f + 2] == '4')
        {
            length = SCAN_LENGTH_64;
            f += 3;
        }
        std::uint32_t conversion = fmt[f];
        if (!conversion)
            break;
        ++f;
        std::size_t limit = hasWidth ? width : Text_NoLimit;

        // Leading white space is skipped for every conversion except characters, and so also for
        // '[' and "%%", where the standard scanf skips none for '['. Input that ends here ends the
        // scan.
        if (conversion != 'c' && conversion != 'C')
        {
            while (Scan_IsSpace(in[i]))
                ++i;
            if (!in[i])
                break;
        }
        if (conversion == '%')
        {
            if (in[i] != '%')
                break;
            ++i;
            continue;
        }

        switch (conversion)
        {
        case 'd': case 'D': case 'u': case 'U': case 'x': case 'X': case 'o': case 'O': case 'i': case 'I':
        {
            std::size_t taken = 0;
            bool negative = false;
            // The sign uses up width: "%3d" on "-1234" reads -12 and leaves "34" for what follows.
            if (taken < limit && in[i] == '-')
            {
                negative = true;
                ++i;
                ++taken;
            }
            int radix = conversion == 'x' || conversion == 'X'   ? 16
                        : conversion == 'o' || conversion == 'O' ? 8
                                                                 : 10;
            std::uint64_t value = 0;
            int digits;
            // The prefix picks the radix for %i: "0x1F" gives 31, "017" gives 15 and "17" gives
            // 17. Looking one code ahead stays inside the input because the current code is '0',
            // not the terminator.
            if ((conversion == 'i' || conversion == 'I') && taken < limit && in[i] == '0')
            {
                if (taken + 1 < limit && in[i + 1] == 'x')
                {
                    i += 2;
                    taken += 2;
                    // The added 1 stands for the zero of the prefix, so "0x" with no hex digit
                    // after it still counts as a number, with value 0.
                    digits = 1 + Scan_Digits(in, &i, &taken, limit, 16, &value);
                }
                else
                    digits = Scan_Digits(in, &i, &taken, limit, 8, &value);
            }
            else
                digits = Scan_Digits(in, &i, &taken, limit, radix, &value);
            if (digits == 0)
                return stored;
            // Negation wraps in 64 bits, and the later cut to the stored size keeps the two's
            // complement value: -5 is stored as 0xFFFFFFFB in 32 bits and as 0xFFFB in 16.
            if (negative)
                value = 0 - value;
            if (!suppress)
            {
                Scan_StoreInteger(va_arg(*ap, void *), length, value);
                ++stored;
            }
            break;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        {
            // Holds three digit runs (whole part, fraction, exponent) of at most
            // SCAN_PART_DIGITS_MAX each, plus the sign, the point, the 'e', the exponent's sign
            // and the terminating zero.
            char text[3 * SCAN_PART_DIGITS_MAX + 8];
            int n = 0;
            std::size_t taken = 0;
            if (taken < limit && in[i] == '-')
            {
                text[n++] = '-';
                ++i;
                ++taken;
            }
            int digits = Scan_DecimalText(in, &i, &taken, limit, text, &n);
            if (taken < limit && in[i] == '.')
            {
                text[n++] = '.';
                ++i;
                ++taken;
                digits += Scan_DecimalText(in, &i, &taken, limit, text, &n);
            }
            // Digits on either side of the point are enough, so ".5" and "5." are both numbers,
            // while "-" or "." alone ends the scan.
            if (digits == 0)
                return stored;
            // The exponent is taken only when digits follow its letter (and sign).
            if (taken < limit && (in[i] == 'e' || in[i] == 'E'))
            {
                std::size_t signLength = in[i + 1] == '-' || in[i + 1] == '+' ? 1 : 0;
                // The width must cover the letter, the sign and at least one digit. "%4f" on
                // "1.5e3" has taken 3 characters by now, so it yields 1.5 and leaves "e3" in the
                // input.
                if (taken + 1 + signLength < limit && in[i + 1 + signLength] >= '0' && in[i + 1 + signLength] <= '9')
                {
                    text[n++] = 'e';
                    if (signLength)
                        text[n++] = static_cast<char>(in[i + 1]);
                    i += 1 + signLength;
                    taken += 1 + signLength;
                    Scan_DecimalText(in, &i, &taken, limit, text, &n);
                }
            }
            text[n] = 0;
            double value = std::strtod(text, nullptr);
            if (!suppress)
            {
                void *dest = va_arg(*ap, void *);
                if (length == SCAN_LENGTH_LONG)
                    std::memcpy(dest, &value, sizeof value);
                else
                {
                    float single = static_cast<float>(value);
                    std::memcpy(dest, &single, sizeof single);
                }
                ++stored;
            }
            break;
        }
        case 'c': case 'C': case 's': case 'S':
        {
            bool isString = conversion == 's' || conversion == 'S';
            // An unbounded copy into the caller's buffer is refused rather than risked.
            if (isString && !hasWidth && !suppress)
                return stored;
            if (!in[i])
                return stored;
            // Lower case writes the text kind chosen by wideFlag and upper case the other one.
            // Called through ScanWText, %s fills a wide buffer and %S a narrow one.
            int destFormat = conversion == 'c' || conversion == 's' ? charFormat : otherFormat;
            unsigned char *dest = suppress ? nullptr : static_cast<unsigned char *>(va_arg(*ap, void *));
            // Without a width, %c takes one unit, and only a suppressed %s can be unlimited here.
            // Character fields get no terminator, so "%4c" fills at most 4 units and nothing more.
            std::size_t units = Scan_StoreChars(in, &i, textFormat, destFormat, dest, hasWidth ? width : isString ? Text_NoLimit : 1, isString);
            if (isString)
                Scan_Terminate(dest, destFormat, units);
            if (!suppress)
                ++stored;
            break;
        }
        case '[':
        {
            bool negate = fmt[f] == '^';
            if (negate)
                ++f;
            const std::uint32_t *set = fmt + f;
            while (fmt[f] && fmt[f] != ']')
                ++f;
            // Tested before va_arg, so a rejected set takes no argument and writes nothing. An
            // unclosed set, a length prefix, or a stored field without a width each end the scan.
            if (!fmt[f] || length != SCAN_LENGTH_DEFAULT || (!hasWidth && !suppress))
                return stored;
            const std::uint32_t *setEnd = fmt + f;
            ++f;
            int unitBytes = CodeFormatUnitSize(textFormat);
            unsigned char *dest = suppress ? nullptr : static_cast<unsigned char *>(va_arg(*ap, void *));
            std::size_t units = 0, matched = 0;
            // Continues while membership differs from negate, which serves both kinds of set.
            // "%15[0-9a-f]" on "12ab-3" stores "12ab" and leaves "-3". Text is written in
            // textFormat itself, without the conversion that %s applies, and white space is taken
            // if the set admits it.
            while (in[i] && Scan_InSet(set, setEnd, in[i]) != negate)
            {
                unsigned char encoded[8];
                int bytes = EncodeChar(in[i], textFormat, encoded, sizeof encoded);
                std::size_t n = static_cast<std::size_t>(bytes / unitBytes);
                if (units + n > limit)
                    break;
                if (dest && bytes)
                    std::memcpy(dest + units * unitBytes, encoded, static_cast<std::size_t>(bytes));
                units += n;
                ++matched;
                ++i;
            }
            // An empty match ends the scan before the terminator is written, leaving the caller's
            // buffer untouched.
            if (matched == 0)
                return stored;
            Scan_Terminate(dest, textFormat, units);
            if (!suppress)
                ++stored;
            break;
        }
        default: return stored;
        }
    }
    return stored;
}

int ScanText(int textFormat, int wideFlag, int narrowFormat, int wideFormat, const void *input, const void *format,
             va_list args)
{
    // These cases return 0 before anything is decoded, the same result as a scan that stored
    // nothing.
    if (CodeFormatUnitSize(textFormat) < 0 || !input || !format)
        return 0;
    std::uint32_t inputStack[SCAN_STACK_BYTES / 4], formatStack[SCAN_STACK_BYTES / 4];
    std::uint32_t *in = Scan_Decode(input, textFormat, inputStack);
    std::uint32_t *fmt = Scan_Decode(format, textFormat, formatStack);
    int stored = 0;
    if (in && fmt)
    {
        va_list ap;
        // Scan_Run needs a pointer to a va_list. Where that type is an array, the parameter args
        // has decayed to a pointer and its address would have the wrong type, so a local copy is
        // passed instead.
        va_copy(ap, args);
        stored = Scan_Run(textFormat, wideFlag, narrowFormat, wideFormat, in, fmt, &ap);
        va_end(ap);
    }
    // Each text is released on its own, because one may be on the heap while the other is on the
    // stack or failed to allocate.
    if (in && in != inputStack)
        OV_FREE(in);
    if (fmt && fmt != formatStack)
        OV_FREE(fmt);
    return stored;
}

// Takes the destinations as variable arguments and hands them to ScanText as a list; each must
// point to storage of the size its conversion writes.
int ScanTextF(int textFormat, int wideFlag, int narrowFormat, int wideFormat, const void *input, const void *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = ScanText(textFormat, wideFlag, narrowFormat, wideFormat, input, format, args);
    va_end(args);
    return n;
}

int ScanWText(const OvWChar *input, const OvWChar *format, ...)
{
    // Has to come before the two format variables are read as arguments below.
    EnsureCharCodeFormats();
    va_list args;
    va_start(args, format);
    int n = ScanText(WCharCodeFormat, 1, CharCodeFormat, WCharCodeFormat, input, format, args);
    va_end(args);
    return n;
}
