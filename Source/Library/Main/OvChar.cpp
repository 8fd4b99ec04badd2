// Character code conversion. Provisional: UTF-16 <-> UTF-8 only.
#include "OvChar.h"

int Charset = 0, CharCodeFormat = 0, WCharCodeFormat = 0;

int InitializeCharCodeTables() { return 0; }
int ChooseDefaultCodeFormats() { if (!Charset) { Charset = 1; CharCodeFormat = 932; WCharCodeFormat = 1200; } return 0; }

int ConvertString(const void *src, int srcCount, int srcFormat, void *dest, std::size_t destBytes, int destFormat)
{
    // Decode to code points, encode into the destination.
    std::size_t out = 0;
    unsigned char tmp[8];
    auto put = [&](const unsigned char *b, std::size_t n) { if (dest && out + n <= destBytes) for (std::size_t i = 0; i < n; ++i) static_cast<unsigned char *>(dest)[out + i] = b[i]; out += n; };
    int i = 0;
    for (;;)
    {
        if (srcCount >= 0 && i >= srcCount) break;
        std::uint32_t c;
        if (srcFormat == 1200) { const std::uint16_t *s = static_cast<const std::uint16_t *>(src); c = s[i++]; if (c >= 0xD800 && c < 0xDC00 && s[i] >= 0xDC00 && s[i] < 0xE000) c = 0x10000 + ((c & 0x3FF) << 10) + (s[i++] & 0x3FF); }
        else { const unsigned char *s = static_cast<const unsigned char *>(src); c = s[i++]; if (c >= 0xC0) { int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1; c &= 0x3F >> n; while (n-- && s[i]) c = (c << 6) | (s[i++] & 0x3F); } }
        if (!c) break;
        if (destFormat == 1200) { if (c >= 0x10000) { c -= 0x10000; std::uint16_t u[2] = {(std::uint16_t)(0xD800 + (c >> 10)), (std::uint16_t)(0xDC00 + (c & 0x3FF))}; put((unsigned char *)u, 4); } else { std::uint16_t u = (std::uint16_t)c; put((unsigned char *)&u, 2); } }
        else { std::size_t n; if (c < 0x80) { tmp[0] = (unsigned char)c; n = 1; } else if (c < 0x800) { tmp[0] = 0xC0 | (c >> 6); tmp[1] = 0x80 | (c & 0x3F); n = 2; } else if (c < 0x10000) { tmp[0] = 0xE0 | (c >> 12); tmp[1] = 0x80 | ((c >> 6) & 0x3F); tmp[2] = 0x80 | (c & 0x3F); n = 3; } else { tmp[0] = 0xF0 | (c >> 18); tmp[1] = 0x80 | ((c >> 12) & 0x3F); tmp[2] = 0x80 | ((c >> 6) & 0x3F); tmp[3] = 0x80 | (c & 0x3F); n = 4; } put(tmp, n); }
    }
    unsigned char z[2] = {0, 0};
    put(z, destFormat == 1200 ? 2 : 1);
    return (int)out;
}
