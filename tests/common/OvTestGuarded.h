// Bytes that end exactly where readable memory ends, so that reading one byte past them
// faults: before a no-access page on Windows, at the end of a block of their own size on the
// build machine, whose native tests run under AddressSanitizer.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#if defined(_WIN32)
#include <windows.h>
#endif

struct GuardedText
{
    unsigned char *Region = nullptr;
    const void *Text = nullptr;
#if defined(_WIN32)
    explicit GuardedText(const std::string &b)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size_t page = info.dwPageSize;
        Region = static_cast<unsigned char *>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(Region + page, page, PAGE_NOACCESS, &old);
        unsigned char *start = Region + page - b.size();
        memcpy(start, b.data(), b.size());
        Text = start;
    }
    ~GuardedText() { VirtualFree(Region, 0, MEM_RELEASE); }
#else
    explicit GuardedText(const std::string &b)
    {
        Region = static_cast<unsigned char *>(std::malloc(b.size() ? b.size() : 1));
        std::memcpy(Region, b.data(), b.size());
        Text = Region;
    }
    ~GuardedText() { std::free(Region); }
#endif
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;
};
