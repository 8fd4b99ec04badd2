// MEMIMG software images: creation, shared views, fill and copy, the module's software drawing
// settings and blending tables. Called by the graphics core in software mode.
#include "OvMemImg.h"
#include "OvMemory.h"
#include <cstring>

// Manages pixel buffers through counted views and holds the process-wide settings and tables for
// software drawing. Creation makes a buffer with its first view, each sub-view adds a reference,
// and the release of the last view frees the memory. Fill and copy clip to the views they get, and
// a copy goes through the colour converter, so the two formats may differ. MemImg_InitTables has
// to run before the multiply and lerp tables are read, and MemImg_SetBlendGraphParam before the
// blend graph table; until then they hold zeros.
std::int32_t MemImg_SignedMulTable[256][511];
std::uint8_t MemImg_MulTable[256][256];
std::uint8_t MemImg_Lerp6Table[64][64][64];
std::uint8_t MemImg_BlendGraphTable[256];

static struct
{
    int DefaultColorType;
    // Until the graphics core sets them: no clipping beyond the view, opaque, unchanged colour.
    MemImgDrawSettings Draw = {{0, 0, 0x7fffffff, 0x7fffffff}, 0, 255, {255, 255, 255}};
    int TablesBuilt;
} MemImg;

static int MemImg_Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

const ColorFormat *MemImg_GetColorFormat(int colorType, int useAlpha, int usePalette)
{
    return BaseImage_GetSoftwareFormat(colorType, useAlpha, usePalette);
}

// Refuses a view that is already valid, as overwriting it would lose its reference to the old
// buffer. The view must therefore be zeroed or released beforehand, not left uninitialised.
int MemImg_Create(MEMIMG *view, int width, int height, int pitch, std::uint32_t transColor, int colorType,
                  int usePalette, int useAlpha, int workBuffers, void *userMemory)
{
    // Rows of up to 4 bytes per pixel, rounded up to 16, must stay inside an int pitch.
    if (!view || MemImg_IsValid(view) || width <= 0 || height <= 0 || width > (0x7fffffff - 15) / 4) return -1;
    if (colorType == -1) colorType = MemImg.DefaultColorType;
    if (colorType < 0 || colorType > 3) return -1;
    // Colour types 2 and 3 have neither palette nor alpha, and for the other two a palette rules
    // out alpha.
    if (colorType >= 2) usePalette = useAlpha = 0;
    if (usePalette) useAlpha = 0;
    static const int BytesByType[4] = {2, 4, 1, 2};
    int bytes = usePalette ? 1 : (colorType == 0 && useAlpha) ? 4 : BytesByType[colorType];
    // Rounds the row up to a multiple of 16: width 5 at 2 bytes is 10, which becomes 16.
    if (pitch == -1) pitch = (width * bytes + 15) & ~15;
    if (pitch < width * bytes) return -1;
    std::uint64_t pixelBytes = static_cast<std::uint64_t>(pitch) * static_cast<std::uint64_t>(height);

    MemImgBuffer *buffer = static_cast<MemImgBuffer *>(OV_CALLOC(sizeof(MemImgBuffer)));
    if (!buffer) return -1;
    buffer->RefCount = 1;
    buffer->Width = width;
    buffer->Height = height;
    buffer->Pitch = pitch;
    // Only a power of two gives 0 here: 64 & 63 is 0, but 48 & 47 is 32, so a pitch of 48 stores
    // -1.
    buffer->PitchShift = (pitch & (pitch - 1)) == 0 ? Ov_LowBit32(static_cast<std::uint32_t>(pitch)) : -1;
    buffer->Format = MemImg_GetColorFormat(colorType, useAlpha, usePalette);
    buffer->TransColor = transColor;
    buffer->ColorType = colorType;
    buffer->UsePalette = usePalette;
    buffer->UseAlpha = useAlpha;
    buffer->UserMemory = userMemory != nullptr;
    // Failures are collected rather than returned at once, so that one release at the end can free
    // whatever was allocated.
    int failed = 0;
    if (usePalette) failed |= !(buffer->PaletteTable = static_cast<std::uint8_t *>(OV_CALLOC(2048)));
    buffer->Pixels = userMemory ? static_cast<std::uint8_t *>(userMemory) : static_cast<std::uint8_t *>(OV_ALLOC(pixelBytes));
    failed |= !buffer->Pixels;
    // Same size and pitch as the pixels, so one byte offset fits both planes.
    if (workBuffers && useAlpha) failed |= !(buffer->AlphaPlane = static_cast<std::uint8_t *>(OV_CALLOC(pixelBytes)));
    if (workBuffers && colorType != 2)
        failed |= !(buffer->WorkBuffer = static_cast<std::uint8_t *>(OV_CALLOC(static_cast<std::uint64_t>(width + 5) * static_cast<std::uint64_t>(height))));
    // The view is made valid even after a failure, because MemImg_Release accepts only valid
    // views. The buffer started zeroed, so blocks that were never allocated are null and skipped.
    view->ValidMark = MEMIMG_VALID_MARK;
    view->Width = width;
    view->Height = height;
    view->Pixels = buffer->Pixels;
    view->Alpha = buffer->AlphaPlane;
    view->Buffer = buffer;
    if (failed)
    {
        MemImg_Release(view);
        return -1;
    }
    return 0;
}

int MemImg_CreateSimple(MEMIMG *view, int width, int height, int colorType)
{
    if (!view) return -1;
    // Clears leftover bytes that could pass for a valid view. A live view must be released first,
    // or its reference is lost.
    std::memset(view, 0, sizeof *view);
    return MemImg_Create(view, width, height, -1, 0, colorType, 0, 0, 0, nullptr);
}

int MemImg_IsValid(const MEMIMG *view)
{
    return view && view->ValidMark == MEMIMG_VALID_MARK && view->Buffer ? 1 : 0;
}

// Shares the pixels instead of copying them. Bounds are those of the source view, not the whole
// buffer, so a view of a view stays inside its parent. Whatever out held before is overwritten
// without a release.
int MemImg_SubView(MEMIMG *out, const MEMIMG *source, int x, int y, int width, int height)
{
    if (!out || !MemImg_IsValid(source)) return -1;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > source->Width || y + height > source->Height) return -1;
    MemImgBuffer *buffer = source->Buffer;
    int bytes = buffer->Format->BytesPerPixel;
    // For x = 3, y = 2, pitch 64 and 4 bytes per pixel this is 128 + 12 = 140.
    std::int64_t offset = static_cast<std::int64_t>(y) * buffer->Pitch + static_cast<std::int64_t>(x) * bytes;
    ++buffer->RefCount;
    out->ValidMark = MEMIMG_VALID_MARK;
    out->Width = width;
    out->Height = height;
    out->Pixels = source->Pixels + offset;
    out->Alpha = source->Alpha ? source->Alpha + offset : nullptr;
    out->Buffer = buffer;
    return 0;
}

// Views of one buffer may be released in any order. Clearing the view makes a second release of it
// return -1 instead of lowering the count again.
int MemImg_Release(MEMIMG *view)
{
    if (!MemImg_IsValid(view)) return -1;
    MemImgBuffer *buffer = view->Buffer;
    if (--buffer->RefCount <= 0)
    {
        // Memory handed in by the caller stays the caller's to free.
        if (buffer->Pixels && !buffer->UserMemory) OV_FREE(buffer->Pixels);
        if (buffer->AlphaPlane) OV_FREE(buffer->AlphaPlane);
        if (buffer->WorkBuffer) OV_FREE(buffer->WorkBuffer);
        if (buffer->PaletteTable) OV_FREE(buffer->PaletteTable);
        OV_FREE(buffer);
    }
    std::memset(view, 0, sizeof *view);
    return 0;
}

int MemImg_Fill(MEMIMG *view, const int *rect, std::uint32_t value)
{
    if (!MemImg_IsValid(view)) return -1;
    int left = 0, top = 0, right = view->Width, bottom = view->Height;
    if (rect)
    {
        // A rectangle given right-to-left or bottom-to-top becomes empty, not flipped.
        left = rect[0]; top = rect[1];
        right = rect[2] > left ? rect[2] : left;
        bottom = rect[3] > top ? rect[3] : top;
        auto clamp = [](int v, int max) { return v < 0 ? 0 : v > max ? max : v; };
        left = clamp(left, view->Width); right = clamp(right, view->Width);
        top = clamp(top, view->Height); bottom = clamp(bottom, view->Height);
    }
    // Nothing to fill counts as success.
    if (left >= right || top >= bottom) return 0;
    int bytes = view->Buffer->Format->BytesPerPixel, pitch = view->Buffer->Pitch;
    for (int y = top; y < bottom; ++y)
    {
        std::uint8_t *row = view->Pixels + static_cast<std::int64_t>(y) * pitch + static_cast<std::int64_t>(left) * bytes;
        int count = right - left;
        switch (bytes)
        {
        case 1: std::memset(row, static_cast<int>(value & 0xff), static_cast<size_t>(count)); break;
        // Copying bytes needs no alignment of the row, which a caller's own pitch or memory may
        // not give.
        case 2: { std::uint16_t v = static_cast<std::uint16_t>(value); for (int i = 0; i < count; ++i) std::memcpy(row + i * 2, &v, 2); break; }
        default: for (int i = 0; i < count; ++i) std::memcpy(row + i * 4, &value, 4); break;
        }
    }
    return 0;
}

int MemImg_Blt(MEMIMG *dest, const MEMIMG *source, const int *sourceRect, int x, int y)
{
    if (!MemImg_IsValid(dest) || !MemImg_IsValid(source)) return -1;
    int left = 0, top = 0, right = source->Width, bottom = source->Height;
    if (sourceRect) { left = sourceRect[0]; top = sourceRect[1]; right = sourceRect[2]; bottom = sourceRect[3]; }
    // Clip to both images so that the converter never reads or writes outside them.
    if (left < 0) { x -= left; left = 0; }
    if (top < 0) { y -= top; top = 0; }
    if (right > source->Width) right = source->Width;
    if (bottom > source->Height) bottom = source->Height;
    // A target start outside the image skips source pixels instead: x = -10 becomes 0 and left
    // grows by 10.
    if (x < 0) { left -= x; x = 0; }
    if (y < 0) { top -= y; y = 0; }
    // Runs after x is known to be at least 0. A target 64 wide with x = 40 has room for 24 pixels;
    // an x past the edge makes right smaller than left, which the next test treats as empty.
    if (right - left > dest->Width - x) right = left + dest->Width - x;
    if (bottom - top > dest->Height - y) bottom = top + dest->Height - y;
    if (right <= left || bottom <= top) return 0;
    ColorConvertRequest q = {};
    q.Dest = dest->Pixels;
    q.DestPitch = dest->Buffer->Pitch;
    q.DestFormat = dest->Buffer->Format;
    q.Source = source->Pixels;
    q.SourcePitch = source->Buffer->Pitch;
    q.SourceFormat = source->Buffer->Format;
    q.DestX = x;
    q.DestY = y;
    q.SourceLeft = left; q.SourceTop = top; q.SourceRight = right; q.SourceBottom = bottom;
    return ConvertImageColor(&q);
}

// Affects only later creations that pass -1 as colour type.
int MemImg_SetDefaultColorType(int colorType)
{
    if (colorType != 0 && colorType != 1) return -1;
    MemImg.DefaultColorType = colorType;
    return 0;
}
int MemImg_GetDefaultColorType() { return MemImg.DefaultColorType; }
int MemImg_SetDrawArea(int left, int top, int right, int bottom)
{
    int *area = MemImg.Draw.DrawArea;
    area[0] = left; area[1] = top; area[2] = right; area[3] = bottom;
    return 0;
}
int MemImg_SetBlendMode(int mode, int param)
{
    if (mode < 0 || mode > 4) return -1;
    MemImg.Draw.BlendMode = mode;
    // Clamped to 0 to 255, whatever the mode.
    MemImg.Draw.BlendParam = MemImg_Clamp255(param);
    return 0;
}
int MemImg_SetDrawBright(int r, int g, int b)
{
    int *bright = MemImg.Draw.DrawBright;
    bright[0] = MemImg_Clamp255(r); bright[1] = MemImg_Clamp255(g); bright[2] = MemImg_Clamp255(b);
    return 0;
}
// Points at the live settings, so later setter calls show through it.
const MemImgDrawSettings *MemImg_GetDrawSettings() { return &MemImg.Draw; }

int MemImg_InitTables()
{
    if (MemImg.TablesBuilt) return 0;
    for (int j = 0; j < 256; ++j)
    {
        // The column is shifted by 255 to allow negative v: j = 128 and v = -100 store -50 in
        // column 155, as integer division drops the fraction.
        for (int v = -255; v <= 255; ++v) MemImg_SignedMulTable[j][v + 255] = j * v / 255;
        for (int v = 0; v < 256; ++v) MemImg_MulTable[j][v] = static_cast<std::uint8_t>(j * v / 255);
    }
    // n weighs a against b: 63 gives a, 0 gives b, and n = 21 with a = 60 and b = 30 gives 2520 /
    // 63 = 40.
    for (int n = 0; n < 64; ++n)
        for (int a = 0; a < 64; ++a)
            for (int b = 0; b < 64; ++b) MemImg_Lerp6Table[n][a][b] = static_cast<std::uint8_t>((n * a + (63 - n) * b) / 63);
    MemImg.TablesBuilt = 1;
    return 0;
}

int MemImg_SetBlendGraphParam(int border, int range)
{
    // A range below 0 (-1 among them) would divide by zero or turn the ramp around: it gets the
    // hard edge of range 0, which is where the ramp tends as its range shrinks.
    int r = range < 0 ? 1 : range + 1;
    // Shifts the ramp so that border sets its place and range its width. Border 128 with range 63
    // gives r = 64 and b = 640, so value is 4 * i - 384: 0 up to i = 96, 128 at i = 128 and 255
    // from i = 160 on. Border 0 makes every entry 255.
    int b = border * (65536 / r + 256) / 256;
    for (int i = 0; i < 256; ++i)
    {
        int value = i * 256 / r - b + 256;
        if (value > 255) value = 255;
        if (b >= 256 && value < 0) value = 0;
        MemImg_BlendGraphTable[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value);
    }
    return 0;
}
