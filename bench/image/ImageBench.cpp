// Image decoding speed: a 24-bit BMP and an uncompressed DDS in MB/s of pixels beside a plain
// memcpy of the same bytes, and a PNG through WIC beside zlib's inflate of the same PNG's
// compressed data. Run by tools/bench.sh; figures only, no verdicts.
#include "OvBaseImage.h"
#include "OvImageReaders.h"
#include "OvMemory.h"
#include <objbase.h>
#include "OvWinAPI.h"
#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

typedef std::vector<std::uint8_t> Bytes;

// CPU time of this thread: the machine is shared, and wall time measures the neighbours too.
static double BenchNow()
{
    FILETIME creation, exit, kernel, user;
    GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
    auto seconds = [](const FILETIME &t) { return static_cast<double>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7; };
    return seconds(kernel) + seconds(user);
}

// Seconds of one run: repeated for a quarter second (the clock ticks coarsely under Wine), best of three.
template <class Work> static double BenchTime(Work work)
{
    double best = 1e9;
    for (int pass = 0; pass < 3; ++pass)
    {
        int runs = 0;
        double start = BenchNow(), elapsed = 0;
        do
        {
            work();
            ++runs;
            elapsed = BenchNow() - start;
        } while (elapsed < 0.25);
        best = elapsed / runs < best ? elapsed / runs : best;
    }
    return best;
}

static double BenchMBs(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds; }

static void Put32(Bytes &b, std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i)); }

// Smooth gradients with some noise, as pictures are.
static std::uint8_t BenchPixel(int x, int y, int c, std::uint32_t &state)
{
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>((x * (c + 1) + y * 2) / 5 + ((state >> 16) % 8 == 0 ? (state >> 20) % 5 : 0));
}

static Bytes BenchBmp24(int w, int h)
{
    const std::size_t row = (static_cast<std::size_t>(w) * 3 + 3) & ~static_cast<std::size_t>(3);
    Bytes b(54 + row * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(w));
    Put32(b, 22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    std::uint32_t state = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) b[54 + row * y + x] = BenchPixel(x / 3, y, x % 3, state);
    return b;
}

static Bytes BenchDds32(int w, int h)
{
    Bytes b(128 + static_cast<std::size_t>(w) * h * 4, 0);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x100f);
    Put32(b, 12, static_cast<std::uint32_t>(h));
    Put32(b, 16, static_cast<std::uint32_t>(w));
    Put32(b, 20, static_cast<std::uint32_t>(w * 4));
    Put32(b, 76, 32);
    Put32(b, 80, 0x41);
    Put32(b, 88, 32);
    Put32(b, 92, 0xff0000);
    Put32(b, 96, 0xff00);
    Put32(b, 100, 0xff);
    Put32(b, 104, 0xff000000);
    Put32(b, 108, 0x1000);
    std::uint32_t state = 2;
    for (std::size_t i = 128; i < b.size(); ++i) b[i] = BenchPixel(static_cast<int>((i - 128) / 4 % w), static_cast<int>((i - 128) / 4 / w), static_cast<int>(i % 4), state);
    return b;
}

static Bytes BenchReadFile(const wchar_t *path)
{
    Bytes data;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return data;
    data.resize(GetFileSize(file, nullptr));
    DWORD got = 0;
    ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(file);
    return data;
}

// The zlib stream of a PNG: its IDAT chunks joined.
static Bytes BenchPngIdat(const Bytes &png)
{
    Bytes z;
    for (std::size_t at = 8; at + 12 <= png.size();)
    {
        std::uint32_t length = static_cast<std::uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) z.insert(z.end(), png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + length));
        at += 12 + length;
    }
    return z;
}

// One decode of the file from memory; the pixel bytes it made (0 when it failed).
static std::size_t BenchDecode(const Bytes &file)
{
    BaseImage image;
    if (BaseImage_LoadFile(nullptr, nullptr, file.data(), file.size(), &image) < 0) return 0;
    std::size_t bytes = static_cast<std::size_t>(image.Pitch) * image.Height;
    BaseImage_Release(&image);
    return bytes;
}

// Each timed unit repeats the work until about 4 MiB of pixels were made, so that the clock's
// own cost (a system call per reading under Wine) stays out of small images' figures.
static void BenchBesideMemcpy(const char *name, const Bytes &file)
{
    const std::size_t bytes = BenchDecode(file);
    if (!bytes) { std::printf("%-26s decode failed\n", name); return; }
    const std::size_t repeat = (4u << 20) / bytes + 1;
    Bytes from(file.end() - static_cast<long>(bytes), file.end()), to(bytes);
    double decode = BenchTime([&] { for (std::size_t i = 0; i < repeat; ++i) BenchDecode(file); });
    double copy = BenchTime([&] { for (std::size_t i = 0; i < repeat; ++i) std::memcpy(to.data(), from.data(), bytes); });
    // The same copy into a new block of the library's heap, as every decoded image needs.
    double fresh = BenchTime([&] {
        for (std::size_t i = 0; i < repeat; ++i)
        {
            void *block = OV_ALLOC(bytes);
            std::memcpy(block, from.data(), bytes);
            OV_FREE(block);
        }
    });
    const std::size_t total = bytes * repeat;
    std::printf("%-26s %8.1f MB/s   memcpy %8.1f MB/s (%.2fx)   new block + memcpy %8.1f MB/s (%.2fx)\n", name, BenchMBs(total, decode),
                BenchMBs(total, copy), copy / decode, BenchMBs(total, fresh), fresh / decode);
}

int main()
{
    WinAPI_EnsureLoaded();
    // As after the library's start-up: COM started on this thread, the image tables built.
    WINAPI_PROC(CoInitializeEx)(nullptr, COINIT_APARTMENTTHREADED);
    BaseImage_Initialize();
    std::printf("image decode, MB/s of decoded pixels (CPU time, best of 3)\n");
    // Large images get fresh pages from the system each time (their cost shows in the "new
    // block" column); small ones come from the heap's pages already in use.
    const int sizes[2][2] = {{1024, 1024}, {96, 64}};
    char name[64];
    for (const int *size : sizes)
    {
        std::snprintf(name, sizeof name, "BMP 24-bit %dx%d", size[0], size[1]);
        BenchBesideMemcpy(name, BenchBmp24(size[0], size[1]));
        std::snprintf(name, sizeof name, "DDS A8R8G8B8 %dx%d", size[0], size[1]);
        BenchBesideMemcpy(name, BenchDds32(size[0], size[1]));
    }
    const int w = 1024, h = 1024;

    BaseImage picture;
    BaseImage_CreateB8G8R8A8(w, h, &picture);
    std::uint32_t state = 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x)
            static_cast<std::uint8_t *>(picture.Pixels)[static_cast<std::size_t>(y) * picture.Pitch + x] = x % 4 == 3 ? 255 : BenchPixel(x / 4, y, x % 4, state);
    if (BaseImage_SaveFile(L"bench_image.png", &picture) < 0) { std::printf("PNG: WIC encoder failed\n"); return 1; }
    BaseImage_Release(&picture);
    const Bytes png = BenchReadFile(L"bench_image.png"), idat = BenchPngIdat(png);
    const std::size_t bytes = BenchDecode(png);
    Bytes raw(static_cast<std::size_t>(w) * h * 4 + h + 1024);
    uLongf rawLength = static_cast<uLongf>(raw.size());
    if (!bytes || uncompress(raw.data(), &rawLength, idat.data(), static_cast<uLong>(idat.size())) != Z_OK)
    {
        std::printf("PNG: decode or inflate failed\n");
        return 1;
    }
    double decode = BenchTime([&] { BenchDecode(png); });
    double inflate = BenchTime([&] {
        uLongf length = static_cast<uLongf>(raw.size());
        uncompress(raw.data(), &length, idat.data(), static_cast<uLong>(idat.size()));
    });
    std::printf("%-26s %8.1f MB/s   zlib inflate of its data %8.1f MB/s   ratio %.2fx inflate   (%zu bytes of PNG)\n", "PNG through WIC",
                BenchMBs(bytes, decode), BenchMBs(rawLength, inflate), inflate / decode, png.size());
    BaseImage_Terminate();
    WINAPI_PROC(CoUninitialize)();
    return 0;
}
