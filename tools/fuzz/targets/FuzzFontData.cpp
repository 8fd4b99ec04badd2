// The check a font file passes before DirectWrite sees it (LoadFontData): sfnt table
// directories and TrueType collection headers read from fuzzed bytes. Every face it accepts
// must name tables that lie inside the data.
#include "FuzzCommon.h"
#include "OvText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int faces = Text_CheckFontData(data, size);
    if (faces == 0 || faces < -1) std::abort(); // a count of faces, or -1
    // Accepted data stays accepted with bytes appended: offsets only count from the start.
    if (faces > 0)
    {
        std::uint8_t *longer = static_cast<std::uint8_t *>(std::malloc(size + 16));
        std::memcpy(longer, data, size);
        std::memset(longer + size, 0, 16);
        if (Text_CheckFontData(longer, size + 16) != faces) std::abort();
        std::free(longer);
    }
    return 0;
}
