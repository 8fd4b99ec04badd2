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

int MemImg_SetDefaultColorType(int colorType);
int MemImg_GetDefaultColorType();
int MemImg_SetDrawArea(int left, int top, int right, int bottom);
int MemImg_SetBlendMode(int mode, int param);
int MemImg_SetDrawBright(int r, int g, int b);
int MemImg_InitTables();
int MemImg_SetBlendGraphParam(int border, int range);

// Blending tables (static storage: they live for the whole process).
extern std::int32_t MemImg_SignedMulTable[256][511]; // [j][v + 255] = j * v / 255
extern std::uint8_t MemImg_MulTable[256][256];
extern std::uint8_t MemImg_Lerp6Table[64][64][64];
extern std::uint8_t MemImg_BlendGraphTable[256];
