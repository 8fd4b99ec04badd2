// FormatText with fuzzed formats and arguments. Every argument slot a format can reach holds
// something it may read as any conversion: the pointers lead to a text that ends in every
// unit size, the doubles come from the input. Formats with more conversions than slots are cut.
#include "FuzzCommon.h"
#include "OvChar.h"
#include "OvString.h"
#include <cstdarg>

static const int FUZZ_SLOTS = 48;

static int Fuzz_Format(int outFormat, int wideFlag, int narrowFormat, int wideFormat, void *dest, std::size_t destUnits,
                       const void *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatText(outFormat, wideFlag, narrowFormat, wideFormat, dest, destUnits, format, args);
    va_end(args);
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzReader in = {data, size};
    const int outFormat = in.Pick(FuzzFormats), narrowFormat = in.Pick(FuzzFormats), wideFormat = in.Pick(FuzzFormats);
    const int wideFlag = in.Byte() & 1;
    const std::size_t destUnits = in.Byte() % 96 + 1;
    double d[8];
    for (double &v : d)
    {
        std::uint64_t bits = static_cast<std::uint64_t>(in.Word()) << 32 | in.Word();
        std::memcpy(&v, &bits, sizeof v);
    }
    // "a" and "\u3042" in UTF-32LE, then zeros: a text that ends whatever the unit size.
    static const std::uint8_t text[32] = {'a', 0, 0, 0, 0x42, 0x30, 0, 0};
    const void *t = text;

    // Each conversion or '*' takes at most two slots (a long double takes two); beyond the
    // slots a format would read what no caller passed.
    std::size_t takers = 0;
    for (std::size_t i = 0; i < in.Size; ++i)
        if (in.Data[i] == '%' || in.Data[i] == '*') ++takers;
    if (takers * 2 > FUZZ_SLOTS - 8) return 0;

    const int unitBytes = CodeFormatUnitSize(outFormat);
    // Eight zero bytes after the format: it ends in a whole zero unit of any unit size.
    std::uint8_t *format = static_cast<std::uint8_t *>(std::malloc(in.Size + 8));
    std::memcpy(format, in.Data, in.Size);
    std::memset(format + in.Size, 0, 8);
    std::uint8_t *dest = static_cast<std::uint8_t *>(std::malloc(destUnits * static_cast<std::size_t>(unitBytes)));
    const int n = Fuzz_Format(outFormat, wideFlag, narrowFormat, wideFormat, dest, destUnits, format,
                              d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7],
                              t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t,
                              t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t);
    if (n < 0 || static_cast<std::size_t>(n) >= destUnits) std::abort(); // the terminator always fits
    std::free(dest);
    std::free(format);
    return 0;
}
