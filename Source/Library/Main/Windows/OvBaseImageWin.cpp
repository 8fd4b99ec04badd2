// The image module's Windows side: the Windows Imaging Component as the platform decoder and
// PNG encoder, whole-file writes, and DIB sections made from image files (CreateDIBGraph).
// Called by the portable readers (OvImageReadersPlatform.h) and the window module.
#include "OvBaseImageWin.h"
#include "OvImageReaders.h"
#include "OvImageReadersPlatform.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvWinAPI.h"
#include <cstring>
#include <wincodec.h>

// Decodes pictures into BaseImage and encodes PNG files through WIC, writes byte buffers to disk,
// and turns image files into GDI bitmaps. Each decode or encode runs between Wic_Begin and
// Wic_End, which keep the thread's COM start and the factory in a WicSession on the stack. The
// only state shared between calls is the library handle held here. ImagePlatform_Initialize fills
// it, but a session that finds it null loads the library for itself. CreateDIBGraph stands apart
// from the sessions: it loads through BaseImage_LoadFile and lets Dib_Fill convert the pixels into
// the new bitmap.
static struct
{
    HMODULE Codecs; // windowscodecs.dll, loaded from the system directory for the module's lifetime
} ImagePlatform;

// One use of WIC on the calling thread: COM started for this thread when it was not, the
// factory made from the system directory's windowscodecs.dll, everything undone at the end.
struct WicSession
{
    // Objects made from the factory must be released before Wic_End, which may unload the library
    // their code lives in.
    IWICImagingFactory *Factory;
    // Set only when this session loaded the library itself. It stays null when the shared handle
    // is borrowed, so that Wic_End does not free that one.
    HMODULE OwnModule;
    // True only after a successful CoInitializeEx, because a failed one must not be paired with
    // CoUninitialize.
    bool ComStarted;
};

// Undoes the session in reverse order: the factory goes while its library is still loaded, and COM
// ends last. Each part is tested, so a half-built session can be passed, as Wic_Begin does when it
// fails.
static void Wic_End(WicSession *s)
{
    if (s->Factory) s->Factory->Release();
    if (s->OwnModule) FreeLibrary(s->OwnModule);
    if (s->ComStarted) WINAPI_PROC(CoUninitialize)();
    std::memset(s, 0, sizeof *s);
}

// Returns 0 with Factory set, or -1 with the session already undone, so callers owe a Wic_End only
// after 0.
static int Wic_Begin(WicSession *s)
{
    std::memset(s, 0, sizeof *s);
    WinAPI_EnsureLoaded();
    // A thread of the loading pool may decode: COM must be started on the thread that uses it.
    // S_FALSE (already started here) is balanced by CoUninitialize as well; another apartment
    // kind already chosen by this thread is kept as it is.
    if (WINAPI_HAS(CoInitializeEx) && WINAPI_HAS(CoUninitialize))
        s->ComStarted = SUCCEEDED(WINAPI_PROC(CoInitializeEx)(nullptr, COINIT_APARTMENTTHREADED));
    HMODULE codecs = ImagePlatform.Codecs;
    // A null result here is not yet a failure: the CoCreateInstance route below is still tried.
    if (!codecs) codecs = s->OwnModule = WinAPI_LoadSystemLibrary("windowscodecs.dll");
    typedef HRESULT(WINAPI * GetClassObjectProc)(REFCLSID, REFIID, void **);
    GetClassObjectProc getClassObject = codecs ? reinterpret_cast<GetClassObjectProc>(reinterpret_cast<void (*)()>(GetProcAddress(codecs, "DllGetClassObject"))) : nullptr;
    IClassFactory *classFactory = nullptr;
    if (getClassObject && SUCCEEDED(getClassObject(CLSID_WICImagingFactory, IID_IClassFactory, reinterpret_cast<void **>(&classFactory))))
    {
        // The result is not tested here; a Factory that is still null is what sends control to the
        // fallback.
        classFactory->CreateInstance(nullptr, IID_IWICImagingFactory, reinterpret_cast<void **>(&s->Factory));
        classFactory->Release();
    }
    // Without the library's own entry, COM's registration names the same system component.
    if (!s->Factory && WINAPI_HAS(CoCreateInstance))
        WINAPI_PROC(CoCreateInstance)(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void **>(&s->Factory));
    if (s->Factory) return 0;
    Wic_End(s);
    return -1;
}

// A repeated call keeps the handle it has instead of loading again, which matches the single
// FreeLibrary in ImagePlatform_Terminate.
int ImagePlatform_Initialize()
{
    if (!ImagePlatform.Codecs) ImagePlatform.Codecs = WinAPI_LoadSystemLibrary("windowscodecs.dll");
    return ImagePlatform.Codecs ? 0 : -1;
}

// Sessions borrow the handle without a reference of their own, so none may be running now.
// Clearing it lets a later ImagePlatform_Initialize load the library again.
int ImagePlatform_Terminate()
{
    if (ImagePlatform.Codecs) FreeLibrary(ImagePlatform.Codecs);
    ImagePlatform.Codecs = nullptr;
    return 0;
}

// WIC pixel formats taken as they are; any other is converted to 32bppBGRA.
struct WicLayout
{
    const GUID *PixelFormat;
    const ColorFormat *Layout;
};
// A match saves the converter, as the frame's own pixels are copied out. Palette, grey and
// 16-bit-per-channel frames are not listed and so become 32bppBGRA.
static const WicLayout WicLayouts[] = {
    {&GUID_WICPixelFormat32bppBGRA, &ColorFormat_B8G8R8A8}, {&GUID_WICPixelFormat32bppRGBA, &ColorFormat_R8G8B8A8},
    {&GUID_WICPixelFormat32bppBGR, &ColorFormat_B8G8R8X8},  {&GUID_WICPixelFormat32bppRGB, &ColorFormat_R8G8B8X8},
    {&GUID_WICPixelFormat24bppBGR, &ColorFormat_B8G8R8},    {&GUID_WICPixelFormat24bppRGB, &ColorFormat_R8G8B8},
};

// Reads the first frame only. The caller must have zeroed out, since a failure at any step runs
// BaseImage_Release on it. The interface pointers start null so that the single exit can release
// whatever was reached.
static int Wic_Decode(IWICImagingFactory *factory, const void *data, std::size_t size, int headerOnly, BaseImage *out)
{
    IWICStream *stream = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    IWICFormatConverter *converter = nullptr;
    int result = -1;
    UINT width = 0, height = 0;
    WICPixelFormatGUID format;
    const ColorFormat *layout = nullptr;
    IWICBitmapSource *source = nullptr;
    // The stream reads the caller's memory in place, so data must stay valid until the stream is
    // released. The chain stops at the first failure, so each call can rely on the pointers made
    // before it.
    if (FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE *>(const_cast<void *>(data)), static_cast<DWORD>(size))) ||
        FAILED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&width, &height)) || FAILED(frame->GetPixelFormat(&format)))
        goto done;
    if (ImageReader_CheckPictureSize(width, height) != IMAGE_READ_OK) goto done; // before the converter or the pixels
    for (const WicLayout &l : WicLayouts)
        if (IsEqualGUID(*l.PixelFormat, format)) layout = l.Layout;
    // Borrowed from frame or converter without a reference, which is why the exit does not release
    // it.
    source = frame;
    if (!layout)
    {
        BOOL can = FALSE;
        if (FAILED(factory->CreateFormatConverter(&converter)) ||
            FAILED(converter->CanConvert(format, GUID_WICPixelFormat32bppBGRA, &can)) || !can ||
            FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom)))
            goto done;
        // The layout must now describe the converter's output, not the frame's format.
        layout = &ColorFormat_B8G8R8A8;
        source = converter;
    }
    {
        // Rows are packed without padding: 1001 pixels of three bytes give a pitch of 3003. The
        // 64-bit product keeps the limit test true for large sizes: 40000 by 40000 four-byte
        // pixels are 6400000000 bytes, more than 32 bits hold.
        const std::uint64_t pitch = static_cast<std::uint64_t>(layout->BytesPerPixel) * width, bytes = pitch * height;
        if (!width || !height || bytes > IMAGE_READ_MAX_BYTES) goto done;
        out->Format = *layout;
        out->Width = static_cast<int>(width);
        out->Height = static_cast<int>(height);
        out->Pitch = static_cast<int>(pitch);
        out->MipCount = 1;
        out->FaceCount = 1;
        // A header-only call succeeds with the description filled in and Pixels still null.
        if (headerOnly) { result = 0; goto done; }
        out->Pixels = OV_ALLOC(bytes);
        if (out->Pixels && SUCCEEDED(source->CopyPixels(nullptr, static_cast<UINT>(pitch), static_cast<UINT>(bytes), static_cast<BYTE *>(out->Pixels))))
            result = 0;
    }
done:
    // Released in reverse order of creation, as each object reads from the one made before it.
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (stream) stream->Release();
    if (result < 0) BaseImage_Release(out);
    return result;
}

// The size limit comes from the stream's 32-bit length. The image is zeroed before the checks, so
// a refused call also leaves it empty.
int ImagePlatform_Decode(const void *data, std::size_t size, int headerOnly, BaseImage *out)
{
    std::memset(out, 0, sizeof *out);
    if (!data || !size || size > 0xffffffffu) return -1;
    WicSession session;
    if (Wic_Begin(&session) < 0) return -1;
    int result = Wic_Decode(session.Factory, data, size, headerOnly, out);
    Wic_End(&session);
    return result;
}

// The pixels must already be 32-bit BGRA: they are handed over as such, and image->Format is not
// looked at.
int ImagePlatform_SavePng(const OvWChar *path, const BaseImage *image)
{
    WicSession session;
    if (Wic_Begin(&session) < 0) return -1;
    IWICImagingFactory *factory = session.Factory;
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frame = nullptr;
    IPropertyBag2 *options = nullptr;
    // SetPixelFormat writes back the format the encoder will really take, so this is compared
    // again afterwards; any other answer ends the save before pixels are written.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    const UINT bytes = static_cast<UINT>(image->Pitch) * static_cast<UINT>(image->Height);
    int result = -1;
    // The order is WIC's: the frame is initialized before its size and format are set, pixels
    // follow, and the frame is committed before the encoder. Success needs both commits.
    if (SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(path, GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) && SUCCEEDED(encoder->CreateNewFrame(&frame, &options)) &&
        SUCCEEDED(frame->Initialize(options)) && SUCCEEDED(frame->SetSize(static_cast<UINT>(image->Width), static_cast<UINT>(image->Height))) &&
        SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
        SUCCEEDED(frame->WritePixels(static_cast<UINT>(image->Height), static_cast<UINT>(image->Pitch), bytes, static_cast<BYTE *>(image->Pixels))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()))
        result = 0;
    if (options) options->Release();
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    Wic_End(&session);
    return result;
}

// Replaces an existing file. A size of zero skips the loop and gives an empty file with result 0.
int ImagePlatform_WriteFile(const OvWChar *path, const void *data, std::size_t size)
{
    WinAPI_EnsureLoaded();
    HANDLE file = WinAPI_CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const std::uint8_t *p = static_cast<const std::uint8_t *>(data);
    bool ok = true;
    while (size && ok)
    {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB:
        // 2684354560 bytes are written as 1073741824, 1073741824 and 536870912. A short write
        // counts as failure.
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size), written = 0;
        ok = WINAPI_PROC(WriteFile)(file, p, chunk, &written, nullptr) && written == chunk;
        p += chunk;
        size -= chunk;
    }
    WINAPI_PROC(CloseHandle)(file);
    return ok ? 0 : -1;
}

// ---- DIB sections ----

static const OvWChar *const DIB_TEXT_NO_MEMORY = OV_T("メモリの確保に失敗しました in CreateDIBGraph \n");
static const OvWChar *const DIB_TEXT_CREATE = OV_T("ＤＩＢの作成に失敗しました3\n");
static const OvWChar *const DIB_TEXT_NO_BITS = OV_T("ＤＩＢの作成に失敗しました2\n");

// Writes the image into the DIB's rows (top-down), reversed left to right when mirrored.
static void Dib_Fill(const BaseImage *image, const ColorFormat *dibFormat, void *bits, int pitch, int mirror)
{
    // Palette to palette copies the indexes unchanged, which is right only because CreateDIBGraph
    // gave the DIB the image's own palette. A palette image going to a wider DIB takes the
    // conversion below.
    if (ColorFormat_IsPalette(&image->Format) && dibFormat->BytesPerPixel == 1)
    {
        for (int y = 0; y < image->Height; ++y)
        {
            const std::uint8_t *src = static_cast<const std::uint8_t *>(image->Pixels) + static_cast<std::int64_t>(y) * image->Pitch;
            std::uint8_t *dst = static_cast<std::uint8_t *>(bits) + static_cast<std::int64_t>(y) * pitch;
            // Mirrored with a width of 4, x = 0 takes source pixel 3 and x = 3 takes pixel 0.
            for (int x = 0; x < image->Width; ++x) dst[x] = src[mirror ? image->Width - 1 - x : x];
        }
        return;
    }
    ColorConvertRequest q = {};
    q.Dest = bits;
    q.DestPitch = pitch;
    q.DestFormat = dibFormat;
    q.Source = image->Pixels;
    q.SourcePitch = image->Pitch;
    q.SourceFormat = &image->Format;
    q.SourceRight = image->Width;
    q.SourceBottom = image->Height;
    q.Mirror = mirror ? 1 : 0;
    ConvertImageColor(&q);
}

// Only the bitmap outlives the call: each exit after a successful load releases the image, and the
// header block and device context are freed too.
HBITMAP CreateDIBGraph(const OvWChar *path, int mirror, ColorFormat *hint)
{
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    params.Decompress = 1;
    BaseImage image;
    if (BaseImage_LoadFile(&params, path, nullptr, 0, &image) < 0) return nullptr;

    const bool image8 = ColorFormat_IsPalette(&image.Format);
    const bool image24 = image.Format.ChannelCount == 0 && image.Format.BytesPerPixel == 3;
    ColorFormat dib = ColorFormat_B8G8R8;
    bool bitFields = false;
    // The order of the tests decides. A 16-bit hint wins for any image; a 32-bit hint is taken for
    // an 8-bit or 32-bit image but rewritten for a 24-bit one. An 8-bit image with a 24-bit hint
    // matches nothing and stays at the B8G8R8 default.
    if (hint && hint->BitsPerPixel == 16) { dib = *hint; bitFields = true; }
    else if (hint && hint->BitsPerPixel > 24 && !image24) { dib = *hint; bitFields = true; }
    else if (hint && hint->BitsPerPixel == 32 && image24) *hint = ColorFormat_B8G8R8;
    else if (image8 && (!hint || hint->BitsPerPixel == 8)) dib = image.Format;

    // Room for the largest colour table, 256 entries; the three bit-field masks use the start of
    // the same space.
    BITMAPINFO *info = static_cast<BITMAPINFO *>(OV_CALLOC(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
    if (!info)
    {
        Log_AddText(DIB_TEXT_NO_MEMORY);
        BaseImage_Release(&image);
        return nullptr;
    }
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = image.Width;
    // A negative height makes the DIB top-down, the row order Dib_Fill writes.
    info->bmiHeader.biHeight = -image.Height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(dib.BitsPerPixel);
    info->bmiHeader.biCompression = bitFields ? BI_BITFIELDS : BI_RGB;
    DWORD *masks = reinterpret_cast<DWORD *>(info->bmiColors);
    if (bitFields) { masks[0] = dib.MaskR; masks[1] = dib.MaskG; masks[2] = dib.MaskB; }
    else if (dib.BytesPerPixel == 1)
    {
        std::memcpy(info->bmiColors, image.Format.Palette, 256 * 4);
        // The fourth byte of an RGBQUAD is reserved and must be zero, whatever the palette held
        // there.
        for (int i = 0; i < 256; ++i) info->bmiColors[i].rgbReserved = 0;
    }

    WinAPI_EnsureLoaded();
    HDC dc = WINAPI_PROC(CreateCompatibleDC)(nullptr);
    void *bits = nullptr;
    HBITMAP bitmap = dc ? WINAPI_PROC(CreateDIBSection)(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!bitmap) Log_AddText(DIB_TEXT_CREATE);
    else if (!bits)
    {
        // Without a pixel address the bitmap cannot be filled, so it is deleted and the call
        // returns null.
        Log_AddText(DIB_TEXT_NO_BITS);
        WINAPI_PROC(DeleteObject)(bitmap);
        bitmap = nullptr;
    }
    else
    {
        // DIB rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
        // units, so 16 bytes for 15 of pixels.
        const int pitch = ((image.Width * dib.BitsPerPixel + 31) / 32) * 4;
        Dib_Fill(&image, &dib, bits, pitch, mirror);
    }
    if (dc) WINAPI_PROC(DeleteDC)(dc);
    OV_FREE(info);
    BaseImage_Release(&image);
    return bitmap;
}
