// The screen mask: its state, the "Mask" handle type, the mask image, the software mask draw
// image, the draw brackets and the public mask functions. Called by the graphics core's
// start-up, shutdown and screen-mode change, by the 2D drawing around every draw, by the
// window (a moved window re-applies the use setting) and by applications through Orvex.h.
#include "OvMask.h"
#include "OvApiCheck.h"
#include "OvMaskPlatform.h"
#include "OvDisplay.h"
#include "OvGraphics.h"
#include "OvImageReaders.h"
#include "OvLog.h"
#include "OvMemory.h"
#include <cstring>

MaskState Mask;

static_assert(sizeof(MaskRecord) <= MASK_RECORD_SIZE, "a Mask handle's record holds its pixels' description");

// A mask picture or screen mask larger than any texture is refused before its bytes are counted.
enum { MASK_SIDE_MAX = 16384 };

static int Mask_IsD3D11() { return Graphics.Started && Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11; }
static int Mask_IsSoftware() { return Graphics.Started && Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11; }
static int Mask_Pitch(int width) { return (width + 3) & ~3; }
static int Mask_Min(int a, int b) { return a < b ? a : b; }
static int Mask_Max(int a, int b) { return a > b ? a : b; }

static MaskImageView Mask_View()
{
    MaskImageView view = {Mask.Image, Mask.Width, Mask.Height, Mask.Pitch};
    return view;
}

// Zero-filled bytes for a width x height mask, or null (logged).
static std::uint8_t *Mask_AllocImage(int width, int height)
{
    std::uint8_t *image = nullptr;
    if (width > 0 && height > 0 && width <= MASK_SIDE_MAX && height <= MASK_SIDE_MAX)
        image = static_cast<std::uint8_t *>(OV_CALLOC(static_cast<std::uint64_t>(Mask_Pitch(width)) * static_cast<std::uint64_t>(height)));
    if (!image) Log_Printf(OV_T("マスクイメージ用のメモリの確保に失敗しました( %d x %d )"), width, height);
    return image;
}

// ---- "Mask" handles ----

static int Mask_DeleteRecord(HandleHeader *header)
{
    MaskRecord *record = reinterpret_cast<MaskRecord *>(header);
    if (record->Pixels) OV_FREE(record->Pixels);
    record->Pixels = nullptr;
    return 0;
}

MaskRecord *Mask_Get(int handle)
{
    if (!Mask.Initialised) return nullptr;
    return reinterpret_cast<MaskRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_MASK));
}

int Mask_Create(int width, int height)
{
    if (!Mask.Initialised) return -1;
    std::uint8_t *pixels = Mask_AllocImage(width, height);
    if (!pixels) return -1;
    int handle = CreateHandle(HANDLETYPE_MASK, 0, -1);
    MaskRecord *record = handle < 0 ? nullptr : Mask_Get(handle);
    if (!record)
    {
        OV_FREE(pixels);
        return -1;
    }
    record->Pixels = pixels;
    record->Width = width;
    record->Height = height;
    record->Pitch = Mask_Pitch(width);
    return handle;
}

int Mask_DeleteAll()
{
    if (!Mask.Initialised) return -1;
    return DeleteAllHandles(HANDLETYPE_MASK, nullptr);
}

// ---- Start and end ----

int Mask_Initialize()
{
    if (Mask.Initialised) return -1;
    if (InitHandleType(HANDLETYPE_MASK, MASK_RECORD_SIZE, HANDLEMAX_MASK, nullptr, Mask_DeleteRecord, OV_T("Mask")) < 0) return -1;
    Mask.Initialised = 1;
    return 0;
}

int Mask_Terminate()
{
    if (!Mask.Initialised) return -1;
    if (Mask.Use) Mask_SetUse(0);
    Mask_ReleaseScreen();
    Mask.ScreenWanted = 0;
    Mask.Valid = 0;
    Mask_DeleteAll();
    Mask.Initialised = 0;
    TermHandleType(HANDLETYPE_MASK);
    // The next start-up begins with the mask off and nothing remembered.
    Mask = MaskState();
    return 0;
}

// ---- The mask image and the back end's objects ----

int Mask_ReleaseScreenObjects()
{
    if (Mask.DrawImageCreated) MemImg_Release(&Mask.DrawImage);
    Mask.DrawImageCreated = 0;
    Graphics_D3D11_MaskScreen_Release();
    return 0;
}

int Mask_ReleaseScreen()
{
    if (Mask.Image) OV_FREE(Mask.Image);
    Mask.Image = nullptr;
    Mask_ReleaseScreenObjects();
    return 0;
}

// The software mask draw image at the mask's size in a target's pixel layout (the screen's at
// first; a Graph target of another layout gets its own). 0, or -1 (logged).
static int Mask_MakeDrawImage(int colorType, int useAlpha)
{
    if (Mask.DrawImageCreated) MemImg_Release(&Mask.DrawImage);
    Mask.DrawImageCreated = 0;
    std::memset(&Mask.DrawImage, 0, sizeof Mask.DrawImage);
    if (MemImg_Create(&Mask.DrawImage, Mask.Width, Mask.Height, -1, 0, colorType, 0, useAlpha, 0, nullptr) < 0)
    {
        Log_AddText(OV_T("マスク用 MEMIMG の作成に失敗しました\n"));
        return -1;
    }
    Mask.DrawImageCreated = 1;
    return 0;
}

int Mask_CreateScreen(int wanted, int width, int height)
{
    if (!wanted) return 0;
    if (width <= 0 || height <= 0) return -1;

    // A mask only grows: a smaller request keeps the image and what it holds.
    std::uint8_t *oldImage = nullptr;
    int oldWidth = 0, oldHeight = 0, oldPitch = 0;
    MEMIMG oldDrawImage = {};
    int oldDrawImageCreated = 0;
    int grow = 1;
    if (Mask.Image)
    {
        width = Mask_Max(width, Mask.Width);
        height = Mask_Max(height, Mask.Height);
        grow = width != Mask.Width || height != Mask.Height;
    }
    if (grow)
    {
        // The new bytes first: a failure leaves the old mask working.
        std::uint8_t *image = Mask_AllocImage(width, height);
        if (!image) return -1;
        if (Mask.Image)
        {
            oldImage = Mask.Image;
            oldWidth = Mask.Width;
            oldHeight = Mask.Height;
            oldPitch = Mask.Pitch;
            oldDrawImage = Mask.DrawImage;
            oldDrawImageCreated = Mask.DrawImageCreated;
            std::memset(&Mask.DrawImage, 0, sizeof Mask.DrawImage);
            Mask.DrawImageCreated = 0;
            if (Mask_IsD3D11()) Graphics_D3D11_MaskScreen_ResizeBegin();
        }
        Mask.Image = image;
        Mask.Width = width;
        Mask.Height = height;
        Mask.Pitch = Mask_Pitch(width);
    }

    int result = 0;
    if (Mask_IsSoftware() && !Mask.DrawImageCreated)
        result = Mask_MakeDrawImage(Graphics.ColorBitDepth == 16 ? 0 : 1, 0);
    MaskImageView view = Mask_View();
    if (result == 0 && Mask_IsD3D11()) result = Graphics_D3D11_MaskScreen_Create(&view);

    if (oldImage)
    {
        for (int y = 0; y < oldHeight; ++y)
            std::memcpy(Mask.Image + static_cast<std::int64_t>(y) * Mask.Pitch, oldImage + static_cast<std::int64_t>(y) * oldPitch,
                        static_cast<std::size_t>(oldWidth));
        OV_FREE(oldImage);
        if (oldDrawImageCreated) MemImg_Release(&oldDrawImage);
        if (result == 0 && Mask_IsD3D11()) result = Graphics_D3D11_MaskScreen_ResizeEnd(oldWidth, oldHeight, &view);
    }
    return result;
}

int Mask_RestoreScreen()
{
    if (!Mask.Initialised) return -1;
    // At least as large as the screen now is: a grown screen is masked all over.
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    int result = Mask_CreateScreen(Mask.ScreenWanted, Mask_Max(width, Mask.Width), Mask_Max(height, Mask.Height));
    if (Mask.Use) Mask_SetUse(1);
    return result < 0 ? -1 : 0;
}

// ---- Use ----

int Mask_SetUse(int use)
{
    if (!Mask.Initialised || !Mask.Image) return -1;
    Mask.Use = use ? 1 : 0;
    Mask.Valid = Mask.Use && Mask.ScreenWanted;
    // Software drawing picks the mask draw image for each draw (Mask_SoftwareDrawImage), so
    // that clearing and reading the target keep meaning the target itself.
    if (Mask_IsD3D11()) Graphics_D3D11_MaskScreen_SetDrawTarget();
    if (Graphics.Started)
    {
        const int *r = Graphics.RequestedDrawArea;
        SetTargetClipRect(r[0], r[1], r[2], r[3]);
    }
    return 0;
}

int Mask_GetUse() { return Mask.Use; }
int Mask_IsValid() { return Mask.Valid; }

// ---- Draw brackets ----

// rect ordered and cut to the draw area and the mask; 0 when nothing is left.
static int Mask_ClipRect(const int rect[4], int out[4])
{
    const int *area = Graphics.DrawArea;
    out[0] = Mask_Max(Mask_Max(Mask_Min(rect[0], rect[2]), area[0]), 0);
    out[1] = Mask_Max(Mask_Max(Mask_Min(rect[1], rect[3]), area[1]), 0);
    out[2] = Mask_Min(Mask_Min(Mask_Max(rect[0], rect[2]), area[2]), Mask.Width);
    out[3] = Mask_Min(Mask_Min(Mask_Max(rect[1], rect[3]), area[3]), Mask.Height);
    return out[0] < out[2] && out[1] < out[3];
}

static int Mask_DrawImageFits(const MEMIMG *target)
{
    return Mask.DrawImageCreated && MemImg_IsValid(target) && Mask.DrawImage.Buffer->Format == target->Buffer->Format;
}

MEMIMG *Mask_SoftwareDrawImage(MEMIMG *target)
{
    return Mask.Valid && Mask_DrawImageFits(target) ? &Mask.DrawImage : target;
}

int Mask_DrawBegin(const int rect[4])
{
    if (Mask.Nesting++ != 0 || !Mask.Valid) return 0;
    // A target larger than the mask gets a mask of its size (0, drawing lands, where it grew),
    // so that nothing drawn beyond the old size is lost.
    int width = 0, height = 0;
    if (GetTargetScreenSize(Graphics.TargetScreen[0].Target, &width, &height) == 0 && (width > Mask.Width || height > Mask.Height))
        Mask_CreateScreen(1, width, height);
    int r[4];
    if (!Mask_ClipRect(rect, r)) return 0;
    if (Mask_IsD3D11()) return Graphics_D3D11_MaskScreen_DrawBegin(r);
    MEMIMG *target = Graphics.CurrentDrawImage;
    if (!MemImg_IsValid(target)) return 0;
    // A Graph target may keep other pixels than the screen: the draw image follows its layout.
    if (!Mask_DrawImageFits(target) && Mask_MakeDrawImage(target->Buffer->ColorType, target->Buffer->UseAlpha) < 0) return -1;
    return MemImg_Blt(&Mask.DrawImage, target, r, r[0], r[1]);
}

// Software: the draw image's pixels land on the target where the mask lets them through.
static void Mask_ComposeSoftware(MEMIMG *target, const int r[4])
{
    if (!Mask_DrawImageFits(target)) return;
    const int bytes = target->Buffer->Format->BytesPerPixel;
    const int sourcePitch = Mask.DrawImage.Buffer->Pitch, targetPitch = target->Buffer->Pitch;
    const int landOnSet = Mask.Reverse ? 1 : 0;
    for (int y = r[1]; y < r[3]; ++y)
    {
        const std::uint8_t *mask = Mask.Image + static_cast<std::int64_t>(y) * Mask.Pitch;
        const std::uint8_t *source = Mask.DrawImage.Pixels + static_cast<std::int64_t>(y) * sourcePitch;
        std::uint8_t *dest = target->Pixels + static_cast<std::int64_t>(y) * targetPitch;
        for (int x = r[0]; x < r[2]; ++x)
            if ((mask[x] != 0) == landOnSet) std::memcpy(dest + x * bytes, source + x * bytes, static_cast<std::size_t>(bytes));
    }
}

int Mask_DrawEnd(const int rect[4])
{
    // An end without its begin leaves the count alone rather than unbalancing later pairs.
    if (Mask.Nesting <= 0) return 0;
    if (--Mask.Nesting != 0 || !Mask.Valid) return 0;
    int r[4];
    if (!Mask_ClipRect(rect, r)) return 0;
    if (Mask_IsD3D11()) return Graphics_D3D11_MaskScreen_Apply(r, Mask.Reverse);
    Mask_ComposeSoftware(Graphics.CurrentDrawImage, r);
    return 0;
}

// ---- Writing into the screen mask ----

// The screen mask exists at the screen's size (at least) with its back-end objects. 0 or -1.
static int Mask_EnsureScreen()
{
    if (Mask.ScreenWanted && Mask.Image) return 0;
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    Mask.ScreenWanted = 1;
    if (Mask_CreateScreen(1, width, height) < 0)
    {
        Mask_ReleaseScreen();
        Mask.ScreenWanted = 0;
        Mask.Use = Mask.Valid = 0;
        return -1;
    }
    Mask.Valid = Mask.Use && Mask.ScreenWanted;
    return 0;
}

static int Mask_Changed(const int rect[4])
{
    if (!Mask_IsD3D11()) return 0;
    MaskImageView view = Mask_View();
    return Graphics_D3D11_MaskScreen_UpdateImage(rect, &view);
}

int Mask_FillRegion(int x1, int y1, int x2, int y2, int value)
{
    if (!Mask.Initialised || Mask_EnsureScreen() < 0) return -1;
    int r[4] = {Mask_Max(x1, 0), Mask_Max(y1, 0), Mask_Min(x2, Mask.Width), Mask_Min(y2, Mask.Height)};
    if (r[0] >= r[2] || r[1] >= r[3]) return 0;
    for (int y = r[1]; y < r[3]; ++y)
        std::memset(Mask.Image + static_cast<std::int64_t>(y) * Mask.Pitch + r[0], value & 0xff, static_cast<std::size_t>(r[2] - r[0]));
    return Mask_Changed(r);
}

int Mask_Stamp(int handle, int x, int y, int clear)
{
    MaskRecord *record = Mask_Get(handle);
    if (!record || !record->Pixels || Mask_EnsureScreen() < 0) return -1;
    // Wide arithmetic: x + width may pass the int range for a far-off position.
    std::int64_t right = static_cast<std::int64_t>(x) + record->Width, bottom = static_cast<std::int64_t>(y) + record->Height;
    int r[4] = {Mask_Max(x, 0), Mask_Max(y, 0), static_cast<int>(right < Mask.Width ? right : Mask.Width),
                static_cast<int>(bottom < Mask.Height ? bottom : Mask.Height)};
    if (r[0] >= r[2] || r[1] >= r[3]) return 0;
    for (int ty = r[1]; ty < r[3]; ++ty)
    {
        const std::uint8_t *source = record->Pixels + static_cast<std::int64_t>(ty - y) * record->Pitch - x;
        std::uint8_t *dest = Mask.Image + static_cast<std::int64_t>(ty) * Mask.Pitch;
        for (int tx = r[0]; tx < r[2]; ++tx)
            if (source[tx]) dest[tx] = clear ? 0 : source[tx];
    }
    return Mask_Changed(r);
}

// ---- Public functions ----

static int Mask_CheckStarted(const OvWChar *function)
{
    if (!Mask.Initialised || !Graphics.Started) return Api_RefuseNotStarted(function);
    return 0;
}

static int Mask_RefuseHandle(const OvWChar *function, int mask) { return Api_RefuseHandle(function, OV_T("マスク"), mask); }

// One mask byte per pixel of a B8G8R8A8 picture: its alpha, or its brightness when the alpha
// says nothing (no alpha channel converts to all 255).
static void Mask_FromPicture(const BaseImage *picture, MaskRecord *record)
{
    int useAlpha = 0;
    for (int y = 0; y < picture->Height && !useAlpha; ++y)
    {
        const std::uint8_t *row = static_cast<const std::uint8_t *>(picture->Pixels) + static_cast<std::int64_t>(y) * picture->Pitch;
        for (int x = 0; x < picture->Width && !useAlpha; ++x) useAlpha = row[x * 4 + 3] != 255;
    }
    for (int y = 0; y < picture->Height; ++y)
    {
        const std::uint8_t *row = static_cast<const std::uint8_t *>(picture->Pixels) + static_cast<std::int64_t>(y) * picture->Pitch;
        std::uint8_t *dest = record->Pixels + static_cast<std::int64_t>(y) * record->Pitch;
        for (int x = 0; x < picture->Width; ++x)
        {
            const std::uint8_t *p = row + x * 4; // blue, green, red, alpha
            dest[x] = useAlpha ? p[3] : static_cast<std::uint8_t>((p[2] * 77 + p[1] * 150 + p[0] * 29 + 128) >> 8);
        }
    }
}

int CreateMaskFromFile(const wchar_t *path)
{
    const OvWChar *function = OV_T("CreateMaskFromFile");
    if (Mask_CheckStarted(function) < 0) return -1;
    if (!path) return Api_RefuseNull(function, OV_T("path"));
    if (!path[0]) return Api_RefuseArgument(function, OV_T("path"), OV_T("\"\" (空の文字列)"));
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    params.Decompress = 1;
    params.Bmp32AlphaCheck = 1;
    BaseImage loaded, picture;
    std::memset(&loaded, 0, sizeof loaded);
    std::memset(&picture, 0, sizeof picture);
    if (BaseImage_LoadFile(&params, reinterpret_cast<const OvWChar *>(path), nullptr, 0, &loaded) < 0)
        return Api_RefuseArgument(function, OV_T("path"), OV_T("%s (画像ファイルを読み込めませんでした)"), reinterpret_cast<const OvWChar *>(path));
    int handle = -1;
    if (loaded.Width > 0 && loaded.Height > 0 && BaseImage_CreateB8G8R8A8(loaded.Width, loaded.Height, &picture) == 0)
    {
        ColorConvertRequest q = {};
        q.Dest = picture.Pixels;
        q.DestPitch = picture.Pitch;
        q.DestFormat = &picture.Format;
        q.Source = loaded.Pixels;
        q.SourcePitch = loaded.Pitch;
        q.SourceFormat = &loaded.Format;
        q.SourceRight = loaded.Width;
        q.SourceBottom = loaded.Height;
        if (ConvertImageColor(&q) == 0) handle = Mask_Create(loaded.Width, loaded.Height);
        if (handle >= 0) Mask_FromPicture(&picture, Mask_Get(handle));
        BaseImage_Release(&picture);
    }
    BaseImage_Release(&loaded);
    return handle < 0 ? Api_Refuse(function, OV_T("マスクを作成できませんでした")) : handle;
}

int StampMask(int mask, int x, int y, int mode)
{
    const OvWChar *function = OV_T("StampMask");
    if (Mask_CheckStarted(function) < 0) return -1;
    if (mode != MASK_MODE_SET && mode != MASK_MODE_CLEAR) return Api_RefuseArgument(function, OV_T("mode"), OV_T("%d"), mode);
    if (!Mask_Get(mask)) return Mask_RefuseHandle(function, mask);
    if (Mask_Stamp(mask, x, y, mode == MASK_MODE_CLEAR) < 0) return Api_Refuse(function, OV_T("マスク画面を作成できませんでした"));
    return 0;
}

int FillMaskRegion(int x1, int y1, int x2, int y2, int value)
{
    const OvWChar *function = OV_T("FillMaskRegion");
    if (Mask_CheckStarted(function) < 0) return -1;
    if (value < 0 || value > 255) return Api_RefuseArgument(function, OV_T("value"), OV_T("%d"), value);
    if (Mask_FillRegion(x1, y1, x2, y2, value) < 0) return Api_Refuse(function, OV_T("マスク画面を作成できませんでした"));
    return 0;
}

int EnableMask(int on)
{
    const OvWChar *function = OV_T("EnableMask");
    if (Mask_CheckStarted(function) < 0) return -1;
    if (!on) return Mask.Use ? Mask_SetUse(0) : 0;
    if (Mask_EnsureScreen() < 0 || Mask_SetUse(1) < 0) return Api_Refuse(function, OV_T("マスク画面を作成できませんでした"));
    return 0;
}

int ReleaseMask(int mask)
{
    const OvWChar *function = OV_T("ReleaseMask");
    if (Mask_CheckStarted(function) < 0) return -1;
    if (!Mask_Get(mask)) return Mask_RefuseHandle(function, mask);
    return DeleteHandle(mask);
}
