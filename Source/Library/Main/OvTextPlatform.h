// What the text module needs from the system: fonts, shaping and line breaking, glyph
// rasterisation (Windows/OvTextDWrite.cpp, DirectWrite) and the atlas pages' textures and quads
// (Windows/Direct3D11/OvTextD3D11.cpp). Called only by OvText*.cpp.
#pragma once

#include "OvCompiler.h"

// One glyph of a laid-out string: the face it comes from (held by the platform font until it
// is released), its index, and its baseline origin relative to the layout box's top left.
struct TextPlacedGlyph
{
    void *Face;
    float X, Y;
    int Line;
    unsigned short Glyph;
    unsigned char Color;         // 1: a colour glyph (COLR layers)
    unsigned char Pad;
};

// A laid-out string, filled by TextPlatform_Layout through the two adders below.
struct TextLayoutOut
{
    TextPlacedGlyph *Glyphs;
    int GlyphNum, GlyphRoom;
    float *LineBottom;           // per line: the bottom of its box
    int LineNum, LineRoom;
    float Width, Height;
};
int Text_Layout_AddGlyph(TextLayoutOut *out, const TextPlacedGlyph *glyph); // 0 or -1 (no memory)
int Text_Layout_AddLine(TextLayoutOut *out, float bottom);

// A rasterised glyph: coverage (1 byte a pixel) or straight-alpha B8G8R8A8 (colour glyphs),
// Left/Top of its first pixel relative to the baseline origin. Pixels belong to the platform
// until TextPlatform_FreeBitmap.
struct TextGlyphBitmap
{
    int Left, Top, Width, Height;
    int BytesPerPixel;
    std::uint8_t *Pixels;        // rows of Width * BytesPerPixel bytes
};

enum { TEXT_ALIGN_KIND_LEFT = 0, TEXT_ALIGN_KIND_CENTER = 1, TEXT_ALIGN_KIND_RIGHT = 2 };

int TextPlatform_Start();        // 0, or -1 without DirectWrite (logged)
void TextPlatform_End();
// Families of a font file in memory made available to TextPlatform_CreateFont; their number,
// or -1 when the data is no font DirectWrite takes (the data is copied).
int TextPlatform_AddFontData(const void *data, std::size_t size);
// A font of a family (null: the system's UI font; a missing family falls back to it, logged),
// or null. weight 100-900.
void *TextPlatform_CreateFont(const OvWChar *family, float pixelHeight, int weight, int italic);
void TextPlatform_ReleaseFont(void *font);
// Lays out units of text (maxWidth 0: no wrapping) into out; 0 or -1.
int TextPlatform_Layout(void *font, const OvWChar *text, int units, float maxWidth, int align, TextLayoutOut *out);
// One glyph at a horizontal sub-pixel origin; 0 (an empty bitmap for a blank glyph) or -1.
int TextPlatform_RasterizeGlyph(void *font, void *face, unsigned int glyph, int color, float originX, int aliased,
                                TextGlyphBitmap *out);
void TextPlatform_FreeBitmap(TextGlyphBitmap *bitmap);

// ---- Atlas pages on the Direct3D 11 back end ----
enum { TEXT_PAGE_A8 = 1, TEXT_PAGE_BGRA = 4 };
// 1 when one-channel textures can be sampled (else plain glyphs go to BGRA pages too).
int TextPlatform_D3D11_HasA8();
// A texture of width x height in the page kind; the back end's object, or null.
void *TextPlatform_D3D11_CreatePage(int width, int height, int kind);
void TextPlatform_D3D11_ReleasePage(void *page);
// Sends rect (left, top, right, bottom) of the page's pixels (rows of pitch bytes) in one update.
int TextPlatform_D3D11_UpdatePage(void *page, const std::uint8_t *pixels, int pitch, const int *rect);
// The function the 2D batch calls just before each Draw (null: none), so that the pages' new
// glyphs go up once for all the quads queued, however many strings they came from.
void TextPlatform_D3D11_SetBeforeDraw(void (*upload)());
// Glyph quads of one page into the 2D batch: upright rectangles with texture coordinates and
// an 0xAARRGGBB colour each; oneChannel: the texels are coverage.
struct TextQuad
{
    float X1, Y1, X2, Y2;
    float U1, V1, U2, V2;
    std::uint32_t Argb;
};
int TextPlatform_D3D11_DrawQuads(void *page, int oneChannel, const TextQuad *quads, int num);
