// The DirectWrite side of the text module: the factory (dwrite.dll from the system directory),
// fonts from the system and from font data the application loaded (an in-memory font set),
// layout with shaping, fallback and line breaking read back as placed glyphs, and glyph
// rasterisation by glyph-run analysis, COLR colour glyphs layer by layer. Called by the
// portable text module through OvTextPlatform.h.
#include "OvTextPlatform.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvWinAPI.h"
#include <dwrite_3.h>
#include <cmath>
#include <cstring>

// Turns text into placed glyphs and single glyphs into bitmaps, with the DirectWrite objects
// shared through one static record. TextPlatform_Start fills that record and must succeed before a
// font can be created; font data added later only widens the choice of families.
// TextPlatform_Layout draws a DirectWrite layout into a collector, which writes glyphs to the
// caller's output and stores their faces in the font. Those face pointers, with the glyph index
// and colour flag, are what TextPlatform_RasterizeGlyph takes, so they are valid only until the
// font is released. Fonts must go before TextPlatform_End.
enum { DWRITE_FACE_MAX = 64, DWRITE_FAMILY_UNITS = 64 };

struct DWriteFont
{
    // Owned by the font; carries family, weight, style and size into each layout made with it.
    IDWriteTextFormat *Format;
    // The same pixel height the format was created with, kept because rasterising a glyph needs it
    // again without a layout.
    float Size;
    // Entries 0 to FaceNum - 1 of Faces each hold one reference; the zeroed allocation starts it
    // at 0.
    int FaceNum;
    IDWriteFontFace *Faces[DWRITE_FACE_MAX]; // every face a layout used, held until release
};

static struct
{
    HMODULE Module;
    // Doubles as the "started" flag: the entry points test it for null before they touch
    // DirectWrite.
    IDWriteFactory *Factory;
    IDWriteFactory2 *Factory2;       // colour glyphs and greyscale analysis; may be null
    IDWriteFactory5 *Factory5;       // font data in memory; may be null
    // Set whenever Factory is set after a successful start, so code past that check uses it
    // without a test of its own.
    IDWriteFontCollection *System;
    // Created with the first font data and registered with Factory, so it has to be unregistered
    // before it is released.
    IDWriteInMemoryFontFileLoader *MemoryLoader;
    IDWriteFontSetBuilder1 *Builder; // every loaded font file
    // Built from everything in Builder and replaced as a whole after each successful load; null
    // until the first one.
    IDWriteFontCollection1 *Loaded;
    // Static storage starts zeroed and the copy below writes at most 63 units, so the name stays
    // terminated.
    wchar_t UiFamily[DWRITE_FAMILY_UNITS];
    int ClearTypeLogged;             // the averaged ClearType output stands in for greyscale
} DWrite;

// Takes the pointer by reference so that it is null afterwards; a second release, or a release of
// something never created, does nothing.
template <class T> static void DWrite_Release(T *&object)
{
    if (object) object->Release();
    object = nullptr;
}

// A null collection counts as not having the family, which is the state of DWrite.Loaded before
// any font data arrives.
static int DWrite_HasFamily(IDWriteFontCollection *collection, const wchar_t *name)
{
    UINT32 index = 0;
    BOOL exists = FALSE;
    // FindFamilyName also returns S_OK for an unknown name and reports the miss through exists, so
    // both must be tested.
    return collection && collection->FindFamilyName(name, &index, &exists) == S_OK && exists;
}

// The system's message font when DirectWrite knows it, else a common one, else the first.
static void DWrite_FindUiFamily()
{
    NONCLIENTMETRICSW metrics = {};
    // SystemParametersInfoW reads the structure size from this field and fails if it is not set.
    metrics.cbSize = sizeof metrics;
    const wchar_t *candidates[4] = {nullptr, L"Segoe UI", L"Tahoma", L"Arial"};
    // candidates[0] points into metrics, so metrics has to outlive the loop. If the call fails the
    // entry stays null and the loop skips it.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) candidates[0] = metrics.lfMessageFont.lfFaceName;
    for (const wchar_t *name : candidates)
        if (name && name[0] && DWrite_HasFamily(DWrite.System, name))
        {
            wcsncpy(DWrite.UiFamily, name, DWRITE_FAMILY_UNITS - 1);
            return;
        }
    // Reached only when no candidate is installed. The name comes from family 0 in its first
    // listed language; if a step fails, UiFamily keeps its former content.
    IDWriteFontFamily *family = nullptr;
    IDWriteLocalizedStrings *names = nullptr;
    if (DWrite.System->GetFontFamilyCount() > 0 && DWrite.System->GetFontFamily(0, &family) == S_OK && family->GetFamilyNames(&names) == S_OK)
        names->GetString(0, DWrite.UiFamily, DWRITE_FAMILY_UNITS);
    DWrite_Release(names);
    DWrite_Release(family);
}

int TextPlatform_Start()
{
    // A repeated start succeeds without creating anything, so the references held are not doubled.
    if (DWrite.Factory) return 0;
    DWrite.Module = WinAPI_LoadSystemLibrary("dwrite.dll");
    // The entry point is looked up at run time, so a system without the library makes this
    // function return -1.
    typedef HRESULT(WINAPI * CreateFactoryFunction)(DWRITE_FACTORY_TYPE, REFIID, IUnknown **);
    CreateFactoryFunction create = DWrite.Module ? reinterpret_cast<CreateFactoryFunction>(reinterpret_cast<void *>(GetProcAddress(DWrite.Module, "DWriteCreateFactory"))) : nullptr;
    // The conditions run in order: a null create is never called, and the system collection is
    // only asked of a factory that exists.
    if (!create || create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), reinterpret_cast<IUnknown **>(&DWrite.Factory)) != S_OK ||
        DWrite.Factory->GetSystemFontCollection(&DWrite.System, FALSE) != S_OK)
    {
        // Drops whatever part was created, which also sets Factory back to null, so a later call
        // starts from the beginning.
        TextPlatform_End();
        return -1;
    }
    // The results are not tested because a failed QueryInterface leaves a null pointer, and users
    // of Factory2 and Factory5 check for that. Without Factory2 glyphs are drawn as plain
    // coverage; without Factory5 font data is refused.
    DWrite.Factory->QueryInterface(__uuidof(IDWriteFactory2), reinterpret_cast<void **>(&DWrite.Factory2));
    DWrite.Factory->QueryInterface(__uuidof(IDWriteFactory5), reinterpret_cast<void **>(&DWrite.Factory5));
    // Needs DWrite.System, so it comes after the collection has been obtained.
    DWrite_FindUiFamily();
    return 0;
}

// Also the clean-up for a failed start, so each step copes with members that are still null.
void TextPlatform_End()
{
    DWrite_Release(DWrite.Loaded);
    DWrite_Release(DWrite.Builder);
    // The factory holds on to a registered loader, so it must be told to let go while both objects
    // still exist.
    if (DWrite.MemoryLoader && DWrite.Factory) DWrite.Factory->UnregisterFontFileLoader(DWrite.MemoryLoader);
    DWrite_Release(DWrite.MemoryLoader);
    DWrite_Release(DWrite.System);
    DWrite_Release(DWrite.Factory5);
    DWrite_Release(DWrite.Factory2);
    DWrite_Release(DWrite.Factory);
    // Last, because the Release calls above run code inside this library. Fonts still alive would
    // need that code too.
    if (DWrite.Module) FreeLibrary(DWrite.Module);
    DWrite.Module = nullptr;
}

// ---- Font data ----

int TextPlatform_AddFontData(const void *data, std::size_t size)
{
    // DirectWrite takes the size as 32 bits; a larger one would be cut off by the cast below.
    if (!DWrite.Factory5 || size > 0xffffffffu) return -1;
    // The loader and the builder are set up once, by the first call, and serve all later ones.
    if (!DWrite.MemoryLoader)
    {
        if (DWrite.Factory5->CreateInMemoryFontFileLoader(&DWrite.MemoryLoader) != S_OK) return -1;
        if (DWrite.Factory->RegisterFontFileLoader(DWrite.MemoryLoader) != S_OK ||
            DWrite.Factory5->CreateFontSetBuilder(&DWrite.Builder) != S_OK)
        {
            DWrite_Release(DWrite.MemoryLoader);
            return -1;
        }
    }
    // The loader keeps its own copy (no owner given).
    IDWriteFontFile *file = nullptr;
    // Holds only this file, so its collection gives the family count to return. DWrite.Builder
    // holds the earlier files as well: after a file with one family, then one with two, the second
    // call returns 2 while Loaded offers three if the names differ.
    IDWriteFontSetBuilder1 *single = nullptr;
    IDWriteFontSet *set = nullptr, *all = nullptr;
    IDWriteFontCollection1 *collection = nullptr, *loaded = nullptr;
    // Stays -1 unless the whole chain below succeeds; a file without a usable family also ends
    // here.
    int families = -1;
    // The file is tried in a set of its own first, so data that DirectWrite rejects is not added
    // to the shared builder.
    if (DWrite.MemoryLoader->CreateInMemoryFontFileReference(DWrite.Factory, data, static_cast<UINT32>(size), nullptr, &file) == S_OK &&
        DWrite.Factory5->CreateFontSetBuilder(&single) == S_OK && single->AddFontFile(file) == S_OK && single->CreateFontSet(&set) == S_OK &&
        DWrite.Factory5->CreateFontCollectionFromFontSet(set, &collection) == S_OK && collection->GetFontFamilyCount() > 0 &&
        DWrite.Builder->AddFontFile(file) == S_OK && DWrite.Builder->CreateFontSet(&all) == S_OK &&
        DWrite.Factory5->CreateFontCollectionFromFontSet(all, &loaded) == S_OK)
    {
        families = static_cast<int>(collection->GetFontFamilyCount());
        // The old collection is dropped only once its replacement exists, so a failed load leaves
        // the earlier fonts usable.
        DWrite_Release(DWrite.Loaded);
        DWrite.Loaded = loaded;
        // The reference has moved to DWrite.Loaded; without this the release below would take it
        // away again.
        loaded = nullptr;
    }
    DWrite_Release(loaded);
    DWrite_Release(collection);
    DWrite_Release(all);
    DWrite_Release(set);
    DWrite_Release(single);
    DWrite_Release(file);
    return families;
}

// ---- Fonts ----

void *TextPlatform_CreateFont(const OvWChar *family, float pixelHeight, int weight, int italic)
{
    if (!DWrite.Factory) return nullptr;
    // A null family asks for the UI font. The cast relies on wchar_t being 16 bits wide, as it is
    // on Windows.
    const wchar_t *name = family ? reinterpret_cast<const wchar_t *>(family) : DWrite.UiFamily;
    IDWriteFontCollection *collection = nullptr; // the system's
    // Loaded fonts are looked up first, so they win over a system family of the same name.
    if (DWrite_HasFamily(DWrite.Loaded, name)) collection = DWrite.Loaded;
    else if (!DWrite_HasFamily(DWrite.System, name))
    {
        Log_Printf(OV_T("フォント %s が見つからないため、UI フォント %s を使います"), reinterpret_cast<const OvWChar *>(name),
                   reinterpret_cast<const OvWChar *>(DWrite.UiFamily));
        // The collection stays null here, which matches UiFamily having been picked from the
        // system's families.
        name = DWrite.UiFamily;
    }
    // Zeroed memory gives an empty face list.
    DWriteFont *font = static_cast<DWriteFont *>(OV_CALLOC(sizeof(DWriteFont)));
    if (!font) return nullptr;
    font->Size = pixelHeight;
    if (DWrite.Factory->CreateTextFormat(name, collection, static_cast<DWRITE_FONT_WEIGHT>(weight),
                                         italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                         pixelHeight, L"ja-jp", &font->Format) != S_OK)
    {
        OV_FREE(font);
        return nullptr;
    }
    return font;
}

// Accepts null. Face pointers stored in layouts made with this font must not be used afterwards.
void TextPlatform_ReleaseFont(void *handle)
{
    DWriteFont *font = static_cast<DWriteFont *>(handle);
    if (!font) return;
    // Gives back the one reference DWrite_KeepFace took for each entry.
    for (int i = 0; i < font->FaceNum; ++i) font->Faces[i]->Release();
    DWrite_Release(font->Format);
    OV_FREE(font);
}

// The face as the font holds it (a reference kept for the font's life), or null when full.
static IDWriteFontFace *DWrite_KeepFace(DWriteFont *font, IDWriteFontFace *face)
{
    // Compared by pointer, so a face met again takes neither a new slot nor another reference.
    for (int i = 0; i < font->FaceNum; ++i)
        if (font->Faces[i] == face) return face;
    if (font->FaceNum == DWRITE_FACE_MAX) return nullptr;
    // The run's face is only lent for the duration of the callback and the layout is released soon
    // after; this reference keeps the pointer in the placed glyphs alive.
    face->AddRef();
    font->Faces[font->FaceNum++] = face;
    return face;
}

// Answers for one glyph, not for the font, since a colour font can also contain plain glyphs.
static int DWrite_IsColorGlyph(IDWriteFontFace *face, float size, UINT16 glyph)
{
    if (!DWrite.Factory2) return 0;
    IDWriteFontFace2 *face2 = nullptr;
    int color = 0;
    if (face->QueryInterface(__uuidof(IDWriteFontFace2), reinterpret_cast<void **>(&face2)) == S_OK && face2->IsColorFont())
    {
        FLOAT advance = 0;
        DWRITE_GLYPH_OFFSET offset = {};
        DWRITE_GLYPH_RUN run = {face, size, 1, &glyph, &advance, &offset, FALSE, 0};
        IDWriteColorGlyphRunEnumerator *layers = nullptr;
        // For a glyph without colour layers the call returns DWRITE_E_NOCOLOR instead of S_OK,
        // which gives 0. The layers themselves are not needed here.
        color = DWrite.Factory2->TranslateColorGlyphRun(0, 0, &run, nullptr, DWRITE_MEASURING_MODE_NATURAL, nullptr, 0, &layers) == S_OK;
        DWrite_Release(layers);
    }
    DWrite_Release(face2);
    return color;
}

// The renderer a layout draws through: each glyph run becomes placed glyphs.
class DWriteGlyphCollector : public IDWriteTextRenderer
{
public:
    DWriteFont *Font;
    TextLayoutOut *Out;
    // Borrowed from TextPlatform_Layout and ascending from line to line; it must stay allocated
    // until Draw has returned.
    const float *LineBaseline;
    int LineNum;
    // Set when a glyph could not be stored; TextPlatform_Layout reads it after Draw and fails the
    // layout.
    int Failed;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWritePixelSnapping) || riid == __uuidof(IDWriteTextRenderer))
        {
            *object = this;
            // No reference is counted because the object's life is bound to the stack frame, not
            // to a count.
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; } // lives on the stack of one layout
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void *, WINBOOL *disabled) override
    {
        *disabled = FALSE;
        // Snapping stays on, so DirectWrite may move a baseline to a whole pixel; the line search
        // in DrawGlyphRun allows for that.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void *, DWRITE_MATRIX *transform) override
    {
        *transform = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void *, FLOAT *pixels) override
    {
        *pixels = 1.0f;
        // One layout unit is one pixel, which is why font sizes and widths can be passed in
        // pixels.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void *, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE, const DWRITE_GLYPH_RUN *run,
                                           const DWRITE_GLYPH_RUN_DESCRIPTION *, IUnknown *) override
    {
        IDWriteFontFace *face = DWrite_KeepFace(Font, run->fontFace);
        // A run whose face cannot be held is left out while the layout goes on, as its glyphs
        // would carry a pointer nobody keeps alive.
        if (!face) return S_OK;
        int line = 0;
        while (line + 1 < LineNum && y > LineBaseline[line] + 0.5f) ++line;
        // An odd bidi level means right to left.
        const int rtl = run->bidiLevel & 1;
        float pen = x;
        for (UINT32 i = 0; i < run->glyphCount; ++i)
        {
            const float advance = run->glyphAdvances ? run->glyphAdvances[i] : 0.0f;
            // A right-to-left run starts at its right edge, so the pen steps back before placing.
            // From x = 100 with advances 10 and 8 the glyphs land at 90 and 82; left to right they
            // would land at 100 and 110.
            if (rtl) pen -= advance;
            TextPlacedGlyph glyph = {};
            glyph.Face = face;
            glyph.Glyph = run->glyphIndices[i];
            // advanceOffset points along the reading direction, so its sign turns for
            // right-to-left runs.
            glyph.X = pen + (run->glyphOffsets ? (rtl ? -run->glyphOffsets[i].advanceOffset : run->glyphOffsets[i].advanceOffset) : 0.0f);
            // ascenderOffset is positive upwards while y grows downwards, hence the subtraction.
            glyph.Y = y - (run->glyphOffsets ? run->glyphOffsets[i].ascenderOffset : 0.0f);
            glyph.Line = line;
            glyph.Color = static_cast<unsigned char>(DWrite_IsColorGlyph(face, run->fontEmSize, glyph.Glyph));
            if (Text_Layout_AddGlyph(Out, &glyph) < 0) Failed = 1;
            if (!rtl) pen += advance;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawUnderline(void *, FLOAT, FLOAT, const DWRITE_UNDERLINE *, IUnknown *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void *, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH *, IUnknown *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void *, FLOAT, FLOAT, IDWriteInlineObject *, WINBOOL, WINBOOL, IUnknown *) override { return S_OK; }
};

int TextPlatform_Layout(void *handle, const OvWChar *text, int units, float maxWidth, int align, TextLayoutOut *out)
{
    DWriteFont *font = static_cast<DWriteFont *>(handle);
    if (!font || !DWrite.Factory) return -1;
    // Stands for "no limit". The height always uses it, so lines are never constrained by the box
    // from below.
    const float unbounded = 1.0e7f;
    IDWriteTextLayout *layout = nullptr;
    if (DWrite.Factory->CreateTextLayout(reinterpret_cast<const wchar_t *>(text), static_cast<UINT32>(units), font->Format,
                                         maxWidth > 0.0f ? maxWidth : unbounded, unbounded, &layout) != S_OK)
        return -1;
    static const DWRITE_TEXT_ALIGNMENT Alignments[3] = {DWRITE_TEXT_ALIGNMENT_LEADING, DWRITE_TEXT_ALIGNMENT_CENTER, DWRITE_TEXT_ALIGNMENT_TRAILING};
    layout->SetWordWrapping(maxWidth > 0.0f ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    // Values outside 0 to 2 fall back to leading alignment.
    layout->SetTextAlignment(Alignments[align >= 0 && align <= 2 ? align : 0]);
    DWRITE_TEXT_METRICS metrics = {};
    UINT32 lineCount = 0;
    // Called without a buffer just to learn the line count; it reports an insufficient buffer, so
    // its result is ignored.
    layout->GetLineMetrics(nullptr, 0, &lineCount);
    DWRITE_LINE_METRICS *lines = lineCount ? static_cast<DWRITE_LINE_METRICS *>(OV_ALLOC(sizeof(DWRITE_LINE_METRICS) * lineCount)) : nullptr;
    float *baselines = lineCount ? static_cast<float *>(OV_ALLOC(sizeof(float) * lineCount)) : nullptr;
    int result = -1;
    if (layout->GetMetrics(&metrics) == S_OK && (!lineCount || (lines && baselines && layout->GetLineMetrics(lines, lineCount, &lineCount) == S_OK)))
    {
        result = 0;
        // Lines are stacked from the top of the text: with top 0, height 24 and baseline 19, two
        // lines get baselines 19 and 43 and pass 24 and 48 to Text_Layout_AddLine.
        float top = metrics.top;
        for (UINT32 i = 0; i < lineCount; ++i)
        {
            baselines[i] = top + lines[i].baseline;
            top += lines[i].height;
            if (Text_Layout_AddLine(out, top) < 0) result = -1;
        }
        // Counts trailing spaces, which the plain width in the metrics leaves out.
        out->Width = metrics.widthIncludingTrailingWhitespace;
        out->Height = metrics.height;
        DWriteGlyphCollector collector;
        collector.Font = font;
        collector.Out = out;
        collector.LineBaseline = baselines;
        collector.LineNum = static_cast<int>(lineCount);
        collector.Failed = 0;
        // Draw calls the collector synchronously, so glyphs are complete on return. It is skipped
        // if a line could not be stored.
        if (result == 0 && (layout->Draw(nullptr, &collector, 0, 0) != S_OK || collector.Failed)) result = -1;
    }
    if (lines) OV_FREE(lines);
    if (baselines) OV_FREE(baselines);
    layout->Release();
    return result;
}

// ---- Rasterisation ----

// Coverage of one glyph run at (originX, originY): greyscale analysis where the factory has
// it (Wine needs an explicit rendering mode), else the ClearType texture averaged.
static int DWrite_Coverage(const DWRITE_GLYPH_RUN *run, float originX, float originY, int aliased, TextGlyphBitmap *out)
{
    // Clears the bitmap first, so an early failure leaves no stray pointer for
    // TextPlatform_FreeBitmap.
    std::memset(out, 0, sizeof *out);
    out->BytesPerPixel = 1;
    IDWriteGlyphRunAnalysis *analysis = nullptr;
    const DWRITE_RENDERING_MODE mode = aliased ? DWRITE_RENDERING_MODE_ALIASED : DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC;
    HRESULT hr = E_FAIL;
    if (DWrite.Factory2)
        hr = DWrite.Factory2->CreateGlyphRunAnalysis(run, nullptr, mode, DWRITE_MEASURING_MODE_NATURAL, DWRITE_GRID_FIT_MODE_DEFAULT,
                                                     aliased ? DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE : DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE,
                                                     originX, originY, &analysis);
    // Used when Factory2 is missing as well as when its analysis fails; the 1.0f is the pixels per
    // layout unit.
    if (hr != S_OK) hr = DWrite.Factory->CreateGlyphRunAnalysis(run, 1.0f, nullptr, mode, DWRITE_MEASURING_MODE_NATURAL, originX, originY, &analysis);
    if (hr != S_OK) return -1;
    RECT bounds = {};
    DWRITE_TEXTURE_TYPE type = DWRITE_TEXTURE_ALIASED_1x1;
    // Empty bounds can mean that the analysis offers only the other texture type, or that the
    // glyph has no ink, such as a space. The second query tells them apart.
    if (analysis->GetAlphaTextureBounds(type, &bounds) != S_OK || bounds.right <= bounds.left || bounds.bottom <= bounds.top)
    {
        type = DWRITE_TEXTURE_CLEARTYPE_3x1;
        if (analysis->GetAlphaTextureBounds(type, &bounds) != S_OK) bounds = RECT{};
        // A glyph without ink is empty in both types and must not trigger the message, which is
        // logged once per process.
        if (!DWrite.ClearTypeLogged && bounds.right > bounds.left)
        {
            Log_AddText(OV_T("グレースケールの文字画像が得られないため、ClearType の出力を平均して使います\n"));
            DWrite.ClearTypeLogged = 1;
        }
    }
    // Empty bounds are a success: the result is 0 with no pixels and zero width and height.
    int result = 0;
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width > 0 && height > 0)
    {
        // The ClearType texture has three coverage samples side by side for each pixel.
        const int bytes = type == DWRITE_TEXTURE_CLEARTYPE_3x1 ? 3 : 1;
        const UINT32 size = static_cast<UINT32>(width) * height * bytes;
        std::uint8_t *texture = static_cast<std::uint8_t *>(OV_ALLOC(size));
        // A one-byte texture becomes the bitmap itself and changes owner. A three-byte one is only
        // a source, so the averaged pixels get their own buffer and the texture is freed below.
        out->Pixels = bytes == 1 ? texture : static_cast<std::uint8_t *>(OV_ALLOC(static_cast<std::size_t>(width) * height));
        if (!texture || !out->Pixels || analysis->CreateAlphaTexture(type, &bounds, texture, size) != S_OK) result = -1;
        else if (bytes == 3)
            for (int i = 0; i < width * height; ++i)
                out->Pixels[i] = static_cast<std::uint8_t>((texture[i * 3] + texture[i * 3 + 1] + texture[i * 3 + 2] + 1) / 3);
        // Only for the separate source buffer; with one byte per pixel this would free the pixels
        // being returned.
        if (bytes == 3 && texture) OV_FREE(texture);
        // The bounds already include the origin, so Left and Top place the bitmap relative to the
        // same zero point, and Top is usually negative.
        out->Left = bounds.left;
        out->Top = bounds.top;
        out->Width = width;
        out->Height = height;
        if (result < 0) TextPlatform_FreeBitmap(out);
    }
    analysis->Release();
    return result;
}

// A colour glyph: its COLR layers, each a coverage in its colour, laid over one another
// (straight alpha) into one B8G8R8A8 bitmap.
static int DWrite_ColorGlyph(const DWRITE_GLYPH_RUN *run, float originX, int aliased, TextGlyphBitmap *out)
{
    IDWriteColorGlyphRunEnumerator *layers = nullptr;
    // Without colour support, or for a glyph without layers, the result is a one-byte coverage
    // bitmap, so BytesPerPixel tells the caller which kind it got.
    if (!DWrite.Factory2 || DWrite.Factory2->TranslateColorGlyphRun(originX, 0, run, nullptr, DWRITE_MEASURING_MODE_NATURAL, nullptr, 0, &layers) != S_OK)
        return DWrite_Coverage(run, originX, 0, aliased, out);
    enum { LAYER_MAX = 64 };
    TextGlyphBitmap coverage[LAYER_MAX] = {};
    DWRITE_COLOR_F colors[LAYER_MAX];
    int layerNum = 0, left = 0, top = 0, right = 0, bottom = 0;
    BOOL more = FALSE;
    // layerNum counts kept layers only: a layer that fails or has no ink leaves its slot for the
    // next one and the rest are still drawn.
    while (layerNum < LAYER_MAX && layers->MoveNext(&more) == S_OK && more)
    {
        const DWRITE_COLOR_GLYPH_RUN *layer = nullptr;
        if (layers->GetCurrentRun(&layer) != S_OK || DWrite_Coverage(&layer->glyphRun, layer->baselineOriginX, layer->baselineOriginY, aliased, &coverage[layerNum]) < 0)
            continue;
        const TextGlyphBitmap &c = coverage[layerNum];
        if (c.Width <= 0) continue;
        // Palette entry 0xFFFF is the text colour: white here, the quad's colour tints nothing.
        colors[layerNum] = layer->runColor;
        if (layer->paletteIndex == 0xFFFF) colors[layerNum].r = colors[layerNum].g = colors[layerNum].b = colors[layerNum].a = 1.0f;
        // Grows the box around all kept layers. The first one sets it outright, since the initial
        // zeros are not real edges: layers spanning 2 to 10 and 5 to 14 give left 2, right 14 and
        // width 12.
        if (layerNum == 0 || c.Left < left) left = c.Left;
        if (layerNum == 0 || c.Top < top) top = c.Top;
        if (layerNum == 0 || c.Left + c.Width > right) right = c.Left + c.Width;
        if (layerNum == 0 || c.Top + c.Height > bottom) bottom = c.Top + c.Height;
        ++layerNum;
    }
    layers->Release();
    std::memset(out, 0, sizeof *out);
    out->BytesPerPixel = 4;
    int result = 0;
    if (layerNum > 0)
    {
        out->Left = left;
        out->Top = top;
        out->Width = right - left;
        out->Height = bottom - top;
        // Zeroed, so it starts out fully transparent.
        out->Pixels = static_cast<std::uint8_t *>(OV_CALLOC(static_cast<std::size_t>(out->Width) * out->Height * 4));
        if (!out->Pixels) result = -1;
        for (int n = 0; n < layerNum && out->Pixels; ++n)
        {
            const TextGlyphBitmap &c = coverage[n];
            // In the byte order of the bitmap: blue, green, red.
            const float color[3] = {colors[n].b, colors[n].g, colors[n].r};
            for (int y = 0; y < c.Height; ++y)
                for (int x = 0; x < c.Width; ++x)
                {
                    const float a = c.Pixels[y * c.Width + x] / 255.0f * colors[n].a;
                    // Leaves the pixel untouched and keeps the division below away from zero,
                    // since alpha is at least a.
                    if (a <= 0.0f) continue;
                    // Shifts from the layer's own box into the common one.
                    std::uint8_t *p = out->Pixels + (static_cast<std::size_t>(c.Top - top + y) * out->Width + (c.Left - left + x)) * 4;
                    // Source-over blending, later layers on top. Half-opaque red over opaque blue
                    // has a = 0.5, below = 1 and alpha = 1, so red and blue both become 128. Over
                    // an empty pixel alpha is 0.5, and dividing by it keeps red at 255.
                    const float below = p[3] / 255.0f, alpha = a + below * (1.0f - a);
                    for (int k = 0; k < 3; ++k)
                        p[k] = static_cast<std::uint8_t>((color[k] * 255.0f * a + p[k] * below * (1.0f - a)) / alpha + 0.5f);
                    p[3] = static_cast<std::uint8_t>(alpha * 255.0f + 0.5f);
                }
        }
    }
    // Exactly the kept layers still own pixels; this also runs when the output allocation failed.
    for (int n = 0; n < layerNum; ++n) TextPlatform_FreeBitmap(&coverage[n]);
    return result;
}

int TextPlatform_RasterizeGlyph(void *handle, void *face, unsigned int glyph, int color, float originX, int aliased, TextGlyphBitmap *out)
{
    DWriteFont *font = static_cast<DWriteFont *>(handle);
    // Done before the checks, so out can be handed to TextPlatform_FreeBitmap even after a
    // failure.
    std::memset(out, 0, sizeof *out);
    if (!font || !face || !DWrite.Factory) return -1;
    UINT16 index = static_cast<UINT16>(glyph);
    FLOAT advance = 0;
    DWRITE_GLYPH_OFFSET offset = {};
    // A run of one glyph with no offset and bidi level 0, for right-to-left text too: layout has
    // already resolved each glyph to its left origin.
    DWRITE_GLYPH_RUN run = {static_cast<IDWriteFontFace *>(face), font->Size, 1, &index, &advance, &offset, FALSE, 0};
    return color ? DWrite_ColorGlyph(&run, originX, aliased, out) : DWrite_Coverage(&run, originX, 0, aliased, out);
}

void TextPlatform_FreeBitmap(TextGlyphBitmap *bitmap)
{
    if (bitmap->Pixels) OV_FREE(bitmap->Pixels);
    // The null pointer makes a second call harmless; the size fields keep their values.
    bitmap->Pixels = nullptr;
}
