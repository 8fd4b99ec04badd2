// Host side of the character code module: the C library's iconv reads a code page in place of
// the system's MultiByteToWideChar. Called only by OvChar.cpp while it builds its tables.
#include "OvCharPlatform.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <pthread.h>

// One converter per code page, opened on first use; a table build asks 65536 times.
static struct
{
    pthread_mutex_t Lock;
    int CodePage[8];
    iconv_t Converter[8];
    int Count;
} CharHost = {PTHREAD_MUTEX_INITIALIZER, {}, {}, 0};

int Char_System_OEMCodePage() { return 932; }

int Char_System_DecodeCodePage(int codePage, const char *bytes, OvWChar *out, int outUnits)
{
    if (!bytes || !out || outUnits <= 0) return 0;
    pthread_mutex_lock(&CharHost.Lock);
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
    for (int i = 0; i < CharHost.Count; ++i)
        if (CharHost.CodePage[i] == codePage) converter = CharHost.Converter[i];
    if (converter == reinterpret_cast<iconv_t>(-1) && CharHost.Count < 8)
    {
        char name[16];
        std::snprintf(name, sizeof name, "CP%d", codePage);
        converter = iconv_open("UTF-16LE", name);
        if (converter != reinterpret_cast<iconv_t>(-1))
        {
            CharHost.CodePage[CharHost.Count] = codePage;
            CharHost.Converter[CharHost.Count++] = converter;
        }
    }
    int units = 0;
    if (converter != reinterpret_cast<iconv_t>(-1))
    {
        // The terminating zero is converted as well, as the system's reader counts it.
        char *in = const_cast<char *>(bytes);
        std::size_t inLeft = std::strlen(bytes) + 1;
        char *o = reinterpret_cast<char *>(out);
        std::size_t outLeft = static_cast<std::size_t>(outUnits) * sizeof(OvWChar);
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0)
            units = static_cast<int>((static_cast<std::size_t>(outUnits) * sizeof(OvWChar) - outLeft) / sizeof(OvWChar));
    }
    pthread_mutex_unlock(&CharHost.Lock);
    return units;
}
