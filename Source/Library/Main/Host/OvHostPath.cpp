// UTF-16 and UTF-8 path conversion for the host files (OvFileHost, OvLogHost).
#include "OvHostPath.h"

// Converts paths between UTF-16 and UTF-8 one code point at a time, swapping the separators on the
// way. Both directions check the room for each character plus the final zero before writing it,
// and return -1 when it runs out, leaving the output unterminated.
int HostPath_ToNative(const OvWChar *path, char *out, std::size_t outBytes)
{
    if (!path || !out || outBytes == 0) return -1;
    std::size_t n = 0;
    for (std::size_t i = 0; path[i]; ++i)
    {
        std::uint32_t c = static_cast<std::uint16_t>(path[i]);
        const std::uint32_t next = static_cast<std::uint16_t>(path[i + 1]);
        // A surrogate pair becomes one code point: D83D DE00 gives 0x1F600. An unpaired half goes
        // through as three bytes. Reading path[i + 1] stays in bounds because path[i] is not the
        // terminator.
        if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (c == '\\') c = '/';
        const std::size_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (n + bytes >= outBytes) return -1;
        unsigned char *o = reinterpret_cast<unsigned char *>(out + n);
        static const unsigned char leads[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        // Fills the trailing bytes from the last one back, six bits each; the remaining bits join
        // the lead byte. U+3042 becomes E3 81 82.
        for (std::size_t k = bytes - 1; k > 0; --k)
        {
            o[k] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        o[0] = static_cast<unsigned char>(leads[bytes] | c);
        n += bytes;
    }
    out[n] = 0;
    return 0;
}

int HostPath_FromNative(const char *text, OvWChar *out, std::size_t outUnits, int separators)
{
    if (!text || !out || outUnits == 0) return -1;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    std::size_t n = 0;
    while (*s)
    {
        std::uint32_t c = *s++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        // The terminating zero is no continuation byte, so a sequence cut off at the end of the
        // text stops here without reading past it.
        for (; more > 0 && (*s & 0xC0) == 0x80; --more) c = (c << 6) | (*s++ & 0x3F);
        if (more || c > 0x10FFFF) c = 0xFFFD; // a damaged sequence keeps its place as U+FFFD
        if (separators && c == '/') c = '\\';
        const std::size_t units = c >= 0x10000 ? 2 : 1;
        if (n + units >= outUnits) return -1;
        if (units == 2)
        {
            out[n++] = static_cast<OvWChar>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<OvWChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            out[n++] = static_cast<OvWChar>(c);
    }
    out[n] = 0;
    return 0;
}
