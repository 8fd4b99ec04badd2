// The image readers: load parameters, the decoder chain (application decoders, BMP, DDS, the
// library's raw "BGRA" and "DBIM" formats, then the platform decoder), whole-file loading
// through the stream table (archives included) and saving. Called by Graph creation, the
// window module's pictures and the tests; portable, the platform part is OvImageReadersPlatform.h.
#pragma once

#include "OvBaseImage.h"
#include "OvFile.h"

// An application decoder: the stream is positioned at the start of the data. 0 when it made
// `out` (pixels from the tracked heap unless headerOnly), -1 to let the next decoder try.
typedef int (*BaseImageDecoder)(const StreamDataFunctions *stream, void *streamData, int headerOnly, BaseImage *out);

constexpr int BASEIMAGE_USER_DECODER_MAX = 8;

struct BaseImageLoadParams
{
    int UserDecoderCount;
    BaseImageDecoder UserDecoders[BASEIMAGE_USER_DECODER_MAX];
    int HeaderOnly;      // fill the format and size only; Pixels stays null
    int Mirror;          // reverse every row (block formats are decompressed first)
    int Decompress;      // always decode block formats into B8G8R8A8
    int Bmp32AlphaCheck; // a 32-bit BMP whose alpha bytes are all 0 reads as B8G8R8X8
    StreamFunctions Stream; // copy of the table files are read through
};

// Defaults: no application decoder, every option off, the current stream table.
void BaseImage_InitLoadParams(BaseImageLoadParams *params);

// Decodes the stream from its current position. 0, or -1 when no decoder accepts the data (a
// reader that recognises its format in damaged data logs why and stops the chain). The caller
// releases `out` with BaseImage_Release.
int BaseImage_Load(const BaseImageLoadParams *params, const StreamDataFunctions *stream, void *streamData, BaseImage *out);

// path != null: reads the whole file through params->Stream (archives included); path == null:
// decodes the memory block. Then applies the mirror and decompress options. 0, or -1 with a log
// line; the caller releases `out` with BaseImage_Release.
int BaseImage_LoadFile(const BaseImageLoadParams *params, const OvWChar *path, const void *memory, std::size_t memorySize,
                       BaseImage *out);

// As BaseImage_LoadFile, and an alpha image: from alphaMemory when given, else (for a file) from
// the companion file with "_a" before the last '.' of the path. -1 when the image fails, 0 when
// both loaded, 1 when the alpha image is missing (alphaOut then stays cleared).
int BaseImage_LoadWithAlpha(const BaseImageLoadParams *params, const OvWChar *path, const void *memory, std::size_t memorySize,
                            BaseImage *out, const void *alphaMemory, std::size_t alphaMemorySize, BaseImage *alphaOut);

// Writes the image (any uncompressed or block format): ".png" (any case) through the platform
// encoder, anything else as a 32-bit BMP. 0, or -1 with a log line.
int BaseImage_SaveFile(const OvWChar *path, const BaseImage *image);

// A 32-bit BGRA bottom-up BMP file of the image in tracked memory (the caller frees *data).
int BaseImage_EncodeBmp(const BaseImage *image, void **data, std::size_t *size);

// ---- The built-in readers, over the bytes of a whole file ----

// Reader results: accepted, not this reader's format, or this reader's format but damaged
// (already logged; no later reader gets the data).
enum { IMAGE_READ_OK = 0, IMAGE_READ_NOT_MINE = -1, IMAGE_READ_DAMAGED = -2 };

struct ImageReadSource
{
    const std::uint8_t *Data;
    std::uint64_t Size;
    int HeaderOnly;
    int Bmp32AlphaCheck;
};

int ImageReader_Bmp(const ImageReadSource *source, BaseImage *out);
int ImageReader_Dds(const ImageReadSource *source, BaseImage *out);
int ImageReader_Bgra(const ImageReadSource *source, BaseImage *out);
int ImageReader_Dbim(const ImageReadSource *source, BaseImage *out);

// Shared by the readers: allocates an image's pixels of `bytes` (the largest image the library
// takes is checked here) and logs a refusal. 0 or IMAGE_READ_DAMAGED.
int ImageReader_AllocPixels(BaseImage *out, std::uint64_t bytes);
// The layout of a block format code (1 DXT1 ... 7 BC7 sRGB): B8G8R8A8 masks, 4 or 8 bits.
void ImageReader_BlockFormat(int code, ColorFormat *format);
// Logs the damage text and returns IMAGE_READ_DAMAGED.
int ImageReader_Damaged(const OvWChar *text);
// Little-endian fields of the file bytes.
inline std::uint32_t ImageReader_U32(const std::uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
inline std::uint16_t ImageReader_U16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The largest pixel block a reader allocates: rows and pitches stay within int.
constexpr std::uint64_t IMAGE_READ_MAX_BYTES = 0x7fffffffull;

// The largest picture (width x height pixels) the readers and the platform decoder take, so
// that a few bytes declaring a huge picture cost no memory: 64 M pixels until the application
// sets another with SetPictureSizeLimit. Every reader asks before it allocates anything;
// 0, or IMAGE_READ_DAMAGED with a log line naming the size and the limit.
constexpr long long IMAGE_PICTURE_LIMIT_DEFAULT = 64ll << 20;
int ImageReader_CheckPictureSize(std::uint64_t width, std::uint64_t height);
