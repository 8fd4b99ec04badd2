// Bitmap files made by tests: the bytes of a bottom-up 24-bit or 32-bit BMP from a pixel function.
#pragma once

#include <string>

// width x height pixels, bits 24 (alpha dropped) or 32; pixel(x, y) gives 0xAARRGGBB.
template <class F> std::string MakeTestBmp(int width, int height, int bits, F pixel)
{
    const int bytes = bits / 8, pitch = (width * bytes + 3) & ~3, size = 54 + pitch * height;
    std::string file(static_cast<std::size_t>(size), '\0');
    auto put = [&](int at, unsigned value, int n) {
        for (int i = 0; i < n; ++i) file[static_cast<std::size_t>(at + i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<unsigned>(size), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<unsigned>(width), 4);
    put(22, static_cast<unsigned>(height), 4);
    put(26, 1, 2);
    put(28, static_cast<unsigned>(bits), 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(54 + (height - 1 - y) * pitch + x * bytes, pixel(x, y), bytes);
    return file;
}
