// A stand-in for OvLog in programs built without the library: ovarc links this file and
// OvNativeMemory.cpp beside OvArchive_ and OvArchiveWriter, and prints the line it keeps.
#include "OvNativeShim.h"
#include "OvLog.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

static struct
{
    char LastLog[1024];
    int Echo;
} NativeShim;

int Log_AddText(const OvWChar *text)
{
    // UTF-16 to UTF-8, bounded by the buffer; the line break is dropped.
    std::size_t n = 0;
    const std::size_t room = sizeof NativeShim.LastLog - 5;
    for (std::size_t i = 0; text[i] && n < room; ++i)
    {
        std::uint32_t c = static_cast<std::uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(text[++i]) - 0xDC00);
        if (c == '\n') continue;
        char *o = NativeShim.LastLog + n;
        if (c < 0x80) { o[0] = static_cast<char>(c); n += 1; }
        else if (c < 0x800) { o[0] = static_cast<char>(0xC0 | c >> 6); o[1] = static_cast<char>(0x80 | (c & 0x3F)); n += 2; }
        else if (c < 0x10000) { o[0] = static_cast<char>(0xE0 | c >> 12); o[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F)); o[2] = static_cast<char>(0x80 | (c & 0x3F)); n += 3; }
        else { o[0] = static_cast<char>(0xF0 | c >> 18); o[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F)); o[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F)); o[3] = static_cast<char>(0x80 | (c & 0x3F)); n += 4; }
    }
    NativeShim.LastLog[n] = 0;
    if (NativeShim.Echo) std::fprintf(stderr, "%s\n", NativeShim.LastLog);
    return 0;
}

const char *NativeShim_LastLog() { return NativeShim.LastLog; }
void NativeShim_ClearLog() { NativeShim.LastLog[0] = 0; }
void NativeShim_SetEcho(int echo) { NativeShim.Echo = echo; }
