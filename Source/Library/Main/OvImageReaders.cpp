// The image loader: load parameters, the decoder chain over a stream, whole-file loading through
// the stream table, the alpha companion file, saving, and the library's two raw formats ("BGRA"
// and "DBIM"). Called by Graph creation, the window module's pictures and the tests.
#include "OvImageReaders.h"
#include "OvImageReadersPlatform.h"
#include "OvApiCheck.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "../Include/Orvex.h"
#include <atomic>
#include <cstring>

// Loads pictures from files, memory blocks and streams into a BaseImage, and saves them as PNG or
// BMP. A file is read whole, wrapped in a memory stream and handed to BaseImage_Load, which tries
// the caller's decoders and then a chain of readers over the bytes. A reader answers OK, not mine
// or damaged: not mine passes the data on, damaged ends the chain. The output image is zeroed
// before each attempt, so nothing of a failed one reaches the next. Saving goes the other way,
// through a B8G8R8A8 copy of level 0.
static const OvWChar *const IMAGE_TEXT_TOO_LARGE = OV_T("画像のサイズが大きすぎます\n");
static const OvWChar *const IMAGE_TEXT_OVER_LIMIT = OV_T("画像のサイズ %llu x %llu が読み込める上限の %lld ピクセルを超えています");
static const OvWChar *const IMAGE_TEXT_NO_MEMORY = OV_T("画像データを格納するメモリ領域の確保に失敗しました\n");
static const OvWChar *const IMAGE_TEXT_FILE_MEMORY = OV_T("画像ファイルを読み込むメモリ領域の確保に失敗しました\n");
static const OvWChar *const IMAGE_TEXT_MEMORY_FAILED = OV_T("メモリ上の画像データの読み込みに失敗しました\n");
static const OvWChar *const IMAGE_TEXT_OPEN_FAILED = OV_T("画像ファイル %s を開けませんでした");
static const OvWChar *const IMAGE_TEXT_LOAD_FAILED = OV_T("画像ファイル %s の読み込みに失敗しました");
static const OvWChar *const IMAGE_TEXT_SAVE_FAILED = OV_T("画像ファイル %s の保存に失敗しました");
static const OvWChar *const BGRA_TEXT_DAMAGED = OV_T("ＢＧＲＡ形式の画像ファイルが壊れています\n");
static const OvWChar *const DBIM_TEXT_DAMAGED = OV_T("ＤＢＩＭ形式の画像ファイルが壊れています\n");
static const OvWChar *const DBIM_TEXT_FORMAT = OV_T("ＤＢＩＭ形式の画像ファイルのフォーマット番号が正しくありません\n");

// The module's state: the picture size limit, read by decoders on any thread.
static struct
{
    std::atomic<long long> MaxPixels{IMAGE_PICTURE_LIMIT_DEFAULT};
} ImageReaders;

// A refused value leaves the old limit in force. A new one applies to pictures whose size is
// checked afterwards, not to a decode already past its check.
int SetPictureSizeLimit(long long maxPixels)
{
    if (maxPixels <= 0) return Api_RefuseArgument(OV_T("SetPictureSizeLimit"), OV_T("maxPixels"), OV_T("%lld"), maxPixels);
    // Relaxed order is enough because the number stands alone; no other data is published with it.
    ImageReaders.MaxPixels.store(maxPixels, std::memory_order_relaxed);
    return 0;
}

// ---- Shared by the readers ----

int ImageReader_CheckPictureSize(std::uint64_t width, std::uint64_t height)
{
    // Read once, so the limit that is compared and the limit that is logged agree even if another
    // thread changes it in between.
    const long long limit = ImageReaders.MaxPixels.load(std::memory_order_relaxed);
    // Each side is below 2^32, so the product cannot wrap.
    if (width <= 0xffffffffull && height <= 0xffffffffull && width * height <= static_cast<std::uint64_t>(limit)) return IMAGE_READ_OK;
    Log_Printf(IMAGE_TEXT_OVER_LIMIT, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), limit);
    // Damaged, not "not mine": the chain must stop here, or a later decoder could still load the
    // oversized picture.
    return IMAGE_READ_DAMAGED;
}

// Logs and yields the result code in one call, so a reader can refuse its data with a single
// return statement.
int ImageReader_Damaged(const OvWChar *text)
{
    Log_AddText(text);
    return IMAGE_READ_DAMAGED;
}

// On success the buffer belongs to the image and goes with BaseImage_Release. Running out of
// memory also counts as damaged, which ends the decoder chain instead of trying another reader.
int ImageReader_AllocPixels(BaseImage *out, std::uint64_t bytes)
{
    if (bytes == 0 || bytes > IMAGE_READ_MAX_BYTES) return ImageReader_Damaged(IMAGE_TEXT_TOO_LARGE);
    out->Pixels = OV_ALLOC(bytes);
    if (!out->Pixels) return ImageReader_Damaged(IMAGE_TEXT_NO_MEMORY);
    return IMAGE_READ_OK;
}

void ImageReader_BlockFormat(int code, ColorFormat *format)
{
    *format = ColorFormat_B8G8R8A8;
    // Only the block code and the bit count replace the B8G8R8A8 values. BytesPerPixel keeps its
    // uncompressed value, so callers must compute a block pitch from whole blocks.
    format->Format = static_cast<std::uint8_t>(code);
    // A block covers 16 pixels: 8 bytes make 4 bits a pixel, 16 bytes make 8.
    format->BitsPerPixel = static_cast<std::uint8_t>(code == 1 ? 4 : 8);
}

// ---- "BGRA": width, height and rows of 8- or 16-bit channels ----

int ImageReader_Bgra(const ImageReadSource *source, BaseImage *out)
{
    // The header is 16 bytes: magic, channel bits, width, height. Rows follow without padding, as
    // there is no pitch field.
    const std::uint8_t *d = source->Data;
    if (source->Size < 4 || std::memcmp(d, "BGRA", 4) != 0) return IMAGE_READ_NOT_MINE;
    if (source->Size < 16) return ImageReader_Damaged(BGRA_TEXT_DAMAGED);
    const std::uint32_t bits = ImageReader_U32(d + 4);
    const std::int32_t width = static_cast<std::int32_t>(ImageReader_U32(d + 8)), height = static_cast<std::int32_t>(ImageReader_U32(d + 12));
    // The bits word carries one byte per channel, so four eights or four sixteens pass and mixed
    // widths do not.
    if ((bits != 0x08080808u && bits != 0x10101010u) || width <= 0 || height <= 0) return ImageReader_Damaged(BGRA_TEXT_DAMAGED);
    if (int r = ImageReader_CheckPictureSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return r;
    const int wide = bits == 0x10101010u;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // The limit is applied to the result, which has 4 bytes a pixel for both depths.
    if (pixels * 4 > IMAGE_READ_MAX_BYTES) return ImageReader_Damaged(IMAGE_TEXT_TOO_LARGE);
    // 100 x 50 pixels need 40000 bytes after the header with 16-bit channels and 20000 with 8-bit
    // ones.
    if (pixels * (wide ? 8 : 4) > source->Size - 16) return ImageReader_Damaged(BGRA_TEXT_DAMAGED);
    out->Format = ColorFormat_B8G8R8A8;
    out->Width = width;
    out->Height = height;
    out->Pitch = width * 4;
    out->MipCount = 1;
    out->FaceCount = 1;
    if (source->HeaderOnly) return IMAGE_READ_OK;
    if (int r = ImageReader_AllocPixels(out, pixels * 4)) return r;
    std::uint8_t *dst = static_cast<std::uint8_t *>(out->Pixels);
    // 8-bit data already has the output's layout and pitch, so one copy does for all rows.
    if (!wide) { std::memcpy(dst, d + 16, static_cast<std::size_t>(pixels * 4)); return IMAGE_READ_OK; }
    // Little-endian 16-bit channels: the high byte of each is the second.
    for (std::uint64_t i = 0; i < pixels * 4; ++i) dst[i] = d[16 + i * 2 + 1];
    return IMAGE_READ_OK;
}

// ---- "DBIM": the library's dump of a BaseImage ----

int ImageReader_Dbim(const ImageReadSource *source, BaseImage *out)
{
    const std::uint8_t *d = source->Data;
    const std::uint64_t size = source->Size;
    if (size < 4 || std::memcmp(d, "DBIM", 4) != 0) return IMAGE_READ_NOT_MINE;
    // The fixed part ends with the byte at offset 40. Mask formats carry more after it and check
    // the size again.
    if (size < 41) return ImageReader_Damaged(DBIM_TEXT_DAMAGED);
    const std::int32_t width = static_cast<std::int32_t>(ImageReader_U32(d + 4)), height = static_cast<std::int32_t>(ImageReader_U32(d + 8));
    const std::int32_t pitch = static_cast<std::int32_t>(ImageReader_U32(d + 12));
    const std::int32_t mips = static_cast<std::int32_t>(ImageReader_U32(d + 16)), faces = static_cast<std::int32_t>(ImageReader_U32(d + 20));
    const std::uint64_t dataOffset = ImageReader_U32(d + 24);
    // The size is 64 bits wide, stored as two halves with the low one first; the offset above has
    // 32 bits only.
    const std::uint64_t dataSize = ImageReader_U32(d + 28) | (static_cast<std::uint64_t>(ImageReader_U32(d + 32)) << 32);
    const int format = d[36], channelCount = d[37], channelBits = d[38], isFloat = d[39], bytesPerPixel = d[40];
    if (format > 7) return ImageReader_Damaged(DBIM_TEXT_FORMAT);
    // A face count of 0 is accepted and kept in the image, but counted as one face when the data
    // size is worked out.
    if (width <= 0 || height <= 0 || pitch <= 0 || mips < 0 || (faces != 0 && faces != 1 && faces != 6))
        return ImageReader_Damaged(DBIM_TEXT_DAMAGED);
    if (int r = ImageReader_CheckPictureSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return r;
    if (mips > 1 + Ov_HighBit64(static_cast<std::uint64_t>(width > height ? width : height))) return ImageReader_Damaged(DBIM_TEXT_DAMAGED);

    ColorFormat f = {};
    std::uint64_t headerEnd = 41;
    // Three ways to a format: a block code, a channel count with a width, or, when either of those
    // is zero, the stored masks.
    if (format)
        ImageReader_BlockFormat(format, &f);
    else if (channelCount && channelBits)
    {
        bool bitsOk = channelBits == 8 || channelBits == 16 || channelBits == 32;
        // The stored pixel size has to agree with the channels: 3 channels of 16 bits must say 6
        // bytes. Float channels need 16 or 32 bits.
        if (channelCount > 4 || !bitsOk || isFloat > 1 || (isFloat && channelBits == 8) || bytesPerPixel != channelCount * channelBits / 8)
            return ImageReader_Damaged(DBIM_TEXT_FORMAT);
        ColorFormat_FromChannels(&f, channelCount, channelBits, isFloat);
    }
    else
    {
        if (size < 72) return ImageReader_Damaged(DBIM_TEXT_DAMAGED);
        ColorFormat stored = {};
        // The record continues at byte 5 because its first five bytes were read singly from
        // offsets 36 to 40. The file format therefore depends on the member layout of ColorFormat;
        // moving a member changes what old files mean.
        std::memcpy(reinterpret_cast<std::uint8_t *>(&stored) + 5, d + 41, 31);
        const int bits = stored.BitsPerPixel;
        // Ties the two stored sizes together, leaving 8, 16, 24 or 32 bits. The shifts below rely
        // on that range.
        if (bytesPerPixel < 1 || bytesPerPixel > 4 || bits != bytesPerPixel * 8) return ImageReader_Damaged(DBIM_TEXT_FORMAT);
        // Shifts and widths are derived from the masks again: stored ones could point anywhere.
        const std::uint32_t all = bits == 32 ? 0xffffffffu : (1u << bits) - 1u;
        // Colour masks reaching past the low byte of an 8-bit pixel mark a palette image, so the
        // range check on the next line is skipped for it.
        const bool palette = bits <= 8 && ((stored.MaskR | stored.MaskG | stored.MaskB) > 0xffu);
        // A mask may not reach outside the pixel: 0x10000 is refused at 16 bits.
        if (!palette && ((stored.MaskR | stored.MaskG | stored.MaskB | stored.MaskA) & ~all)) return ImageReader_Damaged(DBIM_TEXT_FORMAT);
        f = ColorFormat_Make(bits, stored.MaskR, stored.MaskG, stored.MaskB, stored.MaskA);
        headerEnd = 72;
        if (bits <= 8)
        {
            // The 8-bit case adds a 4-byte highest index and 256 entries of 4 bytes, so the header
            // ends at 76 + 1024 = 1100.
            headerEnd = 76 + 4ull * (1u << bits);
            if (size < headerEnd) return ImageReader_Damaged(DBIM_TEXT_DAMAGED);
            f.PaletteMaxIndex = ImageReader_U32(d + 72);
            // An index above 255 would point past the 256 entries copied next.
            if (f.PaletteMaxIndex > 255) return ImageReader_Damaged(DBIM_TEXT_DAMAGED);
            std::memcpy(f.Palette, d + 76, 4u << bits);
        }
    }

    out->Format = f;
    out->Width = width;
    out->Height = height;
    out->Pitch = pitch;
    out->MipCount = mips;
    out->FaceCount = faces;
    // The pitch must match the rows it describes; the data must hold every level of every face.
    const std::uint64_t rowBytes = format ? ((width + 3ull) / 4) * (format == 1 ? 8 : 16) : static_cast<std::uint64_t>(f.BytesPerPixel) * width;
    // Uncompressed rows may be padded, so a longer pitch is fine; block rows must match exactly.
    // Width 10 with code 1 has to give 24.
    if (format ? static_cast<std::uint64_t>(pitch) != rowBytes : static_cast<std::uint64_t>(pitch) < rowBytes)
        return ImageReader_Damaged(DBIM_TEXT_DAMAGED);
    const int faceCount = faces == 6 ? 6 : 1;
    // Works from the fields just stored in the image, so those assignments must stay above this
    // call.
    const std::int64_t faceBytes = BaseImage_DataSize(out);
    if (faceBytes <= 0 || static_cast<std::uint64_t>(faceBytes) > IMAGE_READ_MAX_BYTES / faceCount) return ImageReader_Damaged(IMAGE_TEXT_TOO_LARGE);
    const std::uint64_t total = static_cast<std::uint64_t>(faceBytes) * faceCount;
    // The offset is compared with the size before it is subtracted from it, so the last test
    // cannot wrap. Data longer than needed is allowed and the surplus ignored.
    if (dataOffset < headerEnd || dataOffset > size || dataSize < total || dataSize > size - dataOffset)
        return ImageReader_Damaged(DBIM_TEXT_DAMAGED);
    if (source->HeaderOnly) return IMAGE_READ_OK;
    if (int r = ImageReader_AllocPixels(out, total)) return r;
    std::memcpy(out->Pixels, d + dataOffset, static_cast<std::size_t>(total));
    return IMAGE_READ_OK;
}

// ---- The decoder chain ----

void BaseImage_InitLoadParams(BaseImageLoadParams *params)
{
    // Clearing comes first, leaving no user decoders and every option off; the stream table is
    // then copied in by value.
    std::memset(params, 0, sizeof *params);
    params->Stream = *GetStreamFunctions();
}

typedef int (*ImageReader)(const ImageReadSource *source, BaseImage *out);
// Tried in this order. A reader has to answer IMAGE_READ_NOT_MINE for foreign data, or those after
// it are never reached.
static const ImageReader ImageReaders_BuiltIn[] = {ImageReader_Bmp, ImageReader_Dds, ImageReader_Bgra, ImageReader_Dbim};

// Any platform failure becomes "not mine", so when it is tried first the built-in readers still
// get their turn.
static int ImageReaders_Platform(const ImageReadSource *source, BaseImage *out)
{
    return ImagePlatform_Decode(source->Data, static_cast<std::size_t>(source->Size), source->HeaderOnly, out) == 0 ? IMAGE_READ_OK
                                                                                                                     : IMAGE_READ_NOT_MINE;
}

// The built-in readers and the platform decoder over the bytes; the platform decoder goes first
// while the image module is not started.
static int ImageReaders_Run(const ImageReadSource *source, BaseImage *out)
{
    const bool platformFirst = !BaseImage_IsInitialized();
    if (platformFirst)
    {
        std::memset(out, 0, sizeof *out);
        if (ImageReaders_Platform(source, out) == IMAGE_READ_OK) return 0;
    }
    for (ImageReader reader : ImageReaders_BuiltIn)
    {
        std::memset(out, 0, sizeof *out);
        int result = reader(source, out);
        if (result == IMAGE_READ_OK) return 0;
        // Frees pixels a reader may have allocated before it failed; the next pass only zeroes the
        // struct and would lose them.
        BaseImage_Release(out);
        // A reader that knows the data as its own and found it damaged ends the chain, so that
        // no other decoder makes a picture of what is left of it.
        if (result == IMAGE_READ_DAMAGED) return -1;
    }
    std::memset(out, 0, sizeof *out);
    // Skipped when the platform decoder has already refused these bytes at the top.
    if (!platformFirst && ImageReaders_Platform(source, out) == IMAGE_READ_OK) return 0;
    return -1;
}

// Returns 0 with the image filled, or -1. The picture may begin in the middle of a stream, so the
// current position is taken as its start. The stream is put back there at the end, except after a
// user decoder succeeds, when it stays where that decoder left it.
int BaseImage_Load(const BaseImageLoadParams *params, const StreamDataFunctions *stream, void *streamData, BaseImage *out)
{
    if (!params || !stream || !out) return -1;
    const std::int64_t start = stream->Tell(streamData);
    for (int i = 0; i < params->UserDecoderCount && i < BASEIMAGE_USER_DECODER_MAX; ++i)
    {
        // The decoder before may have read any amount, so each one starts from the same place.
        stream->Seek(start, 0, streamData);
        std::memset(out, 0, sizeof *out);
        if (params->UserDecoders[i] && params->UserDecoders[i](stream, streamData, params->HeaderOnly, out) == 0) return 0;
        // Only cleared, not released: a user decoder that fails has to free its own pixels first.
        std::memset(out, 0, sizeof *out);
    }
    stream->Seek(start, 0, streamData);

    // The built-in readers work on the bytes: a memory stream's own, or a copy of the rest of
    // any other stream.
    ImageReadSource source = {nullptr, 0, params->HeaderOnly, params->Bmp32AlphaCheck};
    void *copy = nullptr;
    // The table's address identifies a memory stream, and only then may streamData be cast to one.
    if (stream == MemoryStreamDataFunctions())
    {
        const MemoryStream *memory = static_cast<const MemoryStream *>(streamData);
        // Clamped so the size below cannot wrap: position 120 in 100 bytes gives 0 bytes left.
        std::uint64_t at = memory->DataPoint < memory->DataSize ? memory->DataPoint : memory->DataSize;
        source.Data = static_cast<const std::uint8_t *>(memory->DataBuffer) + at;
        source.Size = memory->DataSize - at;
    }
    else
    {
        stream->Seek(0, 2, streamData);
        const std::int64_t end = stream->Tell(streamData);
        stream->Seek(start, 0, streamData);
        // Covers a failed Tell as well as a stream with nothing after the start.
        if (start < 0 || end <= start) return -1;
        copy = OV_ALLOC(static_cast<std::uint64_t>(end - start));
        if (!copy) { Log_AddText(IMAGE_TEXT_FILE_MEMORY); return -1; }
        // The count actually read becomes the size, so after a short read the readers never see
        // the unfilled end of the buffer.
        source.Size = stream->Read(copy, 1, static_cast<std::size_t>(end - start), streamData);
        source.Data = static_cast<const std::uint8_t *>(copy);
    }
    int result = ImageReaders_Run(&source, out);
    // The readers work directly on this copy, so it must outlive the whole chain. For a memory
    // stream it is null and the caller's bytes are left alone.
    if (copy) OV_FREE(copy);
    stream->Seek(start, 0, streamData);
    return result;
}

// Reads a whole file through the table into tracked memory.
static int ImageReaders_ReadFile(const StreamFunctions *t, const OvWChar *path, void **data, std::size_t *size)
{
    *data = nullptr;
    *size = 0;
    std::uintptr_t h = t->Open(path, 0, 0, 0);
    if (!h) { Log_Printf(IMAGE_TEXT_OPEN_FAILED, path); return -1; }
    int result = -1;
    std::int64_t length = -1;
    // Arguments are handle, offset, origin, and 2 means the end. If the seek fails, the length
    // stays -1 and the next test refuses it.
    if (t->Seek(h, 0, 2) == 0) length = t->Tell(h);
    // Empty and oversized files are turned away before any memory is taken.
    if (length > 0 && static_cast<std::uint64_t>(length) <= IMAGE_READ_MAX_BYTES && t->Seek(h, 0, 0) == 0)
    {
        *data = OV_ALLOC(static_cast<std::uint64_t>(length));
        if (!*data) Log_AddText(IMAGE_TEXT_FILE_MEMORY);
        else if (t->Read(*data, 1, static_cast<std::size_t>(length), h) == static_cast<std::size_t>(length))
        {
            *size = static_cast<std::size_t>(length);
            result = 0;
        }
    }
    t->Close(h);
    // The caller owns the buffer only when 0 is returned.
    if (result < 0 && *data) { OV_FREE(*data); *data = nullptr; }
    return result;
}

// Decodes a memory block and applies the mirror and decompress options.
static int ImageReaders_DecodeBlock(const BaseImageLoadParams *params, const void *data, std::size_t size, BaseImage *out)
{
    MemoryStream *stream = MemoryStream_Open(data, size);
    if (!stream) return -1;
    int result = BaseImage_Load(params, MemoryStreamDataFunctions(), stream, out);
    MemoryStream_Close(stream);
    // A header-only load has no pixels to decompress or mirror.
    if (result < 0 || params->HeaderOnly) return result;
    // Mirroring forces decompression as well, so BaseImage_MirrorX runs only after
    // BaseImage_Decompress has succeeded.
    if ((params->Mirror || params->Decompress) && BaseImage_Decompress(out) < 0) result = -1;
    if (result == 0 && params->Mirror && BaseImage_MirrorX(out) < 0) result = -1;
    if (result < 0) BaseImage_Release(out);
    return result;
}

// A null path selects the memory block; with a path the memory arguments are ignored. Null params
// mean the defaults. The image is zeroed before anything else can fail.
int BaseImage_LoadFile(const BaseImageLoadParams *params, const OvWChar *path, const void *memory, std::size_t memorySize,
                       BaseImage *out)
{
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    BaseImageLoadParams defaults;
    if (!params) { BaseImage_InitLoadParams(&defaults); params = &defaults; }
    if (!path)
    {
        if (memory && memorySize && ImageReaders_DecodeBlock(params, memory, memorySize, out) == 0) return 0;
        Log_AddText(IMAGE_TEXT_MEMORY_FAILED);
        return -1;
    }
    void *data;
    std::size_t size;
    if (ImageReaders_ReadFile(&params->Stream, path, &data, &size) < 0) return -1;
    int result = ImageReaders_DecodeBlock(params, data, size, out);
    // The file's bytes are dropped whether or not decoding worked.
    OV_FREE(data);
    if (result < 0) Log_Printf(IMAGE_TEXT_LOAD_FAILED, path);
    return result;
}

// Returns -1 if the picture fails, with alphaOut untouched, 1 if only the alpha picture is
// lacking, and 0 otherwise. After 1 the main picture is valid and still belongs to the caller.
// Alpha bytes in memory take precedence over a companion file.
int BaseImage_LoadWithAlpha(const BaseImageLoadParams *params, const OvWChar *path, const void *memory, std::size_t memorySize,
                            BaseImage *out, const void *alphaMemory, std::size_t alphaMemorySize, BaseImage *alphaOut)
{
    if (BaseImage_LoadFile(params, path, memory, memorySize, out) < 0) return -1;
    if (!alphaOut) return 0;
    std::memset(alphaOut, 0, sizeof *alphaOut);
    if (alphaMemory) return BaseImage_LoadFile(params, nullptr, alphaMemory, alphaMemorySize, alphaOut) == 0 ? 0 : 1;
    if (!path) return 1;
    // "_a" before the last '.' of the whole path, or at its end; within the path buffer.
    std::size_t length = 0, dot = SIZE_MAX;
    while (path[length]) { if (path[length] == '.') dot = length; ++length; }
    // Two added characters and the terminator must fit.
    if (length + 3 > FILE_PATH_UNITS) return 1;
    OvWChar alphaPath[FILE_PATH_UNITS];
    std::size_t at = dot == SIZE_MAX ? length : dot;
    std::memcpy(alphaPath, path, at * sizeof(OvWChar));
    alphaPath[at] = '_';
    alphaPath[at + 1] = 'a';
    // Moves the extension with its terminator: for "img/face.png" the dot is at 8, so 5 units go
    // to index 10, giving "img/face_a.png". Without a dot only the terminator is copied.
    std::memcpy(alphaPath + at + 2, path + at, (length - at + 1) * sizeof(OvWChar));
    return BaseImage_LoadFile(params, alphaPath, nullptr, 0, alphaOut) == 0 ? 0 : 1;
}

// ---- Saving ----

// Level 0 of face 0 as B8G8R8A8 in a new image: block formats decoded, others converted.
static int ImageReaders_ToBgra(const BaseImage *image, BaseImage *bgra)
{
    BaseImage level;
    if (!image || !image->Pixels || BaseImage_GetLevel(image, 0, 0, &level) < 0) return -1;
    if (level.Format.Format)
    {
        std::int64_t bytes = BaseImage_DataSize(&level);
        *bgra = level;
        // Decompression works on the image in place, so it gets its own copy of the pixels and the
        // source stays unchanged.
        bgra->Pixels = bytes > 0 ? OV_ALLOC(static_cast<std::uint64_t>(bytes)) : nullptr;
        if (!bgra->Pixels) return -1;
        std::memcpy(bgra->Pixels, level.Pixels, static_cast<std::size_t>(bytes));
        if (BaseImage_Decompress(bgra) == 0) return 0;
        BaseImage_Release(bgra);
        return -1;
    }
    if (BaseImage_CreateB8G8R8A8(level.Width, level.Height, bgra) < 0) return -1;
    ColorConvertRequest q = {};
    q.Dest = bgra->Pixels;
    q.DestPitch = bgra->Pitch;
    q.DestFormat = &ColorFormat_B8G8R8A8;
    q.Source = level.Pixels;
    q.SourcePitch = level.Pitch;
    q.SourceFormat = &level.Format;
    // Left and top stay zero from the initialiser, so the request covers the whole level.
    q.SourceRight = level.Width;
    q.SourceBottom = level.Height;
    if (ConvertImageColor(&q) == 0) return 0;
    BaseImage_Release(bgra);
    return -1;
}

// Builds a complete 32-bit BMP in memory. The buffer passes to the caller, who frees it with
// OV_FREE; on failure it is null with size 0.
int BaseImage_EncodeBmp(const BaseImage *image, void **data, std::size_t *size)
{
    *data = nullptr;
    *size = 0;
    BaseImage bgra;
    if (ImageReaders_ToBgra(image, &bgra) < 0) return -1;
    // 54 is the 14-byte file header plus the 40-byte info header. Four-byte pixels need no row
    // padding: 10 x 5 gives 54 + 40 * 5 = 254.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(bgra.Width) * 4, bytes = 54 + rowBytes * bgra.Height;
    // The size field in the file has 32 bits, so a larger result is refused. Zeroed memory
    // supplies the header fields not written below.
    std::uint8_t *file = bytes <= 0xffffffffu ? static_cast<std::uint8_t *>(OV_CALLOC(bytes)) : nullptr;
    if (!file) { BaseImage_Release(&bgra); return -1; }
    // Written byte by byte, lowest first, so the result does not depend on the machine's byte
    // order.
    auto put32 = [file](int at, std::uint32_t v) { for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i)); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(bgra.Width));
    // A positive height tells readers that the bottom row comes first, which the copy loop must
    // match.
    put32(22, static_cast<std::uint32_t>(bgra.Height));
    file[26] = 1;
    file[28] = 32;
    put32(34, static_cast<std::uint32_t>(rowBytes * bgra.Height));
    for (int y = 0; y < bgra.Height; ++y) // bottom-up
        std::memcpy(file + 54 + rowBytes * (bgra.Height - 1 - y), static_cast<std::uint8_t *>(bgra.Pixels) + static_cast<std::int64_t>(y) * bgra.Pitch,
                    static_cast<std::size_t>(rowBytes));
    BaseImage_Release(&bgra);
    *data = file;
    *size = static_cast<std::size_t>(bytes);
    return 0;
}

static bool ImageReaders_IsPngPath(const OvWChar *path)
{
    std::size_t length = 0;
    while (path[length]) ++length;
    // Keeps the pointer to the last four characters from falling before the start of the path.
    if (length < 4) return false;
    const OvWChar *e = path + length - 4;
    // Setting bit 0x20 folds capitals to small letters, so ".PNG" matches too.
    return e[0] == '.' && (e[1] | 0x20) == 'p' && (e[2] | 0x20) == 'n' && (e[3] | 0x20) == 'g';
}

// The extension alone chooses the format: PNG for ".png", BMP for any other name. Failure to
// convert, encode or write ends in the same logged message, while a null path returns -1 without
// one.
int BaseImage_SaveFile(const OvWChar *path, const BaseImage *image)
{
    if (!path) return -1;
    int result = -1;
    if (ImageReaders_IsPngPath(path))
    {
        BaseImage bgra;
        if (ImageReaders_ToBgra(image, &bgra) == 0)
        {
            result = ImagePlatform_SavePng(path, &bgra);
            BaseImage_Release(&bgra);
        }
    }
    else
    {
        void *data;
        std::size_t size;
        if (BaseImage_EncodeBmp(image, &data, &size) == 0)
        {
            result = ImagePlatform_WriteFile(path, data, size);
            OV_FREE(data);
        }
    }
    if (result < 0) Log_Printf(IMAGE_TEXT_SAVE_FAILED, path);
    return result;
}
