// MEMIMG software images: pixel buffers in system memory that the graphics core draws into
// when the Direct3D 11 back end is not running, shared by reference-counted views. Used by the
// graphics core's software screens (OvGraphics) and its GDI present.
#pragma once

#include "OvBaseImage.h"

enum { MEMIMG_VALID_MARK = 0x12345678 };

struct MemImgBuffer
{
    int RefCount;
    int Width, Height;
    int Pitch;
    int PitchShift;             // log2 of the pitch when it is a power of two, else -1
    const ColorFormat *Format;  // one of the static software image formats
    std::uint32_t TransColor;
    int ColorType;              // 0 16-bit, 1 32-bit, 2 8-bit value, 3 16-bit value
    int UsePalette, UseAlpha;
    int UserMemory;             // the pixel memory belongs to the caller
    std::uint8_t *PaletteTable; // 2048 bytes; the palette proper starts 1024 bytes in
    std::uint8_t *Pixels;
    std::uint8_t *AlphaPlane;
    std::uint8_t *WorkBuffer;
};

struct MEMIMG
{
    std::uint32_t ValidMark;
    int Width, Height;
    std::uint8_t *Pixels;       // the view's first pixel
    std::uint8_t *Alpha;        // the view's first alpha value, or null
    MemImgBuffer *Buffer;
};

int MemImg_Create(MEMIMG *view, int width, int height, int pitch, std::uint32_t transColor, int colorType,
                  int usePalette, int useAlpha, int workBuffers, void *userMemory);
int MemImg_CreateSimple(MEMIMG *view, int width, int height, int colorType);
int MemImg_IsValid(const MEMIMG *view);
int MemImg_SubView(MEMIMG *out, const MEMIMG *source, int x, int y, int width, int height);
int MemImg_Release(MEMIMG *view);
// rect: left, top, right, bottom or null; the clipping rules of the software clear.
int MemImg_Fill(MEMIMG *view, const int *rect, std::uint32_t value);
int MemImg_Blt(MEMIMG *dest, const MEMIMG *source, const int *sourceRect, int x, int y);
const ColorFormat *MemImg_GetColorFormat(int colorType, int useAlpha, int usePalette);

// The software drawing settings the graphics core copies in before it draws.
struct MemImgDrawSettings
{
    int DrawArea[4];  // left, top inclusive; right, bottom exclusive
    int BlendMode;    // 0 none, 1 alpha, 2 add, 3 subtract, 4 multiply
    int BlendParam;   // 0-255, scales the source alpha
    int DrawBright[3];// red, green, blue multipliers, 255 = unchanged
};

int MemImg_SetDefaultColorType(int colorType);
int MemImg_GetDefaultColorType();
int MemImg_SetDrawArea(int left, int top, int right, int bottom);
// Modes outside 0-4 are refused (-1) and leave the setting as it was; param is clamped to 0-255.
int MemImg_SetBlendMode(int mode, int param);
int MemImg_SetDrawBright(int r, int g, int b); // each clamped to 0-255
const MemImgDrawSettings *MemImg_GetDrawSettings();

// Software drawing (OvMemImgDraw.cpp). Each draws into `dest` clipped to the draw area and the
// view, with the blend mode, parameter and draw brightness above, giving the pixels Direct3D 11
// gives for the same draw (pixel centres at +0.5, top-left fill rule, texel centres at +0.5,
// clamp addressing) within 2 per channel. Colours are 0xAARRGGBB. 0, or -1 for an invalid or
// unsupported view (palette and single-value images) or a coordinate that is not finite.
int MemImg_DrawFillRect(MEMIMG *dest, int x1, int y1, int x2, int y2, std::uint32_t argb); // x2, y2 exclusive
int MemImg_DrawFillTriangle(MEMIMG *dest, const float x[3], const float y[3], std::uint32_t argb);
// x, y: where the source's top-left, top-right, bottom-right and bottom-left corners land. A
// parallelogram maps affinely; any other quad is drawn as two triangles split along
// top-left/bottom-right, each with its own mapping. In mode 0 a source with alpha drawn with
// useSourceAlpha is alpha-blended (mode 1, parameter 255); otherwise its alpha counts only
// when useSourceAlpha is set.
int MemImg_DrawImageQuad(MEMIMG *dest, const MEMIMG *source, const float x[4], const float y[4],
                         int linearFilter, int useSourceAlpha);
int MemImg_InitTables();
int MemImg_SetBlendGraphParam(int border, int range);

// Blending tables (static storage: they live for the whole process).
extern std::int32_t MemImg_SignedMulTable[256][511]; // [j][v + 255] = j * v / 255
extern std::uint8_t MemImg_MulTable[256][256];
extern std::uint8_t MemImg_Lerp6Table[64][64][64];
extern std::uint8_t MemImg_BlendGraphTable[256];
