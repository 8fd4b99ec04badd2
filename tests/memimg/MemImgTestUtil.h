// Pixel access and setting resets shared by the software image tests.
#pragma once

#include "OvMemImg.h"
#include <cstring>

// A pixel of a 16- or 32-bit view as 0xAARRGGBB (5- and 6-bit channels widened by repeating
// their top bits; alpha 0xff where the image has none).
inline std::uint32_t TestMemImg_Get(const MEMIMG *m, int x, int y)
{
    const MemImgBuffer *b = m->Buffer;
    const std::uint8_t *p = m->Pixels + y * b->Pitch + x * b->Format->BytesPerPixel;
    std::uint32_t v = 0;
    std::memcpy(&v, p, b->Format->BytesPerPixel);
    if (b->ColorType == 1) return b->UseAlpha ? v : v | 0xff000000u;
    std::uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, bl = v & 31;
    std::uint32_t a = b->UseAlpha ? (v >> 16) & 255 : 255;
    return a << 24 | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (bl << 3 | bl >> 2);
}

inline void TestMemImg_Set(MEMIMG *m, int x, int y, std::uint32_t argb)
{
    const MemImgBuffer *b = m->Buffer;
    std::uint8_t *p = m->Pixels + y * b->Pitch + x * b->Format->BytesPerPixel;
    std::uint32_t v = argb;
    if (b->ColorType == 0)
        v = ((argb >> 8) & 0xf800) | ((argb >> 5) & 0x7e0) | ((argb >> 3) & 0x1f) | (b->UseAlpha ? ((argb >> 8) & 0xff0000u) | 0xff000000u : 0);
    std::memcpy(p, &v, b->Format->BytesPerPixel);
}

// Back to the settings the drawing tests assume: no draw area, opaque, unchanged colour.
inline void TestMemImg_ResetSettings()
{
    MemImg_SetDrawArea(0, 0, 0x7fffffff, 0x7fffffff);
    MemImg_SetBlendMode(0, 255);
    MemImg_SetDrawBright(255, 255, 255);
}
