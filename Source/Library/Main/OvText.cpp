// The text module: "Font" handles, the cache of laid-out strings per font, the drawing of a
// laid-out string as glyph quads (through the 2D batch on Direct3D 11, through the MEMIMG
// drawing in software mode) and the public text functions of Orvex.h. Started and ended by the
// library's sequences (OvSystem.cpp); the glyph atlases are in OvTextAtlas.cpp.
#include "OvText.h"
#include "OvASyncLoad.h"
#include "OvApiCheck.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "OvMask.h"
#include "OvMemImg.h"
#include "OvMemory.h"
#include "OvString.h"
#include "OvThread.h"
#include <cmath>
#include <cstdarg>
#include <cstring>

enum
{
    TEXT_LAYOUT_BUCKETS = 1024,
    TEXT_PAGE_SLOTS = TEXT_ATLAS_PLAIN_PAGE_MAX + TEXT_ATLAS_COLOR_PAGE_MAX,
    TEXT_DEFAULT_HEIGHT = 16,
    TEXT_FONT_DATA_MAX = 256 * 1024 * 1024, // larger files are no font anyone draws with
    TEXT_FORMAT_UNITS_MAX = 16 * 1024 * 1024,
};

// A laid-out string of a font and, for the last sub-pixel position it was drawn at, its glyph
// entries, so that a string drawn again unchanged costs neither DirectWrite nor a lookup.
struct TextLayoutEntry
{
    TextLayoutEntry *Next;
    std::uint32_t Hash;
    int Units;
    float MaxWidth;
    int Align;
    unsigned int LastUse;
    OvWChar *Text;
    TextLayoutOut Layout;
    TextGlyph **Glyphs;
    unsigned int *Stamps;
    int CachedPhaseKey;           // -1: nothing cached
    unsigned int CachedGeneration;
    std::size_t Bytes;            // what the entry holds, counted in its font's cache
};

struct TextPending
{
    TextQuad *Quads;
    int Num, Room;
};

static struct
{
    int Started;
    int NextFontId;
    int DefaultFont;              // FONT_DEFAULT's handle, made on first use; -1 before
    unsigned int Clock;
    TextPending Pending[TEXT_PAGE_SLOTS];
    int PendingAny;
    TextDrawStats Stats;          // Quads and QuadPixels; the page updates are the atlases'
    int FontDataPending;          // font files queued on the loader and not yet handed over
} Text;

static void Text_WaitFontData();

// ---- Layout results ----

static int Text_Grow(void **block, int *room, int need, std::size_t unit)
{
    if (need <= *room) return 0;
    int next = *room ? *room : 16;
    while (next < need) next *= 2;
    void *grown = OV_REALLOC(*block, unit * static_cast<std::size_t>(next));
    if (!grown) return -1;
    *block = grown;
    *room = next;
    return 0;
}

int Text_Layout_AddGlyph(TextLayoutOut *out, const TextPlacedGlyph *glyph)
{
    void *block = out->Glyphs;
    if (Text_Grow(&block, &out->GlyphRoom, out->GlyphNum + 1, sizeof(TextPlacedGlyph)) < 0) return -1;
    out->Glyphs = static_cast<TextPlacedGlyph *>(block);
    out->Glyphs[out->GlyphNum++] = *glyph;
    return 0;
}

int Text_Layout_AddLine(TextLayoutOut *out, float bottom)
{
    void *block = out->LineBottom;
    if (Text_Grow(&block, &out->LineRoom, out->LineNum + 1, sizeof(float)) < 0) return -1;
    out->LineBottom = static_cast<float *>(block);
    out->LineBottom[out->LineNum++] = bottom;
    return 0;
}

static void Text_FreeLayout(TextLayoutOut *layout)
{
    if (layout->Glyphs) OV_FREE(layout->Glyphs);
    if (layout->LineBottom) OV_FREE(layout->LineBottom);
    std::memset(layout, 0, sizeof *layout);
}

static void Text_FreeEntry(TextLayoutEntry *entry)
{
    Text_FreeLayout(&entry->Layout);
    if (entry->Glyphs) OV_FREE(entry->Glyphs);
    if (entry->Stamps) OV_FREE(entry->Stamps);
    OV_FREE(entry);
}

// ---- "Font" handles ----

static int Text_DeleteFont(HandleHeader *header)
{
    FontRecord *font = reinterpret_cast<FontRecord *>(header);
    TextAtlas_DropFont(font->Id);
    if (font->Buckets)
    {
        for (int b = 0; b < TEXT_LAYOUT_BUCKETS; ++b)
            for (TextLayoutEntry *entry = font->Buckets[b]; entry;)
            {
                TextLayoutEntry *next = entry->Next;
                Text_FreeEntry(entry);
                entry = next;
            }
        OV_FREE(font->Buckets);
    }
    if (font->Platform) TextPlatform_ReleaseFont(font->Platform);
    font->Platform = nullptr;
    font->Buckets = nullptr;
    if (Text.DefaultFont == font->Header.Handle) Text.DefaultFont = -1;
    return 0;
}

static FontRecord *Text_GetFont(int handle)
{
    if (!Text.Started) return nullptr;
    if (handle == FONT_DEFAULT)
    {
        if (Text.DefaultFont < 0) Text.DefaultFont = CreateFontFace(nullptr, TEXT_DEFAULT_HEIGHT, 0, 0);
        handle = Text.DefaultFont;
        if (handle < 0) return nullptr;
    }
    return reinterpret_cast<FontRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_FONT));
}

int Text_Initialize()
{
    if (Text.Started) return 0;
    if (InitHandleType(HANDLETYPE_FONT, sizeof(FontRecord), HANDLEMAX_FONT, nullptr, Text_DeleteFont, OV_T("Font")) < 0) return -1;
    if (TextAtlas_Start() < 0)
    {
        TermHandleType(HANDLETYPE_FONT);
        return -1;
    }
    // Without DirectWrite the library runs on; every text function then refuses.
    if (TextPlatform_Start() < 0) Log_AddText(OV_T("DirectWrite が使えないため、文字は描画できません\n"));
    Text.DefaultFont = -1;
    Text.Started = 1;
    return 0;
}

int Text_Terminate()
{
    if (!Text.Started) return 0;
    // The loader outlives this module: font files it still reads are handed over first.
    Text_WaitFontData();
    // Fonts the application left are listed, as Graphs are, then released.
    HandleTypeInfo info;
    if (GetHandleTypeInfo(HANDLETYPE_FONT, &info) == 0)
        for (const HandleListNode *node = info.ListHead ? info.ListHead->Next : nullptr; node && node != info.ListTail; node = node->Next)
        {
            if (node->Handle == Text.DefaultFont) continue;
            const FontRecord *font = reinterpret_cast<const FontRecord *>(node->Record);
            Log_Printf(OV_T("Font Handle:0x%08x Size:%d Flags:%d"), node->Handle, static_cast<int>(font->PixelHeight), font->Flags);
        }
    DeleteAllHandles(HANDLETYPE_FONT, nullptr);
    TermHandleType(HANDLETYPE_FONT);
    TextAtlas_End();
    for (TextPending &pending : Text.Pending)
    {
        if (pending.Quads) OV_FREE(pending.Quads);
        pending = TextPending();
    }
    Text.PendingAny = 0;
    TextPlatform_End();
    Text.DefaultFont = -1;
    Text.Started = 0;
    return 0;
}

// ---- The layout cache ----

static std::uint32_t Text_HashText(const OvWChar *text, int units, float maxWidth, int align)
{
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < units; ++i) h = (h ^ static_cast<std::uint32_t>(text[i])) * 16777619u;
    std::uint32_t w;
    std::memcpy(&w, &maxWidth, sizeof w);
    return (h ^ w * 2654435761u) + static_cast<std::uint32_t>(align);
}

// The font's oldest half of cached strings goes when the cache is full.
static void Text_TrimCache(FontRecord *font)
{
    unsigned int newest = Text.Clock, span = 0;
    for (int b = 0; b < TEXT_LAYOUT_BUCKETS; ++b)
        for (TextLayoutEntry *entry = font->Buckets[b]; entry; entry = entry->Next)
            if (newest - entry->LastUse > span) span = newest - entry->LastUse;
    const unsigned int limit = span / 2;
    for (int b = 0; b < TEXT_LAYOUT_BUCKETS; ++b)
        for (TextLayoutEntry **link = &font->Buckets[b]; *link;)
        {
            TextLayoutEntry *entry = *link;
            if (newest - entry->LastUse < limit) { link = &entry->Next; continue; }
            *link = entry->Next;
            font->LayoutBytes -= entry->Bytes;
            Text_FreeEntry(entry);
            --font->LayoutNum;
        }
}

// The laid-out string, from the cache or DirectWrite. A string too long to keep comes back
// as a loose entry that the caller frees (*loose set).
static TextLayoutEntry *Text_Layout(FontRecord *font, const OvWChar *text, int units, float maxWidth, int align, int *loose)
{
    *loose = 0;
    const std::uint32_t hash = Text_HashText(text, units, maxWidth, align);
    const int keep = units <= TEXT_LAYOUT_CACHE_UNITS;
    if (keep && font->Buckets)
        for (TextLayoutEntry *entry = font->Buckets[hash % TEXT_LAYOUT_BUCKETS]; entry; entry = entry->Next)
            if (entry->Hash == hash && entry->Units == units && entry->MaxWidth == maxWidth && entry->Align == align &&
                std::memcmp(entry->Text, text, sizeof(OvWChar) * units) == 0)
            {
                entry->LastUse = Text.Clock;
                return entry;
            }
    TextLayoutEntry *entry = static_cast<TextLayoutEntry *>(OV_CALLOC(sizeof(TextLayoutEntry) + sizeof(OvWChar) * (keep ? units : 0)));
    if (!entry) return nullptr;
    entry->Hash = hash;
    entry->Units = units;
    entry->MaxWidth = maxWidth;
    entry->Align = align;
    entry->LastUse = Text.Clock;
    entry->CachedPhaseKey = -1;
    if (TextPlatform_Layout(font->Platform, text, units, maxWidth, align, &entry->Layout) < 0)
    {
        Text_FreeEntry(entry);
        return nullptr;
    }
    if (!keep)
    {
        *loose = 1;
        return entry;
    }
    entry->Text = reinterpret_cast<OvWChar *>(entry + 1);
    std::memcpy(entry->Text, text, sizeof(OvWChar) * units);
    if (!font->Buckets) font->Buckets = static_cast<TextLayoutEntry **>(OV_CALLOC(sizeof(TextLayoutEntry *) * TEXT_LAYOUT_BUCKETS));
    if (!font->Buckets)
    {
        *loose = 1;
        return entry;
    }
    entry->Bytes = sizeof(TextLayoutEntry) + sizeof(OvWChar) * units + sizeof(float) * entry->Layout.LineRoom +
                   (sizeof(TextPlacedGlyph) + sizeof(TextGlyph *) + sizeof(unsigned int)) * entry->Layout.GlyphRoom;
    if (font->LayoutNum >= TEXT_LAYOUT_CACHE_MAX || font->LayoutBytes + entry->Bytes > TEXT_LAYOUT_CACHE_BYTES) Text_TrimCache(font);
    font->LayoutBytes += entry->Bytes;
    entry->Next = font->Buckets[hash % TEXT_LAYOUT_BUCKETS];
    font->Buckets[hash % TEXT_LAYOUT_BUCKETS] = entry;
    ++font->LayoutNum;
    return entry;
}

// ---- Drawing ----

static int Text_IsHardware() { return Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11; }

// Software drawing: one glyph of a page onto the current draw image, its colour through the
// draw brightness and its alpha through the blend parameter.
static void Text_SoftwareQuads(int page, const TextQuad *quads, int num)
{
    MEMIMG *dest = Mask_SoftwareDrawImage(Graphics.CurrentDrawImage);
    if (!dest || !MemImg_IsValid(dest)) return;
    const MEMIMG *image = static_cast<const MEMIMG *>(TextAtlas_PageImage(page));
    const GraphicsDrawSettings &d = Graphics.Draw;
    const int *area = Graphics.DrawArea;
    MemImg_SetDrawArea(area[0], area[1], area[2], area[3]);
    const int mode = d.BlendMode == BLEND_KIND_NONE ? BLEND_KIND_ALPHA : d.BlendMode;
    const int param = d.BlendMode == BLEND_KIND_NONE ? 255 : d.BlendParam;
    for (int i = 0; i < num; ++i)
    {
        const TextQuad &q = quads[i];
        const std::uint32_t c = q.Argb;
        MemImg_SetDrawBright(static_cast<int>((c >> 16) & 0xff) * d.DrawBright[0] / 255, static_cast<int>((c >> 8) & 0xff) * d.DrawBright[1] / 255,
                             static_cast<int>(c & 0xff) * d.DrawBright[2] / 255);
        MemImg_SetBlendMode(mode, param * static_cast<int>(c >> 24) / 255);
        const int u = static_cast<int>(q.U1 * TEXT_ATLAS_PAGE_SIZE + 0.5f), v = static_cast<int>(q.V1 * TEXT_ATLAS_PAGE_SIZE + 0.5f);
        const int w = static_cast<int>(q.X2 - q.X1), h = static_cast<int>(q.Y2 - q.Y1);
        MEMIMG view = {};
        if (MemImg_SubView(&view, image, u, v, w, h) < 0) continue;
        const float xs[4] = {q.X1, q.X2, q.X2, q.X1}, ys[4] = {q.Y1, q.Y1, q.Y2, q.Y2};
        MemImg_DrawImageQuad(dest, &view, xs, ys, 0, 1);
        MemImg_Release(&view);
    }
    MemImg_SetBlendMode(d.BlendMode, d.BlendParam);
    MemImg_SetDrawBright(d.DrawBright[0], d.DrawBright[1], d.DrawBright[2]);
}

// The gathered quads go out, page by page. Their pages' new glyphs go up when the batch draws
// them (TextAtlas_Upload); the software pages are the drawing's own pixels.
void Text_EmitPending()
{
    if (!Text.PendingAny) return;
    Text.PendingAny = 0;
    for (int page = 0; page < TEXT_PAGE_SLOTS; ++page)
    {
        TextPending &pending = Text.Pending[page];
        if (!pending.Num) continue;
        if (Text_IsHardware())
            TextPlatform_D3D11_DrawQuads(TextAtlas_PageTexture(page), !TextAtlas_PageIsColor(page), pending.Quads, pending.Num);
        else Text_SoftwareQuads(page, pending.Quads, pending.Num);
        pending.Num = 0;
    }
}

static void Text_AddQuad(const TextGlyph *glyph, float x, float y, std::uint32_t argb)
{
    TextPending &pending = Text.Pending[glyph->Page];
    void *block = pending.Quads;
    if (Text_Grow(&block, &pending.Room, pending.Num + 1, sizeof(TextQuad)) < 0) return;
    pending.Quads = static_cast<TextQuad *>(block);
    const float scale = 1.0f / TEXT_ATLAS_PAGE_SIZE;
    TextQuad &q = pending.Quads[pending.Num++];
    q.X1 = x + static_cast<float>(glyph->Left);
    q.Y1 = y + static_cast<float>(glyph->Top);
    q.X2 = q.X1 + static_cast<float>(glyph->Width);
    q.Y2 = q.Y1 + static_cast<float>(glyph->Height);
    q.U1 = static_cast<float>(glyph->X) * scale;
    q.V1 = static_cast<float>(glyph->Y) * scale;
    q.U2 = static_cast<float>(glyph->X + glyph->Width) * scale;
    q.V2 = static_cast<float>(glyph->Y + glyph->Height) * scale;
    q.Argb = TextAtlas_PageIsColor(glyph->Page) ? (argb | 0x00FFFFFFu) : argb;
    Text.PendingAny = 1;
    ++Text.Stats.Quads;
    Text.Stats.QuadPixels += static_cast<std::uint64_t>(glyph->Width) * static_cast<std::uint64_t>(glyph->Height);
}

void Text_GetDrawStats(TextDrawStats *out)
{
    *out = Text.Stats;
    out->PageUploads = TextAtlas_UploadCount();
}

// The glyphs of lines 0 to lineEnd - 1 with the layout's top left at (x, y); kind 0 fills,
// 1 outlines. Glyph entries of fills are remembered in the layout for the next draw.
static void Text_GatherGlyphs(FontRecord *font, TextLayoutEntry *entry, float x, float y, int lineEnd, int kind, std::uint32_t argb)
{
    const TextLayoutOut &layout = entry->Layout;
    const float fx = x - std::floor(x);
    const int phaseKey = static_cast<int>(fx * TEXT_SUBPIXEL_STEPS * 16.0f);
    const int useCache = kind == 0 && layout.GlyphNum > 0;
    if (useCache && !entry->Glyphs)
    {
        entry->Glyphs = static_cast<TextGlyph **>(OV_CALLOC(sizeof(TextGlyph *) * layout.GlyphNum));
        entry->Stamps = static_cast<unsigned int *>(OV_CALLOC(sizeof(unsigned int) * layout.GlyphNum));
        if (!entry->Glyphs || !entry->Stamps) return;
    }
    const int cached = useCache && entry->CachedPhaseKey == phaseKey && entry->CachedGeneration == TextAtlas_Generation();
    const float top = static_cast<float>(Graphics.DrawArea[1]), bottom = static_cast<float>(Graphics.DrawArea[3]);
    const float margin = font->PixelHeight * 2.0f + static_cast<float>(font->Outline);
    for (int i = 0; i < layout.GlyphNum; ++i)
    {
        const TextPlacedGlyph &g = layout.Glyphs[i];
        if (g.Line >= lineEnd) continue;
        const float gy = std::floor(y + g.Y + 0.5f);
        if (gy + margin < top || gy - margin > bottom) continue; // lines outside the clip cost nothing
        const float gx = x + g.X;
        float pen = std::floor(gx);
        int phase = static_cast<int>((gx - pen) * TEXT_SUBPIXEL_STEPS + 0.5f);
        if (phase >= TEXT_SUBPIXEL_STEPS)
        {
            phase = 0;
            pen += 1.0f;
        }
        const int glyphKind = g.Color && kind == 0 ? 2 : kind;
        TextGlyph *glyph = nullptr;
        if (cached && entry->Glyphs[i] && entry->Stamps[i] == entry->Glyphs[i]->Stamp)
        {
            glyph = entry->Glyphs[i];
            TextAtlas_Touch(glyph);
        }
        else
        {
            if (g.Color && kind == 1) continue; // colour glyphs carry no outline
            glyph = TextAtlas_Get(font, g.Face, g.Glyph, phase, glyphKind);
            if (useCache)
            {
                entry->Glyphs[i] = glyph;
                entry->Stamps[i] = glyph ? glyph->Stamp : 0;
            }
        }
        if (glyph && glyph->Page >= 0) Text_AddQuad(glyph, pen, gy, argb);
    }
    if (useCache)
    {
        entry->CachedPhaseKey = phaseKey;
        entry->CachedGeneration = TextAtlas_Generation();
    }
}

// Draws lines 0 to lineEnd - 1 of a laid-out string (outlineArgb used when outlined).
static void Text_DrawLayout(FontRecord *font, TextLayoutEntry *entry, float x, float y, int lineEnd, std::uint32_t argb,
                            int outlined, std::uint32_t outlineArgb)
{
    if (Graphics.DrawAreaEmpty || entry->Layout.GlyphNum == 0) return;
    ++Text.Clock;
    TextAtlas_NextFrame();
    // The screen mask brackets the box the glyphs may reach (overhangs and outline included).
    const float grow = font->PixelHeight + static_cast<float>(font->Outline) + 2.0f;
    auto clampInt = [](float v) { return v < -1.0e9f ? -1000000000 : v > 1.0e9f ? 1000000000 : static_cast<int>(std::floor(v)); };
    const int rect[4] = {clampInt(x - grow), clampInt(y - grow), clampInt(x + entry->Layout.Width + grow),
                         clampInt(y + entry->Layout.Height + grow)};
    Mask_DrawBegin(rect);
    if (outlined)
    {
        Text_GatherGlyphs(font, entry, x, y, lineEnd, 1, outlineArgb);
        Text_EmitPending();
    }
    Text_GatherGlyphs(font, entry, x, y, lineEnd, 0, argb);
    Text_EmitPending();
    Mask_DrawEnd(rect);
}

// ---- Public functions ----

static int Text_TextUnits(const wchar_t *text)
{
    int n = 0;
    while (text[n] && n < 0x7fffffff) ++n;
    return n;
}

// The font of a public call, or null after the call's refusal line.
static FontRecord *Text_CheckFont(const OvWChar *function, int handle)
{
    if (!Text.Started || !Graphics.Started)
    {
        Api_RefuseNotStarted(function);
        return nullptr;
    }
    FontRecord *font = Text_GetFont(handle);
    if (!font || !font->Platform) Api_RefuseHandle(function, OV_T("フォント"), handle);
    return font && font->Platform ? font : nullptr;
}

static int Text_CheckPosition(const OvWChar *function, float x, float y)
{
    if (!std::isfinite(x)) return Api_RefuseArgument(function, OV_T("x"), OV_T("%f"), static_cast<double>(x));
    if (!std::isfinite(y)) return Api_RefuseArgument(function, OV_T("y"), OV_T("%f"), static_cast<double>(y));
    return 0;
}

int CreateFontFace(const wchar_t *family, float pixelHeight, int weight, int flags)
{
    const OvWChar *function = OV_T("CreateFontFace");
    if (!Text.Started || !Graphics.Started) return Api_RefuseNotStarted(function);
    if (!(pixelHeight > 0.0f) || pixelHeight > 1024.0f) return Api_RefuseArgument(function, OV_T("pixelHeight"), OV_T("%f"), static_cast<double>(pixelHeight));
    if (weight == 0) weight = 400;
    if (weight < 100 || weight > 900) return Api_RefuseArgument(function, OV_T("weight"), OV_T("%d"), weight);
    if (flags & ~(FONT_FLAG_ITALIC | FONT_FLAG_NO_ANTIALIAS | FONT_FLAG_OUTLINE)) return Api_RefuseArgument(function, OV_T("flags"), OV_T("%d"), flags);
    const OvWChar *name = family && family[0] ? reinterpret_cast<const OvWChar *>(family) : nullptr;
    Text_WaitFontData();
    void *platform = TextPlatform_CreateFont(name, pixelHeight, weight, (flags & FONT_FLAG_ITALIC) != 0);
    if (!platform) return Api_Refuse(function, OV_T("フォントの作成に失敗しました"));
    int handle = CreateHandle(HANDLETYPE_FONT, 0, -1);
    FontRecord *font = handle < 0 ? nullptr : reinterpret_cast<FontRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_FONT));
    if (!font)
    {
        TextPlatform_ReleaseFont(platform);
        return Api_Refuse(function, OV_T("フォントハンドルの作成に失敗しました"));
    }
    font->Platform = platform;
    font->PixelHeight = pixelHeight;
    font->Flags = flags;
    font->Id = ++Text.NextFontId;
    if (flags & FONT_FLAG_OUTLINE)
    {
        int radius = static_cast<int>(pixelHeight / 12.0f + 0.5f);
        font->Outline = radius < 1 ? 1 : radius;
    }
    return handle;
}

int ReleaseFontFace(int font)
{
    const OvWChar *function = OV_T("ReleaseFontFace");
    if (!Text.Started) return Api_RefuseNotStarted(function);
    if (font == FONT_DEFAULT) return Api_RefuseArgument(function, OV_T("font"), OV_T("%d"), font);
    if (!GetHandleRecordOfType(font, HANDLETYPE_FONT)) return Api_RefuseHandle(function, OV_T("フォント"), font);
    // Quads of the font may still be queued: they are drawn before its glyphs can be reused.
    if (Graphics.Started) Graphics_FlushBatch();
    return DeleteHandle(font);
}

// ---- Font data ----

// Why a font file could not be had; the refusal line of each (the missing file names its path).
enum { FONTFILE_READY, FONTFILE_MISSING, FONTFILE_SIZE, FONTFILE_MEMORY, FONTFILE_READ, FONTFILE_NOT_FONT };
static const OvWChar *const TextFontFileReasons[] = {
    nullptr,
    nullptr,
    OV_T("フォントファイルの大きさが不正です"),
    OV_T("フォントデータ用のメモリの確保に失敗しました"),
    OV_T("フォントファイルの読み込みに失敗しました"),
    OV_T("フォントファイルではないか、壊れています"),
};

// The file read whole and checked, on whichever thread loads it: FONTFILE_READY with the data
// (the caller frees it), or the reason it cannot be had.
static int Text_ReadFontFile(const OvWChar *path, void **data, std::size_t *size)
{
    *data = nullptr;
    *size = 0;
    const wchar_t *name = reinterpret_cast<const wchar_t *>(path);
    long long bytes = ReadFileToBuffer(name, nullptr, 0);
    if (bytes < 0) return FONTFILE_MISSING;
    if (bytes < 12 || bytes > TEXT_FONT_DATA_MAX) return FONTFILE_SIZE;
    void *block = OV_ALLOC(static_cast<std::size_t>(bytes));
    if (!block) return FONTFILE_MEMORY;
    int reason = FONTFILE_READY;
    if (ReadFileToBuffer(name, block, static_cast<std::size_t>(bytes)) != bytes) reason = FONTFILE_READ;
    else if (Text_CheckFontData(block, static_cast<std::size_t>(bytes)) < 0) reason = FONTFILE_NOT_FONT;
    if (reason != FONTFILE_READY)
    {
        OV_FREE(block);
        return reason;
    }
    *data = block;
    *size = static_cast<std::size_t>(bytes);
    return FONTFILE_READY;
}

// On the main thread: the families of a file read by Text_ReadFontFile handed to DirectWrite,
// or the refusal line of its reason. Their number, or -1.
static int Text_AddFontFile(const OvWChar *path, int reason, const void *data, std::size_t size)
{
    const OvWChar *function = OV_T("LoadFontData");
    if (reason == FONTFILE_MISSING) return Api_RefuseArgument(function, OV_T("path"), OV_T("%s"), path);
    if (reason != FONTFILE_READY) return Api_Refuse(function, TextFontFileReasons[reason]);
    int families = TextPlatform_AddFontData(data, size);
    if (families < 0) Api_Refuse(function, OV_T("フォントファイルを読み込めませんでした"));
    return families;
}

// Font files queued while SetAsyncLoading is on: a loader thread reads and checks the file, and
// the main thread, serving the loader's request, hands it to DirectWrite (whose collection of
// loaded families belongs to the main thread) and counts the load as done.
struct TextFontDataRequest
{
    MainThreadRequest Header; // first: the loader hands this record back to the function below
    const OvWChar *Path;
    int Reason;
    void *Data;
    std::size_t Size;
};

static int Text_FinishFontData(MainThreadRequest *request)
{
    TextFontDataRequest *r = reinterpret_cast<TextFontDataRequest *>(request);
    if (Text.Started) Text_AddFontFile(r->Path, r->Reason, r->Data, r->Size);
    --Text.FontDataPending;
    return 0;
}

static void Text_LoadFontDataItem(AsyncLoadData *item)
{
    TextFontDataRequest request = {};
    request.Header.Function = Text_FinishFontData;
    int unusedHandle, unusedValue;
    AsyncLoad_GetFileParams(item, &unusedHandle, &unusedValue, &request.Path);
    request.Reason = Text_ReadFontFile(request.Path, &request.Data, &request.Size);
    RequestMainThread(&request.Header);
    if (request.Data) OV_FREE(request.Data);
}

// 0, or -1 after a log line.
static int Text_QueueFontData(const OvWChar *function, const OvWChar *path)
{
    // Counted before it is queued; nothing ends it until the main thread serves the loader.
    ++Text.FontDataPending;
    if (AsyncLoad_QueueFile(path, -1, 0, Text_LoadFontDataItem) >= 0) return 0;
    --Text.FontDataPending;
    return Api_Refuse(function, OV_T("非同期読み込みの登録に失敗しました"));
}

// Whatever looks a family up waits first for the font files still loading, so that a family of
// a queued file is found. An empty queue can end none of them any more (the loader drops the
// items it never started when it closes), and the count is let go.
static void Text_WaitFontData()
{
    while (Text.FontDataPending > 0)
    {
        if (GetAsyncLoadNum() == 0)
        {
            Text.FontDataPending = 0;
            break;
        }
        ProcessAsyncMainRequests();
        Thread_SleepMs(1);
    }
}

int LoadFontData(const wchar_t *path)
{
    const OvWChar *function = OV_T("LoadFontData");
    if (!Text.Started) return Api_RefuseNotStarted(function);
    if (!path) return Api_RefuseNull(function, OV_T("path"));
    const OvWChar *name = reinterpret_cast<const OvWChar *>(path);
    if (AsyncLoad_ShouldQueue()) return Text_QueueFontData(function, name);
    void *data;
    std::size_t size;
    int reason = Text_ReadFontFile(name, &data, &size);
    int families = Text_AddFontFile(name, reason, data, size);
    if (data) OV_FREE(data);
    return families;
}

int MeasureText(int font, const wchar_t *text, float maxWidth, float *width, float *height)
{
    const OvWChar *function = OV_T("MeasureText");
    FontRecord *record = Text_CheckFont(function, font);
    if (!record) return -1;
    if (!std::isfinite(maxWidth) || maxWidth < 0.0f) return Api_RefuseArgument(function, OV_T("maxWidth"), OV_T("%f"), static_cast<double>(maxWidth));
    if (width) *width = 0.0f;
    if (height) *height = 0.0f;
    if (!text || !text[0]) return 0;
    int loose;
    TextLayoutEntry *entry = Text_Layout(record, reinterpret_cast<const OvWChar *>(text), Text_TextUnits(text), maxWidth, 0, &loose);
    if (!entry) return Api_Refuse(function, OV_T("文字列のレイアウトに失敗しました"));
    if (width) *width = entry->Layout.Width;
    if (height) *height = entry->Layout.Height;
    if (loose) Text_FreeEntry(entry);
    return 0;
}

// A long unwrapped text is laid out line by line, from the top down to the draw area's bottom:
// the lines below it cost nothing, and each short line has its own cached layout.
static int Text_PutLines(const OvWChar *function, FontRecord *font, float x, float y, const OvWChar *text, int units,
                         std::uint32_t argb, int outlined, std::uint32_t outlineArgb)
{
    const float bottom = static_cast<float>(Graphics.DrawArea[3]);
    float lineHeight = font->PixelHeight;
    int lines = 0;
    for (int start = 0; start <= units && y < bottom; ++lines)
    {
        int end = start;
        while (end < units && text[end] != '\n') ++end;
        if (end > start)
        {
            int loose;
            TextLayoutEntry *entry = Text_Layout(font, text + start, end - start, 0.0f, 0, &loose);
            if (!entry) return Api_Refuse(function, OV_T("文字列のレイアウトに失敗しました"));
            Text_DrawLayout(font, entry, x, y, entry->Layout.LineNum, argb, outlined, outlineArgb);
            if (entry->Layout.Height > 0.0f) lineHeight = entry->Layout.Height;
            if (loose) Text_FreeEntry(entry);
        }
        y += lineHeight;
        start = end + 1;
    }
    return lines;
}

// The common body of the drawing functions: lays out (or finds) the text and draws its lines
// that fit in maxHeight (0: all). The number of lines drawn, or -1.
static int Text_Put(const OvWChar *function, FontRecord *font, float x, float y, const wchar_t *text, float maxWidth, float maxHeight,
                    int align, std::uint32_t argb, int outlined, std::uint32_t outlineArgb)
{
    if (!text || !text[0]) return 0;
    const int units = Text_TextUnits(text);
    if (units > TEXT_LAYOUT_CACHE_UNITS && maxWidth <= 0.0f)
        return Text_PutLines(function, font, x, y, reinterpret_cast<const OvWChar *>(text), units, argb, outlined, outlineArgb);
    int loose;
    TextLayoutEntry *entry = Text_Layout(font, reinterpret_cast<const OvWChar *>(text), units, maxWidth, align, &loose);
    if (!entry) return Api_Refuse(function, OV_T("文字列のレイアウトに失敗しました"));
    int lines = entry->Layout.LineNum;
    if (maxHeight > 0.0f)
    {
        lines = 0;
        while (lines < entry->Layout.LineNum && entry->Layout.LineBottom[lines] <= maxHeight + 0.5f) ++lines;
    }
    Text_DrawLayout(font, entry, x, y, lines, argb, outlined, outlineArgb);
    if (loose) Text_FreeEntry(entry);
    return lines;
}

int PutText(int font, float x, float y, const wchar_t *text, unsigned int argb)
{
    const OvWChar *function = OV_T("PutText");
    FontRecord *record = Text_CheckFont(function, font);
    if (!record || Text_CheckPosition(function, x, y) < 0) return -1;
    return Text_Put(function, record, x, y, text, 0.0f, 0.0f, 0, argb, 0, 0) < 0 ? -1 : 0;
}

int PutTextOutlined(int font, float x, float y, const wchar_t *text, unsigned int argb, unsigned int outlineArgb)
{
    const OvWChar *function = OV_T("PutTextOutlined");
    FontRecord *record = Text_CheckFont(function, font);
    if (!record || Text_CheckPosition(function, x, y) < 0) return -1;
    if (!record->Outline) return Api_Refuse(function, OV_T("フォントが FONT_FLAG_OUTLINE で作成されていません"));
    return Text_Put(function, record, x, y, text, 0.0f, 0.0f, 0, argb, 1, outlineArgb) < 0 ? -1 : 0;
}

int PutTextInBox(int font, const OrvexRect *box, const wchar_t *text, unsigned int argb, int align)
{
    const OvWChar *function = OV_T("PutTextInBox");
    FontRecord *record = Text_CheckFont(function, font);
    if (!record) return -1;
    if (!box) return Api_RefuseNull(function, OV_T("box"));
    if (box->Right <= box->Left || box->Bottom <= box->Top)
        return Api_RefuseArgument(function, OV_T("box"), OV_T("%d,%d,%d,%d"), static_cast<int>(box->Left), static_cast<int>(box->Top),
                                  static_cast<int>(box->Right), static_cast<int>(box->Bottom));
    if (align < TEXT_ALIGN_LEFT || align > TEXT_ALIGN_RIGHT) return Api_RefuseArgument(function, OV_T("align"), OV_T("%d"), align);
    return Text_Put(function, record, static_cast<float>(box->Left), static_cast<float>(box->Top), text, static_cast<float>(box->Right - box->Left),
                    static_cast<float>(box->Bottom - box->Top), align, argb, 0, 0);
}

int PutTextFormatted(int font, float x, float y, unsigned int argb, const wchar_t *format, ...)
{
    const OvWChar *function = OV_T("PutTextFormatted");
    FontRecord *record = Text_CheckFont(function, font);
    if (!record || Text_CheckPosition(function, x, y) < 0) return -1;
    if (!format) return Api_RefuseNull(function, OV_T("format"));
    // The formatter stops at the buffer's end: a text that filled it is formatted again into
    // one twice the size, so that any length comes out whole.
    OvWChar local[256];
    OvWChar *buffer = local;
    std::size_t units = sizeof local / sizeof local[0];
    int result = -1;
    for (;;)
    {
        va_list args;
        va_start(args, format);
        int n = FormatWTextV(buffer, units, reinterpret_cast<const OvWChar *>(format), args);
        va_end(args);
        if (static_cast<std::size_t>(n) + 8 < units || units >= TEXT_FORMAT_UNITS_MAX)
        {
            result = Text_Put(function, record, x, y, reinterpret_cast<const wchar_t *>(buffer), 0.0f, 0.0f, 0, argb, 0, 0) < 0 ? -1 : 0;
            break;
        }
        if (buffer != local) OV_FREE(buffer);
        units *= 2;
        buffer = static_cast<OvWChar *>(OV_ALLOC(sizeof(OvWChar) * units));
        if (!buffer)
        {
            result = Api_Refuse(function, OV_T("文字列用のメモリの確保に失敗しました"));
            break;
        }
    }
    if (buffer && buffer != local) OV_FREE(buffer);
    return result;
}
