// Text drawn by the library: "Font" handles, the cache of laid-out strings, the glyph atlases
// (least recently used glyphs give way) and the glyph quads into the 2D batch or the software
// screen. Started and ended by the library's sequences (OvSystem.cpp); the graphics core drops
// the atlases whenever their pixels may be gone (shutdown, screen-mode change, lost device).
#pragma once

#include "OvCompiler.h"
#include "OvHandle.h"
#include "OvTextPlatform.h"

enum
{
    TEXT_ATLAS_PAGE_SIZE = 1024,       // pages are square
    TEXT_ATLAS_PLAIN_PAGE_MAX = 4,     // one-channel pages (BGRA in software mode)
    TEXT_ATLAS_COLOR_PAGE_MAX = 2,     // BGRA pages of colour glyphs
    TEXT_SUBPIXEL_STEPS = 4,           // horizontal glyph origins cached per glyph
    TEXT_LAYOUT_CACHE_MAX = 8192,      // laid-out strings kept per font
    TEXT_LAYOUT_CACHE_UNITS = 4096,    // longer strings are laid out every time, not kept
    TEXT_LAYOUT_CACHE_BYTES = 8 << 20, // memory of the strings kept per font
};

struct TextLayoutEntry;

struct FontRecord
{
    HandleHeader Header;
    void *Platform;                  // the platform's font
    float PixelHeight;
    int Flags;
    int Outline;                     // outline radius in pixels (0 without FONT_FLAG_OUTLINE)
    int Id;                          // never reused: part of the glyph keys
    TextLayoutEntry **Buckets;       // layout cache (TEXT_LAYOUT_BUCKETS chains)
    int LayoutNum;
    std::size_t LayoutBytes;
};

// One glyph in an atlas page (or a blank one), found by its key.
struct TextGlyph
{
    // Key
    int FontId;
    void *Face;
    unsigned short Glyph;
    unsigned char Phase;             // sub-pixel origin step
    unsigned char Kind;              // 0 fill, 1 outline, 2 colour
    // Place
    int Page;                        // -1: blank (nothing to draw)
    int X, Y, Width, Height;         // in the page
    int Left, Top;                   // relative to the baseline origin
    unsigned int Stamp;              // changes whenever the entry is reused
    int Shelf;
    TextGlyph *HashNext;
    TextGlyph *ShelfNext;
};

// Library sequences.
int Text_Initialize();
int Text_Terminate();
// Atlas pixels may be gone (device lost, screen-mode change, graphics shutdown): every page is
// dropped (queued quads are drawn first) and glyphs are drawn again on demand.
void Text_DropAtlases();

// The atlases (OvTextAtlas.cpp).
int TextAtlas_Start();
void TextAtlas_End();
// The glyph of a key, rasterised and placed on first use; null when it cannot be had.
TextGlyph *TextAtlas_Get(FontRecord *font, void *face, unsigned int glyph, int phase, int kind);
// Sends every page's new glyphs in one update per page; the 2D batch calls it just before it
// draws (present, draw-target change and read-back all draw the batch first).
void TextAtlas_Upload();
unsigned int TextAtlas_UploadCount(); // page updates sent since start-up
void TextAtlas_DropFont(int fontId);
void TextAtlas_Touch(TextGlyph *glyph);
int TextAtlas_PageIsColor(int page);
void *TextAtlas_PageTexture(int page);
const void *TextAtlas_PageImage(int page); // software mode: the page's MEMIMG
std::uint64_t TextAtlas_BytesCap();
void TextAtlas_NextFrame();
// Changes whenever every glyph entry goes: pointers to entries kept from before are dead.
unsigned int TextAtlas_Generation();

// What text drawing has cost since start-up, for the benchmark and the tests: glyph quads
// handed to the batch, their pixels, and the atlas page updates sent to the device.
struct TextDrawStats
{
    std::uint64_t Quads;
    std::uint64_t QuadPixels;
    unsigned int PageUploads;
};
void Text_GetDrawStats(TextDrawStats *out);

// The check of a font file made before DirectWrite gets it (OvTextFontData.cpp): sfnt tables or
// a TrueType collection whose directories lie inside the data. The number of faces, or -1.
int Text_CheckFontData(const void *data, std::size_t size);
