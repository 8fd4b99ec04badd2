// ScanText with fuzzed input and formats. Every destination slot is an 8 KiB block, more than
// a stored value can need for inputs of this size; formats with more slots than that are cut.
#include "FuzzCommon.h"
#include "OvString.h"
#include <cstdarg>

static const int FUZZ_SLOTS = 32;
static const std::size_t FUZZ_SLOT_BYTES = 8192;

static int Fuzz_Scan(int textFormat, int wideFlag, int narrowFormat, int wideFormat, const void *input, const void *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = ScanText(textFormat, wideFlag, narrowFormat, wideFormat, input, format, args);
    va_end(args);
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzReader in = {data, size};
    const int textFormat = in.Pick(FuzzFormats), narrowFormat = in.Pick(FuzzFormats), wideFormat = in.Pick(FuzzFormats);
    const int wideFlag = in.Byte() & 1;
    // The rest: the format, a zero byte, the input text.
    const std::uint8_t *split = static_cast<const std::uint8_t *>(std::memchr(in.Data, 0, in.Size));
    const std::size_t formatBytes = split ? static_cast<std::size_t>(split - in.Data) : in.Size;
    const std::size_t inputBytes = split ? in.Size - formatBytes - 1 : 0;
    if (inputBytes > 1024) return 0;
    std::size_t takers = 0;
    for (std::size_t i = 0; i < formatBytes; ++i)
        if (in.Data[i] == '%') ++takers;
    if (takers > FUZZ_SLOTS) return 0;

    std::uint8_t *format = static_cast<std::uint8_t *>(std::calloc(formatBytes + 8, 1));
    std::memcpy(format, in.Data, formatBytes);
    std::uint8_t *input = static_cast<std::uint8_t *>(std::calloc(inputBytes + 8, 1));
    if (inputBytes) std::memcpy(input, split + 1, inputBytes);
    // Made once: fresh blocks for every run would cost more in page faults than the scan.
    static void *s[FUZZ_SLOTS];
    if (!s[0])
        for (void *&slot : s) slot = std::calloc(FUZZ_SLOT_BYTES, 1);
    const int n = Fuzz_Scan(textFormat, wideFlag, narrowFormat, wideFormat, input, format,
                            s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15],
                            s[16], s[17], s[18], s[19], s[20], s[21], s[22], s[23], s[24], s[25], s[26], s[27], s[28], s[29],
                            s[30], s[31]);
    if (n < -1 || n > FUZZ_SLOTS) std::abort();
    std::free(input);
    std::free(format);
    return 0;
}
