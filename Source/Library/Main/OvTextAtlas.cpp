// The glyph atlases: square pages of rasterised glyphs, one channel for plain glyphs (B8G8R8A8
// white with the coverage as alpha in software mode or where the device lacks one-channel
// textures) and B8G8R8A8 for colour glyphs, within a fixed number of pages. A page is cut into
// shelves (rows of one height); when every page is full, the least recently used shelf of a
// fitting height gives its glyphs up, so a full atlas never resets whole. Glyphs are written
// into each page's copy in memory and sent in one update per page just before the 2D batch
// draws (TextAtlas_Upload, called by the batch), so a frame's new glyphs cost one update per
// page and batch draw, however many strings brought them.
// Called by the text module's drawing (OvText.cpp).
#include "OvText.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "OvMemImg.h"
#include "OvMemory.h"
#include <cstring>

enum
{
    TEXT_PAGE_NUM = TEXT_ATLAS_PLAIN_PAGE_MAX + TEXT_ATLAS_COLOR_PAGE_MAX,
    TEXT_HASH_BUCKETS = 1 << 16,
    TEXT_GLYPH_BLOCK = 4096,
    TEXT_SHELF_STEP = 4,        // shelf heights are multiples of this
    TEXT_GLYPH_GAP = 1,         // empty texels between glyphs, so that filtering does not bleed
    TEXT_OUTLINE_KIND = 1,
    TEXT_COLOR_KIND = 2,
};

struct TextAtlasShelf
{
    int Page;
    int Y, Height, UsedX;
    unsigned int LastUse;
    TextGlyph *Glyphs;
};

struct TextAtlasPage
{
    int Live;
    int BytesPerPixel;
    std::uint8_t *Pixels;       // the page's copy in memory (the MEMIMG's pixels in software mode)
    int Pitch;
    void *Texture;              // Direct3D 11: the back end's texture
    MEMIMG Image;               // software mode
    int UsedY;                  // shelves fill the page from the top
    int Dirty[4];               // left, top, right, bottom of what the texture has not got yet
    unsigned int LastUse;
};

struct TextGlyphBlock
{
    TextGlyphBlock *Next;
    TextGlyph Glyphs[TEXT_GLYPH_BLOCK];
};

static struct
{
    int Started;
    int Software;               // the pages were made for software drawing
    int HasA8;                  // 0 not asked yet, 1 one-channel pages, -1 none
    TextAtlasPage Pages[TEXT_PAGE_NUM];
    TextAtlasShelf *Shelves;
    int ShelfNum, ShelfRoom;
    TextGlyph **Buckets;
    TextGlyph *FreeGlyphs;
    TextGlyphBlock *Blocks;
    unsigned int Clock;         // advanced by every drawn string: the recency of shelves
    unsigned int StampCounter;
    unsigned int Generation;    // advanced whenever every entry goes (pointers to them die)
    int TooLargeLogged;
    unsigned int UploadCount;   // page updates sent to the device, for the tests and the benchmark
} TextAtlas;

// What the text module does before a shelf's texels are overwritten (the quads it has gathered
// go into the batch, which is drawn).
void Text_EmitPending();

static int Atlas_IsColorPage(int page) { return page >= TEXT_ATLAS_PLAIN_PAGE_MAX; }

int TextAtlas_PageIsColor(int page) { return Atlas_IsColorPage(page); }
void *TextAtlas_PageTexture(int page) { return TextAtlas.Pages[page].Texture; }
const void *TextAtlas_PageImage(int page) { return &TextAtlas.Pages[page].Image; }
void TextAtlas_NextFrame() { ++TextAtlas.Clock; }
unsigned int TextAtlas_Generation() { return TextAtlas.Generation; }
unsigned int TextAtlas_UploadCount() { return TextAtlas.UploadCount; }

std::uint64_t TextAtlas_BytesCap()
{
    // Each page has its copy in memory and, on Direct3D 11, its texture.
    const std::uint64_t side = TEXT_ATLAS_PAGE_SIZE * TEXT_ATLAS_PAGE_SIZE;
    return side * (TEXT_ATLAS_PLAIN_PAGE_MAX * 4 + TEXT_ATLAS_COLOR_PAGE_MAX * 4) * 2;
}

int TextAtlas_Start()
{
    if (TextAtlas.Started) return 0;
    TextAtlas.Buckets = static_cast<TextGlyph **>(OV_CALLOC(sizeof(TextGlyph *) * TEXT_HASH_BUCKETS));
    if (!TextAtlas.Buckets) return -1;
    TextPlatform_D3D11_SetBeforeDraw(TextAtlas_Upload);
    TextAtlas.Started = 1;
    return 0;
}

static void Atlas_ReleasePage(TextAtlasPage &page)
{
    if (page.Texture) TextPlatform_D3D11_ReleasePage(page.Texture);
    if (MemImg_IsValid(&page.Image)) MemImg_Release(&page.Image);
    if (page.Pixels) OV_FREE(page.Pixels);
    std::memset(&page, 0, sizeof page);
}

// Every page and glyph goes; the hash table stays.
static void Atlas_Clear()
{
    for (TextAtlasPage &page : TextAtlas.Pages) Atlas_ReleasePage(page);
    if (TextAtlas.Shelves) OV_FREE(TextAtlas.Shelves);
    TextAtlas.Shelves = nullptr;
    TextAtlas.ShelfNum = TextAtlas.ShelfRoom = 0;
    while (TextAtlas.Blocks)
    {
        TextGlyphBlock *next = TextAtlas.Blocks->Next;
        OV_FREE(TextAtlas.Blocks);
        TextAtlas.Blocks = next;
    }
    TextAtlas.FreeGlyphs = nullptr;
    TextAtlas.HasA8 = 0; // the next device is asked again
    ++TextAtlas.Generation;
    if (TextAtlas.Buckets) std::memset(TextAtlas.Buckets, 0, sizeof(TextGlyph *) * TEXT_HASH_BUCKETS);
}

void TextAtlas_End()
{
    if (!TextAtlas.Started) return;
    Atlas_Clear();
    TextPlatform_D3D11_SetBeforeDraw(nullptr);
    OV_FREE(TextAtlas.Buckets);
    TextAtlas.Buckets = nullptr;
    TextAtlas.Started = 0;
}

void Text_DropAtlases()
{
    if (!TextAtlas.Started) return;
    // Queued quads may still name a page's texture.
    if (Graphics.Started) Graphics_FlushBatch();
    Atlas_Clear();
}

// ---- Glyph entries ----

static std::uint32_t Atlas_Hash(int fontId, const void *face, unsigned int glyph, int phase, int kind)
{
    std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(face)) >> 4;
    h = h * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(fontId) << 20) ^ (glyph << 4) ^ (static_cast<std::uint64_t>(phase) << 2) ^ kind;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h) & (TEXT_HASH_BUCKETS - 1);
}

static TextGlyph *Atlas_NewGlyph()
{
    if (!TextAtlas.FreeGlyphs)
    {
        TextGlyphBlock *block = static_cast<TextGlyphBlock *>(OV_CALLOC(sizeof(TextGlyphBlock)));
        if (!block) return nullptr;
        block->Next = TextAtlas.Blocks;
        TextAtlas.Blocks = block;
        for (int i = TEXT_GLYPH_BLOCK - 1; i >= 0; --i)
        {
            block->Glyphs[i].HashNext = TextAtlas.FreeGlyphs;
            TextAtlas.FreeGlyphs = &block->Glyphs[i];
        }
    }
    TextGlyph *glyph = TextAtlas.FreeGlyphs;
    TextAtlas.FreeGlyphs = glyph->HashNext;
    std::memset(glyph, 0, sizeof *glyph);
    glyph->Stamp = ++TextAtlas.StampCounter;
    return glyph;
}

static void Atlas_Unhash(TextGlyph *glyph)
{
    TextGlyph **link = &TextAtlas.Buckets[Atlas_Hash(glyph->FontId, glyph->Face, glyph->Glyph, glyph->Phase, glyph->Kind)];
    while (*link && *link != glyph) link = &(*link)->HashNext;
    if (*link) *link = glyph->HashNext;
    glyph->Stamp = ++TextAtlas.StampCounter;
    glyph->HashNext = TextAtlas.FreeGlyphs;
    TextAtlas.FreeGlyphs = glyph;
}

// ---- Pages and shelves ----

static int Atlas_MakePage(int index)
{
    TextAtlasPage &page = TextAtlas.Pages[index];
    const int side = TEXT_ATLAS_PAGE_SIZE;
    const int oneChannel = !Atlas_IsColorPage(index) && !TextAtlas.Software && TextAtlas.HasA8 > 0;
    page.BytesPerPixel = oneChannel ? 1 : 4;
    page.Pitch = side * page.BytesPerPixel;
    page.Pixels = static_cast<std::uint8_t *>(OV_CALLOC(static_cast<std::size_t>(page.Pitch) * side));
    if (!page.Pixels) return -1;
    int made = TextAtlas.Software
                   ? MemImg_Create(&page.Image, side, side, page.Pitch, 0, 1, 0, 1, 0, page.Pixels)
                   : ((page.Texture = TextPlatform_D3D11_CreatePage(side, side, oneChannel ? TEXT_PAGE_A8 : TEXT_PAGE_BGRA)) ? 0 : -1);
    if (made < 0)
    {
        Log_Printf(OV_T("文字のアトラスページの作成に失敗しました"));
        Atlas_ReleasePage(page);
        return -1;
    }
    page.Live = 1;
    page.Dirty[0] = page.Dirty[1] = side;
    return 0;
}

static int Atlas_AddShelf(int page, int y, int height)
{
    if (TextAtlas.ShelfNum == TextAtlas.ShelfRoom)
    {
        int room = TextAtlas.ShelfRoom ? TextAtlas.ShelfRoom * 2 : 256;
        void *grown = OV_REALLOC(TextAtlas.Shelves, sizeof(TextAtlasShelf) * room);
        if (!grown) return -1;
        TextAtlas.Shelves = static_cast<TextAtlasShelf *>(grown);
        TextAtlas.ShelfRoom = room;
    }
    TextAtlasShelf &shelf = TextAtlas.Shelves[TextAtlas.ShelfNum];
    shelf.Page = page;
    shelf.Y = y;
    shelf.Height = height;
    shelf.UsedX = 0;
    shelf.LastUse = TextAtlas.Clock;
    shelf.Glyphs = nullptr;
    TextAtlas.Pages[page].UsedY = y + height;
    return TextAtlas.ShelfNum++;
}

// The shelf's glyphs leave the cache. Quads already gathered or queued that show them are
// drawn first, since their texels are about to be overwritten.
static void Atlas_EvictShelf(TextAtlasShelf &shelf)
{
    Text_EmitPending();
    if (Graphics.Started) Graphics_FlushBatch();
    for (TextGlyph *glyph = shelf.Glyphs; glyph;)
    {
        TextGlyph *next = glyph->ShelfNext;
        Atlas_Unhash(glyph);
        glyph = next;
    }
    shelf.Glyphs = nullptr;
    shelf.UsedX = 0;
    shelf.LastUse = TextAtlas.Clock;
}

// A shelf of the colour or plain pages with room for width x height: an existing one of a
// near height, a new one below the others, a new page, or the least recently used shelf that
// is high enough. -1 when the glyph is larger than a page or nothing can be had.
static int Atlas_FindShelf(int color, int width, int height)
{
    const int side = TEXT_ATLAS_PAGE_SIZE;
    if (width > side || height > side) return -1;
    const int wanted = (height + TEXT_SHELF_STEP - 1) / TEXT_SHELF_STEP * TEXT_SHELF_STEP;
    const int first = color ? static_cast<int>(TEXT_ATLAS_PLAIN_PAGE_MAX) : 0, last = color ? static_cast<int>(TEXT_PAGE_NUM) : static_cast<int>(TEXT_ATLAS_PLAIN_PAGE_MAX);
    for (int i = 0; i < TextAtlas.ShelfNum; ++i)
    {
        const TextAtlasShelf &shelf = TextAtlas.Shelves[i];
        if (Atlas_IsColorPage(shelf.Page) == color && shelf.Height >= wanted && shelf.Height <= wanted + wanted / 2 + TEXT_SHELF_STEP &&
            side - shelf.UsedX >= width)
            return i;
    }
    for (int page = first; page < last; ++page)
    {
        if (!TextAtlas.Pages[page].Live && Atlas_MakePage(page) < 0) continue;
        if (side - TextAtlas.Pages[page].UsedY >= wanted) return Atlas_AddShelf(page, TextAtlas.Pages[page].UsedY, wanted);
    }
    // Full: the least recently used shelf high enough gives its glyphs up.
    int oldest = -1;
    for (int i = 0; i < TextAtlas.ShelfNum; ++i)
    {
        const TextAtlasShelf &shelf = TextAtlas.Shelves[i];
        if (Atlas_IsColorPage(shelf.Page) != color || shelf.Height < wanted) continue;
        if (oldest < 0 || static_cast<int>(shelf.LastUse - TextAtlas.Shelves[oldest].LastUse) < 0) oldest = i;
    }
    if (oldest >= 0)
    {
        Atlas_EvictShelf(TextAtlas.Shelves[oldest]);
        return oldest;
    }
    // No shelf is high enough: the least recently used page of the kind is cut anew.
    int page = -1;
    for (int p = first; p < last; ++p)
        if (TextAtlas.Pages[p].Live && (page < 0 || static_cast<int>(TextAtlas.Pages[p].LastUse - TextAtlas.Pages[page].LastUse) < 0)) page = p;
    if (page < 0) return -1;
    for (int i = 0; i < TextAtlas.ShelfNum;)
    {
        if (TextAtlas.Shelves[i].Page != page) { ++i; continue; }
        Atlas_EvictShelf(TextAtlas.Shelves[i]);
        TextAtlas.Shelves[i] = TextAtlas.Shelves[--TextAtlas.ShelfNum];
    }
    // Glyphs of the moved shelves keep their shelf numbers right.
    for (int i = 0; i < TextAtlas.ShelfNum; ++i)
        for (TextGlyph *glyph = TextAtlas.Shelves[i].Glyphs; glyph; glyph = glyph->ShelfNext) glyph->Shelf = i;
    TextAtlas.Pages[page].UsedY = 0;
    return Atlas_AddShelf(page, 0, wanted);
}

// ---- Pixels ----

// Writes the bitmap at (x, y) of the page; plain coverage becomes white with that alpha on a
// four-byte page.
static void Atlas_WritePixels(TextAtlasPage &page, int x, int y, const TextGlyphBitmap &bitmap)
{
    for (int row = 0; row < bitmap.Height; ++row)
    {
        const std::uint8_t *source = bitmap.Pixels + static_cast<std::size_t>(row) * bitmap.Width * bitmap.BytesPerPixel;
        std::uint8_t *dest = page.Pixels + static_cast<std::size_t>(y + row) * page.Pitch + static_cast<std::size_t>(x) * page.BytesPerPixel;
        if (bitmap.BytesPerPixel == page.BytesPerPixel) std::memcpy(dest, source, static_cast<std::size_t>(bitmap.Width) * page.BytesPerPixel);
        else
            for (int i = 0; i < bitmap.Width; ++i)
            {
                dest[i * 4] = dest[i * 4 + 1] = dest[i * 4 + 2] = 255;
                dest[i * 4 + 3] = source[i];
            }
    }
    int *d = page.Dirty;
    if (x < d[0]) d[0] = x;
    if (y < d[1]) d[1] = y;
    if (x + bitmap.Width > d[2]) d[2] = x + bitmap.Width;
    if (y + bitmap.Height > d[3]) d[3] = y + bitmap.Height;
}

// The outline of a coverage bitmap: each pixel takes the largest coverage within `radius`
// (a disc), in a bitmap grown by the radius on every side.
static int Atlas_Dilate(const TextGlyphBitmap &fill, int radius, TextGlyphBitmap *out)
{
    out->Left = fill.Left - radius;
    out->Top = fill.Top - radius;
    out->Width = fill.Width + radius * 2;
    out->Height = fill.Height + radius * 2;
    out->BytesPerPixel = 1;
    out->Pixels = static_cast<std::uint8_t *>(OV_CALLOC(static_cast<std::size_t>(out->Width) * out->Height));
    if (!out->Pixels) return -1;
    for (int dy = -radius; dy <= radius; ++dy)
    {
        int span = 0;
        while ((span + 1) * (span + 1) + dy * dy <= radius * radius) ++span;
        for (int y = 0; y < fill.Height; ++y)
        {
            const std::uint8_t *source = fill.Pixels + static_cast<std::size_t>(y) * fill.Width;
            std::uint8_t *dest = out->Pixels + static_cast<std::size_t>(y + radius + dy) * out->Width + radius;
            for (int x = 0; x < fill.Width; ++x)
            {
                std::uint8_t v = source[x];
                if (!v) continue;
                for (int dx = -span; dx <= span; ++dx)
                    if (dest[x + dx] < v) dest[x + dx] = v;
            }
        }
    }
    return 0;
}

// Rows and columns without ink are cut from the bitmap (in place, rows moved up), so that a
// glyph's quad covers its ink only: every texel of a quad costs the device a pixel to blend.
// A bitmap with no ink at all becomes empty, and its glyph blank.
static void Atlas_TrimBlank(TextGlyphBitmap *b)
{
    const int bpp = b->BytesPerPixel, alpha = bpp == 4 ? 3 : 0;
    int left = b->Width, top = b->Height, right = 0, bottom = 0;
    for (int y = 0; y < b->Height; ++y)
    {
        const std::uint8_t *row = b->Pixels + static_cast<std::size_t>(y) * b->Width * bpp + alpha;
        for (int x = 0; x < b->Width; ++x)
            if (row[x * bpp])
            {
                if (x < left) left = x;
                if (x >= right) right = x + 1;
                if (y < top) top = y;
                bottom = y + 1;
            }
    }
    if (right <= left || bottom <= top)
    {
        b->Width = b->Height = 0;
        return;
    }
    if (left == 0 && top == 0 && right == b->Width && bottom == b->Height) return;
    const std::size_t rowBytes = static_cast<std::size_t>(right - left) * bpp;
    for (int y = top; y < bottom; ++y)
        std::memmove(b->Pixels + (y - top) * rowBytes, b->Pixels + (static_cast<std::size_t>(y) * b->Width + left) * bpp, rowBytes);
    b->Left += left;
    b->Top += top;
    b->Width = right - left;
    b->Height = bottom - top;
}

// Rasterises the glyph of the key into a new entry (placed on a page unless it is blank).
static TextGlyph *Atlas_Make(FontRecord *font, void *face, unsigned int glyphIndex, int phase, int kind)
{
    TextGlyphBitmap bitmap = {}, outline = {};
    const int aliased = (font->Flags & 2) != 0; // FONT_FLAG_NO_ANTIALIAS
    const float originX = static_cast<float>(phase) / TEXT_SUBPIXEL_STEPS;
    if (TextPlatform_RasterizeGlyph(font->Platform, face, glyphIndex, kind == TEXT_COLOR_KIND, originX, aliased, &bitmap) < 0) return nullptr;
    TextGlyphBitmap *use = &bitmap;
    if (kind == TEXT_OUTLINE_KIND && bitmap.Width > 0 && bitmap.BytesPerPixel == 1)
    {
        if (Atlas_Dilate(bitmap, font->Outline, &outline) < 0)
        {
            TextPlatform_FreeBitmap(&bitmap);
            return nullptr;
        }
        use = &outline;
    }
    if (use->Width > 0 && use->Height > 0 && use->Pixels) Atlas_TrimBlank(use);
    TextGlyph *glyph = nullptr;
    int shelfIndex = -1;
    if (use->Width > 0 && use->Height > 0)
    {
        shelfIndex = Atlas_FindShelf(use->BytesPerPixel == 4, use->Width + TEXT_GLYPH_GAP, use->Height + TEXT_GLYPH_GAP);
        if (shelfIndex < 0 && !TextAtlas.TooLargeLogged)
        {
            Log_Printf(OV_T("文字 %d が大きすぎるため、文字のアトラスに置けませんでした( %d x %d )"), static_cast<int>(glyphIndex), use->Width, use->Height);
            TextAtlas.TooLargeLogged = 1;
        }
    }
    if ((use->Width <= 0 || use->Height <= 0 || shelfIndex >= 0) && (glyph = Atlas_NewGlyph()) != nullptr)
    {
        glyph->FontId = font->Id;
        glyph->Face = face;
        glyph->Glyph = static_cast<unsigned short>(glyphIndex);
        glyph->Phase = static_cast<unsigned char>(phase);
        glyph->Kind = static_cast<unsigned char>(kind);
        glyph->Page = -1;
        glyph->Shelf = shelfIndex;
        if (shelfIndex >= 0)
        {
            TextAtlasShelf &shelf = TextAtlas.Shelves[shelfIndex];
            TextAtlasPage &page = TextAtlas.Pages[shelf.Page];
            glyph->Page = shelf.Page;
            glyph->X = shelf.UsedX;
            glyph->Y = shelf.Y;
            glyph->Width = use->Width;
            glyph->Height = use->Height;
            glyph->Left = use->Left;
            glyph->Top = use->Top;
            Atlas_WritePixels(page, glyph->X, glyph->Y, *use);
            shelf.UsedX += use->Width + TEXT_GLYPH_GAP;
            shelf.LastUse = TextAtlas.Clock;
            glyph->ShelfNext = shelf.Glyphs;
            shelf.Glyphs = glyph;
        }
        TextGlyph **bucket = &TextAtlas.Buckets[Atlas_Hash(font->Id, face, glyphIndex, phase, kind)];
        glyph->HashNext = *bucket;
        *bucket = glyph;
    }
    if (outline.Pixels) OV_FREE(outline.Pixels);
    TextPlatform_FreeBitmap(&bitmap);
    return glyph;
}

TextGlyph *TextAtlas_Get(FontRecord *font, void *face, unsigned int glyphIndex, int phase, int kind)
{
    if (!TextAtlas.Started) return nullptr;
    const int software = Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11;
    if (software != TextAtlas.Software)
    {
        // The back end changed: pages of the other kind are of no use.
        Text_DropAtlases();
        TextAtlas.Software = software;
    }
    if (!software && TextAtlas.HasA8 == 0) TextAtlas.HasA8 = TextPlatform_D3D11_HasA8() ? 1 : -1;
    for (TextGlyph *glyph = TextAtlas.Buckets[Atlas_Hash(font->Id, face, glyphIndex, phase, kind)]; glyph; glyph = glyph->HashNext)
        if (glyph->Face == face && glyph->Glyph == glyphIndex && glyph->FontId == font->Id && glyph->Phase == phase && glyph->Kind == kind)
        {
            TextAtlas_Touch(glyph);
            return glyph;
        }
    return Atlas_Make(font, face, glyphIndex, phase, kind);
}

void TextAtlas_Touch(TextGlyph *glyph)
{
    if (glyph->Shelf < 0) return;
    TextAtlas.Shelves[glyph->Shelf].LastUse = TextAtlas.Clock;
    TextAtlas.Pages[glyph->Page].LastUse = TextAtlas.Clock;
}

void TextAtlas_Upload()
{
    for (TextAtlasPage &page : TextAtlas.Pages)
    {
        int *d = page.Dirty;
        if (!page.Live || d[0] >= d[2] || d[1] >= d[3]) continue;
        if (page.Texture && TextPlatform_D3D11_UpdatePage(page.Texture, page.Pixels, page.Pitch, d) == 0) ++TextAtlas.UploadCount;
        d[0] = d[1] = TEXT_ATLAS_PAGE_SIZE;
        d[2] = d[3] = 0;
    }
}

void TextAtlas_DropFont(int fontId)
{
    if (!TextAtlas.Started) return;
    // Its glyphs leave the hash; their texels stay until their shelves are reused.
    for (int b = 0; b < TEXT_HASH_BUCKETS; ++b)
        for (TextGlyph **link = &TextAtlas.Buckets[b]; *link;)
        {
            TextGlyph *glyph = *link;
            if (glyph->FontId != fontId) { link = &glyph->HashNext; continue; }
            if (glyph->Shelf >= 0)
            {
                TextGlyph **shelfLink = &TextAtlas.Shelves[glyph->Shelf].Glyphs;
                while (*shelfLink && *shelfLink != glyph) shelfLink = &(*shelfLink)->ShelfNext;
                if (*shelfLink) *shelfLink = glyph->ShelfNext;
            }
            *link = glyph->HashNext;
            glyph->Stamp = ++TextAtlas.StampCounter;
            glyph->HashNext = TextAtlas.FreeGlyphs;
            TextAtlas.FreeGlyphs = glyph;
        }
}
