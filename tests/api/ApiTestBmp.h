// Reading back a 32-bit BMP as SaveTargetImage writes it (54-byte header, bottom-up BGRA rows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct SavedPicture
{
    // Both stay 0, with Pixels empty, when the file could not be read or was not accepted.
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels; // 0xAARRGGBB, top row first
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

inline SavedPicture ReadSavedBmp(const char *path)
{
    SavedPicture picture;
    FILE *file = std::fopen(path, "rb");
    if (!file) return picture;
    std::vector<unsigned char> bytes;
    unsigned char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    auto get32 = [&bytes](std::size_t at) {
        // Little-endian: bytes 00 80 FF D0 give 0xD0FF8000. The top byte is widened to unsigned
        // first, since shifting 0xD0 by 24 would not fit an int.
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    // The size is tested first, so the header reads stay in range.
    if (bytes.size() < 54 || bytes[28] != 32) return picture;
    int width = static_cast<int>(get32(18)), height = static_cast<int>(get32(22));
    if (width <= 0 || height <= 0 || bytes.size() < 54 + static_cast<std::size_t>(width) * height * 4) return picture;
    picture.Width = width;
    picture.Height = height;
    // The file's last row is the picture's top: with height 16, y 0 reads file row 15.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.Pixels.push_back(get32(54 + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4));
    return picture;
}
