// Colour formats and base images: the description of every pixel buffer the library reads,
// converts or uploads, the fixed formats, the module's lookup tables and the general colour
// converter. Used by the graphics core, the software images and the Direct3D 11 back end.
#pragma once

#include "OvCompiler.h"

// Byte layout fixed: the library's own image files store it as it is.
struct ColorFormat
{
    std::uint8_t Format;        // 0 uncompressed; 1-5 DXT1-DXT5, 6 BC7, 7 BC7 sRGB
    std::uint8_t ChannelCount;  // 0 mask-described; 1-4 per-channel (R, G, B, A order)
    std::uint8_t ChannelBits;   // 8, 16 or 32 for per-channel formats
    std::uint8_t IsFloat;
    std::uint8_t BytesPerPixel;
    std::uint8_t BitsPerPixel;
    std::uint8_t SpareShift;
    std::uint8_t SpareBits;
    std::uint8_t BitsR, BitsG, BitsB, BitsA;
    std::uint8_t ShiftR, ShiftG, ShiftB, ShiftA;
    std::uint32_t MaskR, MaskG, MaskB, MaskA;
    std::uint32_t MaskSpare;
    std::uint32_t PaletteMaxIndex;
    std::uint8_t Palette[256 * 4]; // blue, green, red, alpha per entry
};
static_assert(sizeof(ColorFormat) == 1064, "stored layout of ColorFormat");

// Builds a mask-described format at compile time (no work at start-up).
constexpr int ColorFormat_LowBit(std::uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1u)) { mask >>= 1; ++shift; }
    return mask ? shift : 0;
}
constexpr int ColorFormat_RunBits(std::uint32_t mask)
{
    mask >>= ColorFormat_LowBit(mask);
    int bits = 0;
    while (mask & 1u) { mask >>= 1; ++bits; }
    return bits;
}
constexpr ColorFormat ColorFormat_Make(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    ColorFormat f{};
    f.BytesPerPixel = static_cast<std::uint8_t>(bits / 8);
    f.BitsPerPixel = static_cast<std::uint8_t>(bits);
    f.MaskR = r; f.MaskG = g; f.MaskB = b; f.MaskA = a;
    f.ShiftR = static_cast<std::uint8_t>(ColorFormat_LowBit(r)); f.BitsR = static_cast<std::uint8_t>(ColorFormat_RunBits(r));
    f.ShiftG = static_cast<std::uint8_t>(ColorFormat_LowBit(g)); f.BitsG = static_cast<std::uint8_t>(ColorFormat_RunBits(g));
    f.ShiftB = static_cast<std::uint8_t>(ColorFormat_LowBit(b)); f.BitsB = static_cast<std::uint8_t>(ColorFormat_RunBits(b));
    f.ShiftA = static_cast<std::uint8_t>(ColorFormat_LowBit(a)); f.BitsA = static_cast<std::uint8_t>(ColorFormat_RunBits(a));
    std::uint32_t all = bits >= 32 ? 0xffffffffu : ((1u << bits) - 1u);
    f.MaskSpare = all & ~(r | g | b | a);
    f.SpareShift = static_cast<std::uint8_t>(ColorFormat_LowBit(f.MaskSpare));
    f.SpareBits = static_cast<std::uint8_t>(ColorFormat_RunBits(f.MaskSpare));
    return f;
}

extern const ColorFormat ColorFormat_B8G8R8;
extern const ColorFormat ColorFormat_R8G8B8;
extern const ColorFormat ColorFormat_B8G8R8A8;
extern const ColorFormat ColorFormat_R8G8B8A8;
extern const ColorFormat ColorFormat_B8G8R8X8;
extern const ColorFormat ColorFormat_R8G8B8X8;

void ColorFormat_FromMasks(ColorFormat *format, int bits, std::uint32_t maskR, std::uint32_t maskG, std::uint32_t maskB, std::uint32_t maskA);
void ColorFormat_FromChannels(ColorFormat *format, int channelCount, int channelBits, int isFloat);
void ColorFormat_UpdateSpareMask(ColorFormat *format);
int ColorFormat_IsPalette(const ColorFormat *format);
int ColorFormat_Equal(const ColorFormat *a, const ColorFormat *b); // same pixel layout
std::uint32_t ColorFormat_Pack(const ColorFormat *format, int r, int g, int b, int a);
void ColorFormat_Unpack(const ColorFormat *format, std::uint32_t value, int *r, int *g, int *b, int *a);

// The software image formats by colour type (0 16-bit, 1 32-bit, 2 8-bit value, 3 16-bit value),
// alpha and palette flags; static tables, null for an unknown colour type.
const ColorFormat *BaseImage_GetSoftwareFormat(int colorType, int alpha, int palette);

struct BaseImage
{
    ColorFormat Format;
    int Width, Height;
    int Pitch;
    void *Pixels;  // tracked block owned by the image
    int MipCount;  // 0 and 1 both mean one level
    int FaceCount; // 0 or 1 plain, 6 cube map
};

int BaseImage_Initialize();   // builds the module tables (once per start-up)
int BaseImage_Terminate();
int BaseImage_IsInitialized();

// Module tables (valid after BaseImage_Initialize).
extern std::uint8_t BaseImage_ClampTable[1280];      // [i] = clamp(i - 512, 0, 255)
extern std::int32_t BaseImage_YCbCrTable[5][256];    // Y, Cr->R, Cr->G, Cb->G, Cb->B; 14 fraction bits
extern std::uint8_t BaseImage_AlphaMulTable[256][256];
extern std::uint8_t BaseImage_AlphaDivTable[256][256];

int BaseImage_GetPixel(const BaseImage *image, int x, int y, int *r, int *g, int *b, int *a);
int BaseImage_SetPixel(BaseImage *image, int x, int y, int r, int g, int b, int a);
std::uint32_t BaseImage_GetPixelARGB(const BaseImage *image, int x, int y);
int BaseImage_SubImage(const BaseImage *image, int x1, int y1, int x2, int y2, BaseImage *out);
int BaseImage_MirrorX(BaseImage *image);
int BaseImage_CreateB8G8R8A8(int width, int height, BaseImage *out);
int BaseImage_Release(BaseImage *image);
// Bytes of one face's whole mip chain: the first level pitch x height, every further level
// stored without padding, block formats in whole 4 x 4 blocks. -1 for an unknown format code.
std::int64_t BaseImage_DataSize(const BaseImage *image);
// A view (sharing the pixels) of one mip level of one face: its size, pitch and first row.
// Faces follow one another, each holding its whole chain. -1 outside the image's levels.
int BaseImage_GetLevel(const BaseImage *image, int face, int level, BaseImage *view);
int BaseImage_MaxIndex(const BaseImage *image);
int BaseImage_Decompress(BaseImage *image);
int BaseImage_HalveMip(const BaseImage *source, void *dest, int destPitch);

float HalfToFloat(std::uint16_t h);
std::uint16_t FloatToHalf(float f);

// The general converter: a rectangle of the source into the destination at (DestX, DestY).
struct ColorConvertRequest
{
    void *Dest;
    int DestPitch;
    const ColorFormat *DestFormat;
    const void *Source;
    int SourcePitch;
    const ColorFormat *SourceFormat;
    const void *AlphaImage;        // optional: its red channel becomes the destination alpha
    int AlphaPitch;
    const ColorFormat *AlphaFormat;
    int DestX, DestY;
    int SourceLeft, SourceTop, SourceRight, SourceBottom;
    int Mirror;                    // 1: each source row read right to left
    int UseTransColor;
    std::uint32_t TransColor;      // 0xRRGGBB (or a source pixel with SkipTransparent)
    int Dither;                    // 0 none, 1 ordered, 2 error diffusion
    int AlphaOnly;                 // write alpha only, colour channels 0
    int AlphaFromRed;
    int SkipTransparent;
};
int ConvertImageColor(const ColorConvertRequest *request);
