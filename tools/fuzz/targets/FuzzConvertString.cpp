// ConvertString between every pair of formats: the measured size must be what a conversion
// into a block of exactly that size writes, and a smaller block is never overrun.
#include "FuzzCommon.h"
#include "OvChar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzReader in = {data, size};
    const int from = in.Pick(FuzzFormats), to = in.Pick(FuzzFormats);
    const int counted = in.Byte() & 1;
    const std::size_t room = in.Byte();
    // The source with eight zero bytes after it: an uncounted text of any unit size ends
    // in a whole zero unit even when its length is no multiple of the unit.
    std::uint8_t *src = static_cast<std::uint8_t *>(std::malloc(in.Size + 8));
    std::memcpy(src, in.Data, in.Size);
    std::memset(src + in.Size, 0, 8);
    const int unitBytes = CodeFormatUnitSize(from);
    const int srcCount = counted ? static_cast<int>(in.Size / static_cast<std::size_t>(unitBytes)) : -1;

    const int needed = ConvertString(src, srcCount, from, nullptr, 0, to);
    if (needed > 0)
    {
        std::uint8_t *exact = static_cast<std::uint8_t *>(std::malloc(static_cast<std::size_t>(needed)));
        if (ConvertString(src, srcCount, from, exact, static_cast<std::size_t>(needed), to) != needed) std::abort();
        std::free(exact);
    }
    std::uint8_t *small = static_cast<std::uint8_t *>(std::malloc(room ? room : 1));
    const int written = ConvertString(src, srcCount, from, small, room, to);
    if (written > static_cast<int>(room)) std::abort();
    std::free(small);
    std::free(src);
    return 0;
}
