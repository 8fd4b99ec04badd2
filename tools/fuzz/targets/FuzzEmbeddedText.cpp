// The embedded-data text form: measured, then decoded into a block of exactly that size and
// into one a byte too small.
#include "FuzzCommon.h"
#include "OvArchive_.h"
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const std::int64_t decoded = EmbeddedTextDecode(text, size, nullptr, 0);
    if (decoded < 0) return 0;
    if (static_cast<std::uint64_t>(decoded) > (std::uint64_t(1) << 26)) std::abort(); // more than the text can hold
    std::uint8_t *out = static_cast<std::uint8_t *>(std::malloc(static_cast<std::size_t>(decoded) + 1));
    if (EmbeddedTextDecode(text, size, out, static_cast<std::uint64_t>(decoded)) != decoded) std::abort();
    if (decoded > 0 && EmbeddedTextDecode(text, size, out, static_cast<std::uint64_t>(decoded - 1)) >= 0) std::abort();
    // In place, as the shader packages are decoded.
    std::vector<char> copy(text, text + size);
    if (static_cast<std::uint64_t>(decoded) <= size &&
        EmbeddedTextDecode(copy.data(), size, copy.data(), size) == decoded &&
        std::memcmp(copy.data(), out, static_cast<std::size_t>(decoded)) != 0)
        std::abort();
    std::free(out);
    return 0;
}
