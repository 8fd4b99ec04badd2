// Unit-level helpers shared by the text modules (OvChar.cpp, OvString.cpp, OvStringFormat.cpp,
// OvStringScan.cpp); not for other modules.
#pragma once

#include "OvChar.h"
#include <cstring>

const std::size_t Text_NoLimit = static_cast<std::size_t>(-1);

// Text ended by a terminator read a word at a time: an aligned word never reaches into another
// page, so the bytes it holds past the terminator are readable ones, and the sanitizers are
// told not to count them as an overrun (functions that read so carry TEXT_NO_SANITIZE_ADDRESS).
#if defined(__GNUC__)
typedef std::uint64_t __attribute__((__may_alias__)) Text_AliasedWord;
#define TEXT_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#elif defined(_MSC_VER)
typedef std::uint64_t Text_AliasedWord;
#define TEXT_NO_SANITIZE_ADDRESS __declspec(no_sanitize_address)
#else
typedef std::uint64_t Text_AliasedWord;
#define TEXT_NO_SANITIZE_ADDRESS
#endif

inline bool Text_HasZeroByte(std::uint64_t v) { return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0; }

inline bool Text_IsBigEndian(int format) { return format == CodeFormatUTF16BE || format == CodeFormatUTF32BE; }

// The unit at p as a number in the format's byte order.
inline std::uint32_t Text_Unit(const unsigned char *p, int unitBytes, bool big)
{
    switch (unitBytes)
    {
    case 1: return p[0];
    case 2: return big ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8);
    default:
        return big ? (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                   : (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
}

inline void Text_SetUnit(unsigned char *p, int unitBytes, bool big, std::uint32_t v)
{
    for (int i = 0; i < unitBytes; ++i)
        p[big ? unitBytes - 1 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

// Units before the terminator, looking at no more than limit units.
inline std::size_t Text_Units(const unsigned char *p, int unitBytes, std::size_t limit = Text_NoLimit)
{
    std::size_t n = 0;
    if (unitBytes == 1)
    {
        const void *zero = limit == Text_NoLimit ? p + std::strlen(reinterpret_cast<const char *>(p))
                                                 : std::memchr(p, 0, limit);
        return zero ? static_cast<std::size_t>(static_cast<const unsigned char *>(zero) - p) : limit;
    }
    while (n < limit && Text_Unit(p + n * unitBytes, unitBytes, false) != 0)
        ++n;
    return n;
}
