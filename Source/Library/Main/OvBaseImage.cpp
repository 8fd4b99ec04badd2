// Colour formats, base images, the image module's lookup tables and the general colour
// converter. Called by the software images (OvMemImg), the graphics core and the Direct3D 11
// back end's uploads; the tables are built by the library start-up.
#include "OvBaseImage.h"
#include "OvImageBc7.h"
#include "OvImageReadersPlatform.h"
#include "OvMemory.h"
#include "OvSystem.h"
#include <cstring>

// Describes how pixels are laid out and reads, writes, decompresses, shrinks and converts them. A
// format is either a set of bit masks, a palette index, a row of equal channels, or a block code
// (a non-zero Format), and the pixel methods branch on that in the same way. Images hold one pixel
// block with the faces one after another and the mip levels inside each face;
// BaseImage_LevelLayout is the one place that knows the sizes. ConvertImageColor tries a row copy,
// then two dedicated loops, then a general loop that passes every pixel through ConvertPixel. The
// lookup tables are filled by BaseImage_Initialize and must not be read before it has run.
const ColorFormat ColorFormat_B8G8R8 = ColorFormat_Make(24, 0xff0000, 0xff00, 0xff, 0);
const ColorFormat ColorFormat_R8G8B8 = ColorFormat_Make(24, 0xff, 0xff00, 0xff0000, 0);
// The names give the byte order in memory on a little-endian machine: blue is the lowest byte, so
// its mask is 0xff. The X variants below have an alpha mask of 0, which makes the top byte spare
// bits rather than a channel.
const ColorFormat ColorFormat_B8G8R8A8 = ColorFormat_Make(32, 0xff0000, 0xff00, 0xff, 0xff000000);
const ColorFormat ColorFormat_R8G8B8A8 = ColorFormat_Make(32, 0xff, 0xff00, 0xff0000, 0xff000000);
const ColorFormat ColorFormat_B8G8R8X8 = ColorFormat_Make(32, 0xff0000, 0xff00, 0xff, 0);
const ColorFormat ColorFormat_R8G8B8X8 = ColorFormat_Make(32, 0xff, 0xff00, 0xff0000, 0);

// Software image formats live for the whole process: static, never from the tracked heap, so
// that they neither show in the leak report nor need building at run time.
static constexpr ColorFormat BaseImage_SingleValue(int bits)
{
    // Every channel gets the same mask, so unpacking gives the one stored value as red, green,
    // blue and alpha. The masks overlap, which is why the bit counts and spare fields are set by
    // hand after ColorFormat_Make instead of being derived from them.
    ColorFormat f = ColorFormat_Make(bits, 0, 0, 0, 0);
    std::uint32_t mask = bits == 8 ? 0xffu : 0xffffu;
    f.MaskR = f.MaskG = f.MaskB = f.MaskA = mask;
    f.BitsR = f.BitsG = f.BitsB = f.BitsA = static_cast<std::uint8_t>(bits);
    f.MaskSpare = 0; f.SpareBits = 0; f.SpareShift = 0;
    return f;
}
// The palette variants are 8 bits per pixel, yet their masks describe the wider colour behind an
// index; ColorFormat_IsPalette depends on exactly that. Colour type 0 with alpha needs 32 bits:
// 5-6-5 in the low word and alpha in bits 16 to 23.
static const ColorFormat BaseImage_SoftwareFormats[2][2][2] = { // [colour type][alpha][palette]
    {{ColorFormat_Make(16, 0xf800, 0x7e0, 0x1f, 0), ColorFormat_Make(8, 0xf800, 0x7e0, 0x1f, 0)},
     {ColorFormat_Make(32, 0xf800, 0x7e0, 0x1f, 0xff0000), ColorFormat_Make(8, 0xf800, 0x7e0, 0x1f, 0xff0000)}},
    {{ColorFormat_Make(32, 0xff0000, 0xff00, 0xff, 0), ColorFormat_Make(8, 0xff0000, 0xff00, 0xff, 0)},
     {ColorFormat_Make(32, 0xff0000, 0xff00, 0xff, 0xff000000), ColorFormat_Make(8, 0xff0000, 0xff00, 0xff, 0xff000000)}},
};
// Indexed by colour type minus 2, so type 2 is the 8-bit value and type 3 the 16-bit one.
static const ColorFormat BaseImage_SingleValueFormats[2] = {BaseImage_SingleValue(8), BaseImage_SingleValue(16)};

// Clamps without a branch: the index is the value plus 512, so values from -512 to 767 are
// allowed. Value 300 is index 812 and gives 255; value -12 is index 500 and gives 0.
std::uint8_t BaseImage_ClampTable[1280];
std::int32_t BaseImage_YCbCrTable[5][256];
std::uint8_t BaseImage_AlphaMulTable[256][256];
// The first index is the dividend and the second the divisor, so to undo a multiplication by alpha
// the multiplied value comes first and the alpha second.
std::uint8_t BaseImage_AlphaDivTable[256][256];

static struct
{
    // A plain flag, not a count: one BaseImage_Terminate ends the module however often
    // BaseImage_Initialize was called.
    int Initialized;
} BaseImageModule;

// The result points to static storage, so it stays valid for the whole process and must not be
// freed. Types 2 and 3 ignore alpha and palette; a type outside 0 to 3 gives null.
const ColorFormat *BaseImage_GetSoftwareFormat(int colorType, int alpha, int palette)
{
    if (colorType == 2 || colorType == 3) return &BaseImage_SingleValueFormats[colorType - 2];
    if (colorType != 0 && colorType != 1) return nullptr;
    return &BaseImage_SoftwareFormats[colorType][alpha ? 1 : 0][palette ? 1 : 0];
}

// Calling it again while initialized does nothing. It reports success even when the platform
// decoder could not be set up.
int BaseImage_Initialize()
{
    if (BaseImageModule.Initialized) return 0;
    for (int i = 0; i < 1280; ++i)
        BaseImage_ClampTable[i] = static_cast<std::uint8_t>(i < 512 ? 0 : i > 767 ? 255 : i - 512);
    for (int i = 0; i < 256; ++i)
    {
        // Fixed-point products with 14 fraction bits: 19070 / 16384 is about 1.164, and the other
        // factors are about 1.596, -0.813, -0.391 and 2.018. Row 0 is zero at 16 and the others at
        // 128, the zero points of video-range luma and chroma. Users add the rows first and drop
        // the fraction bits last.
        BaseImage_YCbCrTable[0][i] = 19070 * (i - 16);
        BaseImage_YCbCrTable[1][i] = 26148 * (i - 128);
        BaseImage_YCbCrTable[2][i] = -13320 * (i - 128);
        BaseImage_YCbCrTable[3][i] = -6406 * (i - 128);
        BaseImage_YCbCrTable[4][i] = 33062 * (i - 128);
    }
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v)
        {
            // Both tables round down. AlphaMulTable[128][200] is 25600 / 255 = 100, and
            // AlphaDivTable[100][128] is 25500 / 128 = 199, so a round trip can lose one step.
            BaseImage_AlphaMulTable[a][v] = static_cast<std::uint8_t>(v * a / 255);
            // A zero divisor gives 0 instead of a division by zero; quotients above 255 are capped
            // on the next line because they would wrap in a byte.
            int d = v ? 255 * a / v : 0;
            BaseImage_AlphaDivTable[a][v] = static_cast<std::uint8_t>(d > 255 ? 255 : d);
        }
    // The platform decoder's library stays loaded while the module runs; a failure only means
    // each decode loads it for itself.
    ImagePlatform_Initialize();
    BaseImageModule.Initialized = 1;
    return 0;
}

int BaseImage_Terminate()
{
    // The flag is tested first so that the platform decoder is only released after an
    // initialization. The tables keep their contents.
    if (BaseImageModule.Initialized) ImagePlatform_Terminate();
    BaseImageModule.Initialized = 0;
    return 0;
}

int BaseImage_IsInitialized() { return BaseImageModule.Initialized; }

// ---- Colour formats ----

void ColorFormat_FromMasks(ColorFormat *format, int bits, std::uint32_t maskR, std::uint32_t maskG, std::uint32_t maskB, std::uint32_t maskA)
{
    *format = ColorFormat_Make(bits, maskR, maskG, maskB, maskA);
}

// A non-zero ChannelCount is what sends the other methods down their per-channel path. The masks
// and BitsPerPixel stay 0, so such a format must not be read through its masks;
// ConvertImage_MaskLayout builds masks for the 8-bit case.
void ColorFormat_FromChannels(ColorFormat *format, int channelCount, int channelBits, int isFloat)
{
    // Clearing the whole structure also clears any padding, which matters because
    // ColorFormat_Equal compares raw bytes.
    std::memset(format, 0, sizeof *format);
    format->ChannelCount = static_cast<std::uint8_t>(channelCount);
    format->ChannelBits = static_cast<std::uint8_t>(channelBits);
    format->IsFloat = static_cast<std::uint8_t>(isFloat ? 1 : 0);
    // Four channels of 16 bits give 4 * 16 / 8 = 8 bytes.
    format->BytesPerPixel = static_cast<std::uint8_t>(channelCount * channelBits / 8);
}

// Must be called after the masks, bit counts or BitsPerPixel of a format have been changed by
// hand, since packing and mip building rely on the spare fields. A 32-bit format whose channels
// cover 0xffffff gets a spare mask of 0xff000000, shift 24 and 8 bits.
void ColorFormat_UpdateSpareMask(ColorFormat *format)
{
    int bits = format->BitsPerPixel;
    if (format->BitsR + format->BitsG + format->BitsB + format->BitsA == bits) { format->MaskSpare = 0; }
    else
    {
        // A shift by 32 is undefined for a 32-bit value, so the full mask is a case of its own.
        std::uint32_t all = bits >= 32 ? 0xffffffffu : ((1u << bits) - 1u);
        format->MaskSpare = all & ~(format->MaskR | format->MaskG | format->MaskB | format->MaskA);
    }
    format->SpareShift = static_cast<std::uint8_t>(ColorFormat_LowBit(format->MaskSpare));
    format->SpareBits = static_cast<std::uint8_t>(ColorFormat_RunBits(format->MaskSpare));
}

// A 1-byte mask-described format is a palette format when its masks describe wider palette
// entries; the 8-bit single-value format keeps all its masks within the byte.
int ColorFormat_IsPalette(const ColorFormat *f)
{
    return f->Format == 0 && f->ChannelCount == 0 && f->BytesPerPixel == 1 &&
           ((f->MaskR | f->MaskG | f->MaskB) > 0xffu);
}

int ColorFormat_Equal(const ColorFormat *a, const ColorFormat *b)
{
    // Only the first 36 bytes take part; whatever the structure holds after them does not affect
    // the result. Moving or adding fields in that part changes what counts as equal.
    return std::memcmp(a, b, 36) == 0;
}

// Clamps a 0..255 value and fits it to the field by dropping low bits or adding zero bits: 200 in
// 5 bits is 200 >> 3 = 25, and 255 in 10 bits is 1020. An absent channel (0 bits) contributes
// nothing.
static std::uint32_t ColorFormat_PackChannel(int v, int bits, int shift)
{
    if (bits <= 0) return 0;
    std::uint32_t u = static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    u = bits <= 8 ? u >> (8 - bits) : u << (bits - 8);
    return u << shift;
}

// Turns 0..255 channels into a stored value: bytes in channel order, the index of the nearest
// palette colour, or mask fields. Spare bits are set to 1 in the mask case, so callers comparing
// packed colours must mask them out first.
std::uint32_t ColorFormat_Pack(const ColorFormat *f, int r, int g, int b, int a)
{
    if (f->ChannelCount && f->ChannelBits == 8 && !f->IsFloat)
    {
        const int v[4] = {r, g, b, a};
        std::uint32_t out = 0;
        // The first channel goes to the lowest byte. Values are cut to 8 bits here, not clamped as
        // in ColorFormat_PackChannel, so callers must stay within 0..255.
        for (int i = 0; i < f->ChannelCount && i < 4; ++i)
            out |= static_cast<std::uint32_t>(v[i] & 0xff) << (8 * i);
        return out;
    }
    if (ColorFormat_IsPalette(f))
    {
        // A PaletteMaxIndex of 0 means that no limit is recorded, and all 256 entries are
        // searched.
        int count = f->PaletteMaxIndex ? static_cast<int>(f->PaletteMaxIndex) + 1 : 256;
        int best = 0;
        long long bestDistance = -1;
        for (int i = 0; i < count; ++i)
        {
            const std::uint8_t *e = &f->Palette[i * 4];
            // Palette entries are stored blue, green, red, alpha. Alpha does not count towards the
            // distance.
            long long dr = e[2] - r, dg = e[1] - g, db = e[0] - b;
            long long distance = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index among equal colours. The colour test in
            // ConvertImageColor relies on this to treat duplicate palette entries as one.
            if (bestDistance < 0 || distance < bestDistance) { bestDistance = distance; best = i; }
        }
        return static_cast<std::uint32_t>(best);
    }
    std::uint32_t out = ColorFormat_PackChannel(r, f->BitsR, f->ShiftR) | ColorFormat_PackChannel(g, f->BitsG, f->ShiftG) |
                        ColorFormat_PackChannel(b, f->BitsB, f->ShiftB) | f->MaskSpare;
    if (f->BitsA) out |= ColorFormat_PackChannel(a, f->BitsA, f->ShiftA);
    return out;
}

// Stretches a field to 0..255 so that its maximum gives exactly 255: a 5-bit 31 gives 255 and 16
// gives 16 * 255 / 31 = 131. The product is formed in 64 bits because a wide field times 255 would
// overflow 32.
static int ColorFormat_Scale(std::uint32_t v, int bits)
{
    if (bits <= 0) return 0;
    std::uint64_t max = (1ull << bits) - 1;
    return static_cast<int>(static_cast<std::uint64_t>(v) * 255 / max);
}

// The reverse of packing for mask formats; each output pointer may be null. A format without alpha
// bits gives alpha 0, not 255.
void ColorFormat_Unpack(const ColorFormat *f, std::uint32_t value, int *r, int *g, int *b, int *a)
{
    std::uint32_t vr = (value & f->MaskR) >> f->ShiftR, vg = (value & f->MaskG) >> f->ShiftG;
    std::uint32_t vb = (value & f->MaskB) >> f->ShiftB, va = f->BitsA ? (value & f->MaskA) >> f->ShiftA : 0;
    // With 8-bit fields scaling would return the value unchanged, so this only saves the
    // divisions.
    int direct = f->BitsR == 8 && f->BitsG == 8 && f->BitsB == 8;
    if (r) *r = direct ? static_cast<int>(vr) : ColorFormat_Scale(vr, f->BitsR);
    if (g) *g = direct ? static_cast<int>(vg) : ColorFormat_Scale(vg, f->BitsG);
    if (b) *b = direct ? static_cast<int>(vb) : ColorFormat_Scale(vb, f->BitsB);
    if (a) *a = !f->BitsA ? 0 : (direct && f->BitsA == 8) ? static_cast<int>(va) : ColorFormat_Scale(va, f->BitsA);
}

// ---- Half precision ----

float HalfToFloat(std::uint16_t h)
{
    // Zero needs its own branch: adding the exponent offset below would turn it into a small
    // non-zero number.
    if (h == 0) return 0.0f;
    // Moves the exponent and mantissa into float position and adds the difference of the two
    // exponent biases, 112 << 23. For 0x3c00 this is 0x07800000 + 0x38000000 = 0x3f800000, which
    // is 1.0.
    std::uint32_t bits = (static_cast<std::uint32_t>(h & 0x8000) << 16) | ((static_cast<std::uint32_t>(h & 0x7fff) << 13) + 0x38000000u);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Rebiases the exponent by 112 and cuts the mantissa to 10 bits without rounding. For 1.0 the
// exponent is 127, so the field is 15 and the result 0x3c00.
std::uint16_t FloatToHalf(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if (bits == 0) return 0;
    std::uint32_t sign = (bits >> 16) & 0x8000;
    int exponent = static_cast<int>((bits >> 23) & 0xff);
    // Magnitudes below 2 to the power -15 become plain zero and lose their sign.
    if (exponent < 112) return 0;
    int e = exponent >= 144 ? 31 : exponent - 112;
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(e) << 10) | ((bits >> 13) & 0x3ff));
}

// ---- Pixel access ----

static std::uint32_t BaseImage_ReadRaw(const std::uint8_t *p, int bytes)
{
    // Short pixels are put together byte by byte, so the last 3-byte pixel of a buffer is read
    // without touching the byte behind it. Any size other than 1 to 3 reads four bytes, through
    // memcpy because the address may be unaligned.
    switch (bytes)
    {
    case 1: return p[0];
    case 2: return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    case 3: return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    default: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

static void BaseImage_WriteRaw(std::uint8_t *p, int bytes, std::uint32_t v)
{
    // Writes exactly the pixel's bytes; a 3-byte pixel must not disturb the first byte of its
    // neighbour.
    switch (bytes)
    {
    case 1: p[0] = static_cast<std::uint8_t>(v); break;
    case 2: p[0] = static_cast<std::uint8_t>(v); p[1] = static_cast<std::uint8_t>(v >> 8); break;
    case 3: p[0] = static_cast<std::uint8_t>(v); p[1] = static_cast<std::uint8_t>(v >> 8); p[2] = static_cast<std::uint8_t>(v >> 16); break;
    default: std::memcpy(p, &v, 4); break;
    }
}

// Reads channel c (0..3) of a per-channel pixel as 0..255.
static int BaseImage_ReadChannel255(const ColorFormat *f, const std::uint8_t *p, int c)
{
    // A channel the format does not have reads as 0 for a colour and as opaque for alpha, unlike
    // mask formats, where a missing alpha unpacks to 0.
    if (c >= f->ChannelCount) return c == 3 ? 255 : 0;
    if (f->IsFloat)
    {
        float v;
        if (f->ChannelBits == 16) { std::uint16_t h; std::memcpy(&h, p + c * 2, 2); v = HalfToFloat(h); }
        else std::memcpy(&v, p + c * 4, 4);
        v *= 255.0f;
        // The range is checked before the conversion because a float outside the range of int has
        // no defined result. A NaN fails both comparisons and gives 0.
        return v > 255.0f ? 255 : v > 0.0f ? static_cast<int>(v) : 0;
    }
    // Wide integer channels keep only their top byte, which exactly undoes what BaseImage_SetPixel
    // stores.
    if (f->ChannelBits == 16) { std::uint16_t w; std::memcpy(&w, p + c * 2, 2); return w >> 8; }
    if (f->ChannelBits == 32) { std::uint32_t w; std::memcpy(&w, p + c * 4, 4); return static_cast<int>(w >> 24); }
    return p[c];
}

// Gives one pixel of the first level of the first face as 0..255 channels; output pointers may be
// null. A compressed image is copied and decoded as a whole on every call, so decompress it first
// when reading many pixels.
int BaseImage_GetPixel(const BaseImage *image, int x, int y, int *r, int *g, int *b, int *a)
{
    if (!image || x < 0 || y < 0 || x >= image->Width || y >= image->Height || !image->Pixels) return -1;
    if (image->Format.Format != 0)
    {
        // Decode a copy: the caller's image stays compressed.
        BaseImage copy = *image;
        // This is the size of one face with all its levels. The copy is then cut to one level and
        // one face so that only what is needed gets decoded.
        std::int64_t size = BaseImage_DataSize(image);
        if (size <= 0) return -1;
        copy.Pixels = OV_ALLOC(static_cast<std::uint64_t>(size));
        if (!copy.Pixels) return -1;
        std::memcpy(copy.Pixels, image->Pixels, static_cast<size_t>(size));
        copy.MipCount = 1; copy.FaceCount = 1;
        // BaseImage_Decompress swaps the copy's pixel block on success and leaves it in place on
        // failure, so the release that follows frees the right block either way.
        int result = BaseImage_Decompress(&copy) < 0 ? -1 : BaseImage_GetPixel(&copy, x, y, r, g, b, a);
        BaseImage_Release(&copy);
        return result;
    }
    const ColorFormat *f = &image->Format;
    const std::uint8_t *p = static_cast<const std::uint8_t *>(image->Pixels) + static_cast<std::int64_t>(y) * image->Pitch + x * f->BytesPerPixel;
    int cr, cg, cb, ca;
    if (f->ChannelCount)
    {
        cr = BaseImage_ReadChannel255(f, p, 0); cg = BaseImage_ReadChannel255(f, p, 1);
        cb = BaseImage_ReadChannel255(f, p, 2); ca = BaseImage_ReadChannel255(f, p, 3);
    }
    else if (ColorFormat_IsPalette(f))
    {
        const std::uint8_t *e = &f->Palette[p[0] * 4];
        cb = e[0]; cg = e[1]; cr = e[2]; ca = e[3];
    }
    else ColorFormat_Unpack(f, BaseImage_ReadRaw(p, f->BytesPerPixel), &cr, &cg, &cb, &ca);
    if (r) *r = cr;
    if (g) *g = cg;
    if (b) *b = cb;
    if (a) *a = ca;
    return 0;
}

// Stores 0..255 channels in any uncompressed format. A palette image receives the index of the
// nearest entry; the palette itself is not changed.
int BaseImage_SetPixel(BaseImage *image, int x, int y, int r, int g, int b, int a)
{
    if (!image || x < 0 || y < 0 || x >= image->Width || y >= image->Height || !image->Pixels || image->Format.Format != 0) return -1;
    const ColorFormat *f = &image->Format;
    std::uint8_t *p = static_cast<std::uint8_t *>(image->Pixels) + static_cast<std::int64_t>(y) * image->Pitch + x * f->BytesPerPixel;
    if (f->ChannelCount)
    {
        const int v[4] = {r, g, b, a};
        for (int c = 0; c < f->ChannelCount && c < 4; ++c)
        {
            // Float channels store v / 255 without a clamp. Integer channels repeat the byte
            // across the word: 255 * 257 is 65535, and multiplying by 0x01010101 does the same for
            // 32 bits, so black and full intensity stay exact.
            float fv = v[c] / 255.0f;
            if (f->IsFloat && f->ChannelBits == 16) { std::uint16_t h = FloatToHalf(fv); std::memcpy(p + c * 2, &h, 2); }
            else if (f->IsFloat) std::memcpy(p + c * 4, &fv, 4);
            else if (f->ChannelBits == 16) { std::uint16_t w = static_cast<std::uint16_t>(v[c] * 257); std::memcpy(p + c * 2, &w, 2); }
            else if (f->ChannelBits == 32) { std::uint32_t w = static_cast<std::uint32_t>(v[c]) * 0x01010101u; std::memcpy(p + c * 4, &w, 4); }
            else p[c] = static_cast<std::uint8_t>(v[c]);
        }
        return 0;
    }
    BaseImage_WriteRaw(p, f->BytesPerPixel, ColorFormat_Pack(f, r, g, b, a));
    return 0;
}

// Gives a pixel as 0xAARRGGBB. For mask formats the result differs from BaseImage_GetPixel: a
// 5-bit 31 gives 248 here and 255 there. Failure returns 0, which looks the same as a transparent
// black pixel.
std::uint32_t BaseImage_GetPixelARGB(const BaseImage *image, int x, int y)
{
    if (!image || x < 0 || y < 0 || x >= image->Width || y >= image->Height || !image->Pixels || image->Format.Format != 0) return 0;
    const ColorFormat *f = &image->Format;
    const std::uint8_t *p = static_cast<const std::uint8_t *>(image->Pixels) + static_cast<std::int64_t>(y) * image->Pitch + x * f->BytesPerPixel;
    if (f->ChannelCount || ColorFormat_IsPalette(f))
    {
        int r, g, b, a;
        BaseImage_GetPixel(image, x, y, &r, &g, &b, &a);
        return static_cast<std::uint32_t>((a << 24) | (r << 16) | (g << 8) | b);
    }
    std::uint32_t v = BaseImage_ReadRaw(p, f->BytesPerPixel);
    // Each channel moved to the top of its byte, not scaled.
    auto top = [](std::uint32_t value, std::uint32_t mask, int shift, int bits) -> std::uint32_t {
        if (bits <= 0) return 0;
        std::uint32_t c = (value & mask) >> shift;
        // Fields wider than 8 bits lose their low bits; narrower ones get zeros below.
        return bits >= 8 ? (c >> (bits - 8)) & 0xff : (c << (8 - bits)) & 0xff;
    };
    std::uint32_t out = (top(v, f->MaskR, f->ShiftR, f->BitsR) << 16) | (top(v, f->MaskG, f->ShiftG, f->BitsG) << 8) | top(v, f->MaskB, f->ShiftB, f->BitsB);
    if (f->BitsA) out |= top(v, f->MaskA, f->ShiftA, f->BitsA) << 24;
    return out;
}

// Makes a view, not a copy: the result shares the source's pixels and pitch, is valid only as long
// as they are, and must not be passed to BaseImage_Release. The right and bottom edges are
// exclusive, and an empty rectangle is refused.
int BaseImage_SubImage(const BaseImage *image, int x1, int y1, int x2, int y2, BaseImage *out)
{
    if (!image || !out || image->Format.Format != 0 || image->MipCount != 1) return -1;
    if (x1 < 0 || x1 >= x2 || x2 > image->Width || y1 < 0 || y1 >= y2 || y2 > image->Height) return -1;
    *out = *image;
    out->Width = x2 - x1;
    out->Height = y2 - y1;
    // Keeping the source's pitch is what makes rows of the narrower view start in the right place.
    out->Pixels = static_cast<std::uint8_t *>(image->Pixels) + static_cast<std::int64_t>(y1) * image->Pitch + x1 * image->Format.BytesPerPixel;
    return 0;
}

// Flips each row in place from both ends inwards; the middle pixel of an odd width stays. Only the
// rows of the first level are touched.
int BaseImage_MirrorX(BaseImage *image)
{
    if (!image || image->Width <= 0 || image->Height <= 0 || !image->Pixels) return -1;
    int bytes = image->Format.BytesPerPixel;
    // The limit of 4 bytes matches the temporary below, so wider channel formats are refused.
    if (bytes < 1 || bytes > 4 || image->Format.Format != 0) return -1;
    for (int y = 0; y < image->Height; ++y)
    {
        std::uint8_t *row = static_cast<std::uint8_t *>(image->Pixels) + static_cast<std::int64_t>(y) * image->Pitch;
        for (int l = 0, r = image->Width - 1; l < r; ++l, --r)
        {
            std::uint8_t t[4];
            std::memcpy(t, row + l * bytes, bytes);
            std::memcpy(row + l * bytes, row + r * bytes, bytes);
            std::memcpy(row + r * bytes, t, bytes);
        }
    }
    return 0;
}

int BaseImage_CreateB8G8R8A8(int width, int height, BaseImage *out)
{
    if (!out) return -1;
    // The output is cleared before the sizes are checked, so after any failure it is an empty
    // image that can still be released.
    std::memset(out, 0, sizeof *out);
    if (width <= 0 || height <= 0) return -1;
    out->Format = ColorFormat_B8G8R8A8;
    out->Width = width;
    out->Height = height;
    out->Pitch = width * 4;
    out->MipCount = 1;
    // The caller owns this block and frees it through BaseImage_Release. FaceCount stays 0, which
    // the layout methods treat as a single face.
    out->Pixels = OV_ALLOC(static_cast<std::uint64_t>(out->Pitch) * static_cast<std::uint64_t>(height));
    if (!out->Pixels) { std::memset(out, 0, sizeof *out); return -1; }
    return 0;
}

// Only for images that own their pixels, never for views from BaseImage_SubImage or
// BaseImage_GetLevel. Clearing the structure makes a second release do nothing.
int BaseImage_Release(BaseImage *image)
{
    if (!image) return -1;
    if (image->Pixels) OV_FREE(image->Pixels);
    std::memset(image, 0, sizeof *image);
    return 0;
}

// Bytes of a 4 x 4 block, 0 for an uncompressed or unknown format code.
static int BaseImage_BlockBytes(int format) { return format == 1 ? 8 : format >= 2 && format <= 7 ? 16 : 0; }

// One mip level: the first keeps the image's pitch, the others are stored without padding.
// Block formats count whole blocks, so that 1 x 1 and 6 x 6 levels hold what they need.
static std::int64_t BaseImage_LevelLayout(const BaseImage *image, int level, int *width, int *height, std::int64_t *pitch)
{
    // Each level halves the size, rounding down, and neither side goes below 1.
    std::int64_t w = image->Width >> level, h = image->Height >> level;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    int block = BaseImage_BlockBytes(image->Format.Format);
    if (image->Format.Format && !block) return -1;
    // A 6 x 6 level with 8-byte blocks takes 2 rows of 2 blocks: pitch 16, 32 bytes in all. The
    // image's own pitch is not used for block formats.
    std::int64_t rows = block ? (h + 3) / 4 : h;
    *pitch = block ? ((w + 3) / 4) * block : level == 0 ? image->Pitch : w * image->Format.BytesPerPixel;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return *pitch * rows;
}

// Counts the bytes of one face with all its levels; callers multiply by the number of faces. A 4 x
// 4 image of 32 bits with pitch 16 and three levels takes 64 + 16 + 4 = 84 bytes. The image must
// not be null, and an unknown format code gives -1.
std::int64_t BaseImage_DataSize(const BaseImage *image)
{
    int levels = image->MipCount > 1 ? image->MipCount : 1, w, h;
    std::int64_t total = 0, pitch;
    for (int i = 0; i < levels; ++i)
    {
        std::int64_t bytes = BaseImage_LevelLayout(image, i < 62 ? i : 62, &w, &h, &pitch);
        if (bytes < 0) return -1;
        total += bytes;
    }
    return total;
}

// Gives a view of one level of one face that borrows the image's pixels. Any face count other than
// 6 is taken as one face.
int BaseImage_GetLevel(const BaseImage *image, int face, int level, BaseImage *view)
{
    int faces = image->FaceCount == 6 ? 6 : 1, levels = image->MipCount > 1 ? image->MipCount : 1;
    if (face < 0 || face >= faces || level < 0 || level >= levels || !view) return -1;
    // A face is skipped as a whole and then the larger levels before the wanted one. With 84-byte
    // faces whose first level has 64 bytes, face 2, level 1 starts at 168 + 64 = 232.
    std::int64_t faceBytes = BaseImage_DataSize(image), offset = faceBytes * face, pitch = 0;
    if (faceBytes < 0) return -1;
    int w = 0, h = 0;
    for (int i = 0; i < level; ++i) offset += BaseImage_LevelLayout(image, i, &w, &h, &pitch);
    BaseImage_LevelLayout(image, level, &w, &h, &pitch);
    *view = *image;
    view->Width = w;
    view->Height = h;
    view->Pitch = static_cast<int>(pitch);
    view->Pixels = image->Pixels ? static_cast<std::uint8_t *>(image->Pixels) + offset : nullptr;
    view->MipCount = 1;
    view->FaceCount = 1;
    return 0;
}

// Finds the highest byte used by a 1-byte image, whether or not it has a palette. Padding between
// the rows is not looked at.
int BaseImage_MaxIndex(const BaseImage *image)
{
    if (!image || image->Format.Format != 0 || image->Format.BytesPerPixel != 1 || !image->Pixels) return -1;
    int max = 0;
    for (int y = 0; y < image->Height; ++y)
    {
        const std::uint8_t *row = static_cast<const std::uint8_t *>(image->Pixels) + static_cast<std::int64_t>(y) * image->Pitch;
        for (int x = 0; x < image->Width; ++x)
        {
            if (row[x] > max) max = row[x];
            // No byte can be larger, so the search can end early.
            if (max == 255) return 255;
        }
    }
    return max;
}

// ---- Block decompression ----

static void BaseImage_DecodeColorBlock(const std::uint8_t *block, std::uint32_t out[16], int forceFourColor)
{
    // Decodes an 8-byte block of two 5-6-5 end colours and sixteen 2-bit selectors into 0xAARRGGBB
    // words. The end colours are compared in packed form because their order selects the mode.
    unsigned c0 = static_cast<unsigned>(block[0] | (block[1] << 8)), c1 = static_cast<unsigned>(block[2] | (block[3] << 8));
    int rgb[4][4];
    auto expand = [](unsigned c, int *o) {
        o[0] = static_cast<int>(((c >> 11) & 31) * 255 / 31);
        o[1] = static_cast<int>(((c >> 5) & 63) * 255 / 63);
        o[2] = static_cast<int>((c & 31) * 255 / 31);
        o[3] = 255;
    };
    expand(c0, rgb[0]);
    expand(c1, rgb[1]);
    for (int i = 0; i < 3; ++i)
    {
        // The first colour being greater means four opaque colours; otherwise the third is the
        // average and the fourth is transparent black. With 0xf800 and 0x001f the third colour is
        // (170, 0, 85). Blocks with separate alpha data force the four-colour mode, whatever the
        // order.
        if (c0 > c1 || forceFourColor)
        {
            rgb[2][i] = (2 * rgb[0][i] + rgb[1][i]) / 3;
            rgb[3][i] = (rgb[0][i] + 2 * rgb[1][i]) / 3;
        }
        else
        {
            rgb[2][i] = (rgb[0][i] + rgb[1][i]) / 2;
            rgb[3][i] = 0;
        }
    }
    rgb[2][3] = 255;
    rgb[3][3] = (c0 > c1 || forceFourColor) ? 255 : 0;
    std::uint32_t bits = static_cast<std::uint32_t>(block[4] | (block[5] << 8) | (block[6] << 16)) | (static_cast<std::uint32_t>(block[7]) << 24);
    for (int i = 0; i < 16; ++i)
    {
        // The lowest two bits belong to the top left texel, and the texels follow row by row.
        const int *c = rgb[(bits >> (2 * i)) & 3];
        out[i] = (static_cast<std::uint32_t>(c[3]) << 24) | (static_cast<std::uint32_t>(c[0]) << 16) | (static_cast<std::uint32_t>(c[1]) << 8) | static_cast<std::uint32_t>(c[2]);
    }
}

static void BaseImage_DecodeBlock(int format, const std::uint8_t *block, std::uint32_t out[16])
{
    if (format == 1) { BaseImage_DecodeColorBlock(block, out, 0); return; }
    if (format == 6 || format == 7)
    {
        // sRGB blocks keep their stored values: the colour space only matters to a sampler.
        std::uint8_t rgba[64];
        Bc7_DecodeBlock(block, rgba);
        for (int i = 0; i < 16; ++i)
            out[i] = (static_cast<std::uint32_t>(rgba[i * 4 + 3]) << 24) | (static_cast<std::uint32_t>(rgba[i * 4]) << 16) |
                     (static_cast<std::uint32_t>(rgba[i * 4 + 1]) << 8) | rgba[i * 4 + 2];
        return;
    }
    // The remaining formats hold 8 bytes of alpha followed by a colour block, whose own alpha is
    // replaced at the end.
    BaseImage_DecodeColorBlock(block + 8, out, 1);
    std::uint8_t alpha[16];
    if (format == 2 || format == 3)
    {
        // Explicit 4-bit alpha, the even texel in the low half of each byte. Multiplying by 17
        // makes 15 exactly 255.
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<std::uint8_t>(((block[i / 2] >> ((i & 1) * 4)) & 15) * 17);
    }
    else
    {
        int a[8] = {block[0], block[1]};
        for (int i = 2; i < 8; ++i)
            a[i] = a[0] > a[1] ? ((8 - i) * a[0] + (i - 1) * a[1]) / 7 : i < 6 ? ((6 - i) * a[0] + (i - 1) * a[1]) / 5 : (i == 6 ? 0 : 255);
        std::uint64_t bits = 0;
        // The sixteen 3-bit selectors run across byte borders, so all 48 bits are gathered before
        // any are taken out.
        for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<std::uint8_t>(a[(bits >> (3 * i)) & 7]);
    }
    for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0x00ffffffu) | (static_cast<std::uint32_t>(alpha[i]) << 24);
}

// Decodes every level of every face; the result keeps the level and face layout, with the
// blocks of sizes that are not a multiple of 4 clipped to the level.
int BaseImage_Decompress(BaseImage *image)
{
    // An image that is already uncompressed counts as success and is left alone. The image must
    // own its pixels, because they are freed and replaced.
    int format = image->Format.Format;
    if (format == 0) return 0;
    if (format < 1 || format > 7 || image->Width <= 0 || image->Height <= 0 || !image->Pixels) return -1;
    int faces = image->FaceCount == 6 ? 6 : 1, levels = image->MipCount > 1 ? image->MipCount : 1;
    BaseImage out = *image;
    out.Format = ColorFormat_B8G8R8A8;
    // The pitch has to be set before BaseImage_DataSize is called, since the first level's size is
    // taken from it.
    out.Pitch = image->Width * 4;
    out.Pixels = nullptr;
    std::int64_t total = BaseImage_DataSize(&out) * faces;
    out.Pixels = OV_ALLOC(static_cast<std::uint64_t>(total));
    if (!out.Pixels) return -1;
    const int blockBytes = BaseImage_BlockBytes(format);
    for (int face = 0; face < faces; ++face)
        for (int level = 0; level < levels; ++level)
        {
            BaseImage src, dst;
            BaseImage_GetLevel(image, face, level, &src);
            BaseImage_GetLevel(&out, face, level, &dst);
            int blocksX = (src.Width + 3) / 4, blocksY = (src.Height + 3) / 4;
            for (int by = 0; by < blocksY; ++by)
                for (int bx = 0; bx < blocksX; ++bx)
                {
                    std::uint32_t texels[16];
                    BaseImage_DecodeBlock(format, static_cast<const std::uint8_t *>(src.Pixels) + static_cast<std::int64_t>(by) * src.Pitch + bx * blockBytes, texels);
                    for (int i = 0; i < 16; ++i)
                    {
                        int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                        // Blocks stick out over levels whose size is not a multiple of 4: in a
                        // 6-wide level, columns 6 and 7 of the second block are dropped.
                        if (x < dst.Width && y < dst.Height)
                            std::memcpy(static_cast<std::uint8_t *>(dst.Pixels) + static_cast<std::int64_t>(y) * dst.Pitch + x * 4, &texels[i], 4);
                    }
                }
        }
    // The old block is freed only after everything has been decoded; every failure above leaves
    // the caller's image untouched.
    OV_FREE(image->Pixels);
    *image = out;
    return 0;
}

// Writes the next smaller mip level by averaging each channel on its own, rounding down. With
// 1-bit alpha a pixel therefore stays opaque only if all of its source pixels were.
int BaseImage_HalveMip(const BaseImage *source, void *dest, int destPitch)
{
    const ColorFormat *f = &source->Format;
    int w = source->Width, h = source->Height;
    if (f->Format != 0 || f->ChannelCount || (f->BytesPerPixel != 2 && f->BytesPerPixel != 4)) return -1;
    // A side must be even or exactly 1; other odd sizes are refused since a row or column would be
    // lost.
    if ((w != 1 && (w & 1)) || (h != 1 && (h & 1)) || w <= 0 || h <= 0) return -1;
    int dw = w > 1 ? w / 2 : 1, dh = h > 1 ? h / 2 : 1;
    // A side of 1 is not halved, so 4, 2 or 1 pixels are averaged, and the shift is the logarithm
    // of that number.
    int sx = w > 1 ? 2 : 1, sy = h > 1 ? 2 : 1, shift = (sx * sy) == 4 ? 2 : (sx * sy) == 2 ? 1 : 0;
    // The spare bits are averaged like a fifth channel, so spare bits set in all source pixels
    // stay set.
    const std::uint32_t masks[5] = {f->MaskR, f->MaskG, f->MaskB, f->MaskA, f->MaskSpare};
    const int shifts[5] = {f->ShiftR, f->ShiftG, f->ShiftB, f->ShiftA, f->SpareShift};
    int bytes = f->BytesPerPixel;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
        {
            // The sums are 64 bits wide so that four wide fields cannot overflow.
            std::uint64_t sum[5] = {};
            for (int j = 0; j < sy; ++j)
                for (int i = 0; i < sx; ++i)
                {
                    const std::uint8_t *p = static_cast<const std::uint8_t *>(source->Pixels) + static_cast<std::int64_t>(y * sy + j) * source->Pitch + (x * sx + i) * bytes;
                    std::uint32_t v = BaseImage_ReadRaw(p, bytes);
                    for (int c = 0; c < 5; ++c) sum[c] += (v & masks[c]) >> shifts[c];
                }
            std::uint32_t out = 0;
            for (int c = 0; c < 5; ++c)
                if (masks[c]) out |= static_cast<std::uint32_t>(((sum[c] >> shift) << shifts[c]) & masks[c]);
            BaseImage_WriteRaw(static_cast<std::uint8_t *>(dest) + static_cast<std::int64_t>(y) * destPitch + x * bytes, bytes, out);
        }
    return 0;
}

// ---- General converter ----

// Pixel classes of the converter.
enum { CV_MASK, CV_PALETTE, CV_FLOAT32, CV_FLOAT16, CV_INT16 };

static int ConvertImage_Class(const ColorFormat *f)
{
    if (f->ChannelCount)
    {
        if (f->IsFloat) return f->ChannelBits == 16 ? CV_FLOAT16 : CV_FLOAT32;
        if (f->ChannelBits == 16) return CV_INT16;
        return CV_MASK; // 8-bit channels are read through the R8G8B8A8 layout below
    }
    return ColorFormat_IsPalette(f) ? CV_PALETTE : CV_MASK;
}

// Per-channel 8-bit formats have no masks: describe them as the mask layout they are.
static const ColorFormat *ConvertImage_MaskLayout(const ColorFormat *f, ColorFormat *scratch)
{
    // Formats that need no translation are returned as they are; otherwise the result points to
    // scratch, which must live as long as the result is used.
    if (!f->ChannelCount || f->IsFloat || f->ChannelBits != 8) return f;
    static const std::uint32_t masks[4] = {0xff, 0xff00, 0xff0000, 0xff000000};
    std::uint32_t m[4] = {};
    for (int i = 0; i < f->ChannelCount && i < 4; ++i) m[i] = masks[i];
    *scratch = ColorFormat_Make(f->ChannelCount * 8, m[0], m[1], m[2], m[3]);
    return scratch;
}

// One pixel in flight: integer channels with their widths, or floats 0..1.
struct ConvertPixel
{
    // C and Bits are valid for integer pixels, F when IsFloat is set. A Bits of 0 marks a channel
    // the source does not have.
    std::uint32_t C[4];
    int Bits[4];
    float F[4];
    int IsFloat;
};

static void ConvertImage_Read(int cls, const ColorFormat *f, const std::uint8_t *p, const std::uint32_t *palette, ConvertPixel *px)
{
    px->IsFloat = 0;
    switch (cls)
    {
    case CV_FLOAT32:
    case CV_FLOAT16:
        px->IsFloat = 1;
        for (int c = 0; c < 4; ++c)
        {
            // Missing channels read as 1.0, colours included, so converting a one-channel float
            // image fills the others with full intensity.
            if (c >= f->ChannelCount) { px->F[c] = 1.0f; continue; }
            if (cls == CV_FLOAT16) { std::uint16_t h; std::memcpy(&h, p + c * 2, 2); px->F[c] = HalfToFloat(h); }
            else std::memcpy(&px->F[c], p + c * 4, 4);
        }
        return;
    case CV_INT16:
        for (int c = 0; c < 4; ++c)
        {
            // Missing 16-bit channels are full intensity, the same choice as for floats.
            std::uint16_t v = 65535;
            if (c < f->ChannelCount) std::memcpy(&v, p + c * 2, 2);
            px->C[c] = v;
            px->Bits[c] = 16;
        }
        return;
    case CV_PALETTE:
    {
        // The palette has been turned into 0xAARRGGBB words once by the caller, so this is a
        // single lookup per pixel.
        std::uint32_t v = palette[p[0]];
        px->C[0] = (v >> 16) & 0xff; px->C[1] = (v >> 8) & 0xff; px->C[2] = v & 0xff; px->C[3] = v >> 24;
        px->Bits[0] = px->Bits[1] = px->Bits[2] = 8;
        // The fourth palette byte is alpha only when the format says it has alpha.
        px->Bits[3] = f->BitsA ? 8 : 0;
        return;
    }
    default:
    {
        std::uint32_t v = BaseImage_ReadRaw(p, f->BytesPerPixel);
        px->C[0] = (v & f->MaskR) >> f->ShiftR; px->Bits[0] = f->BitsR;
        px->C[1] = (v & f->MaskG) >> f->ShiftG; px->Bits[1] = f->BitsG;
        px->C[2] = (v & f->MaskB) >> f->ShiftB; px->Bits[2] = f->BitsB;
        px->C[3] = (v & f->MaskA) >> f->ShiftA; px->Bits[3] = f->BitsA;
        return;
    }
    }
}

// Widens or narrows an integer channel; returns the dropped low bits through *dropped.
static std::uint32_t ConvertImage_Width(std::uint32_t v, int from, int to, std::uint32_t *dropped, int *droppedBits)
{
    *dropped = 0;
    *droppedBits = 0;
    // A channel the source lacks becomes the destination's maximum, for example 31 in 5 bits.
    if (from <= 0) return to > 0 ? ((1u << to) - 1u) : 0;
    if (to <= 0 || from == to) return v;
    if (to < from)
    {
        *droppedBits = from - to;
        *dropped = v & ((1u << (from - to)) - 1u);
        return v >> (from - to);
    }
    int d = to - from;
    // Widening fills the new low bits in proportion, so the maximum stays the maximum: 5-bit 31 to
    // 8 bits is 248 + 31 * 7 / 31 = 255, and 16 gives 128 + 3 = 131.
    std::uint64_t extra = static_cast<std::uint64_t>(v) * ((1ull << d) - 1) / ((1ull << from) - 1);
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) << d) + extra);
}

// The layouts with dedicated loops: 5-6-5, 5-5-5, 1-5-5-5, 4-4-4-4 and 32-bit with and
// without alpha (red highest, blue lowest).
static bool ConvertImage_IsCommonLayout(const ColorFormat *f)
{
    // The masks must match exactly. R8G8B8A8, with red lowest, is therefore not in the list and
    // goes through the general loop.
    static const std::uint32_t Common[6][5] = {
        {16, 0xf800, 0x7e0, 0x1f, 0},        {16, 0x7c00, 0x3e0, 0x1f, 0},          {16, 0x7c00, 0x3e0, 0x1f, 0x8000},
        {16, 0xf00, 0xf0, 0xf, 0xf000},      {32, 0xff0000, 0xff00, 0xff, 0},       {32, 0xff0000, 0xff00, 0xff, 0xff000000},
    };
    if (f->Format || f->ChannelCount) return false;
    for (const std::uint32_t *c : Common)
        if (f->BitsPerPixel == c[0] && f->MaskR == c[1] && f->MaskG == c[2] && f->MaskB == c[3] && f->MaskA == c[4]) return true;
    return false;
}

// Common layouts into each other: a widened channel keeps its bits at the top of the new field
// with zeros below (5-bit 31 becomes 0xF8), a narrowed one drops its low bits, and a destination
// alpha without a source alpha is the maximum.
static void ConvertImage_CommonLoop(const ColorConvertRequest *q, int width, int height)
{
    const ColorFormat *sf = q->SourceFormat, *df = q->DestFormat;
    const int sBytes = sf->BytesPerPixel, dBytes = df->BytesPerPixel;
    const std::uint32_t sMask[4] = {sf->MaskR, sf->MaskG, sf->MaskB, sf->MaskA}, dMask[4] = {df->MaskR, df->MaskG, df->MaskB, df->MaskA};
    int move[4]; // bits to shift the source field by (positive: left)
    const int sTop[4] = {sf->ShiftR + sf->BitsR, sf->ShiftG + sf->BitsG, sf->ShiftB + sf->BitsB, sf->ShiftA + sf->BitsA};
    const int dTop[4] = {df->ShiftR + df->BitsR, df->ShiftG + df->BitsG, df->ShiftB + df->BitsB, df->ShiftA + df->BitsA};
    // Aligning the top bits of both fields makes one shift do the widening or narrowing. Red from
    // 5-6-5 to 8-8-8 has its top at 16 and 24, so it moves left by 8 and 0xf800 becomes 0xf80000.
    for (int c = 0; c < 4; ++c) move[c] = dTop[c] - sTop[c];
    // Bits that are the same in every output pixel: the spare bits of a 32-bit destination, and
    // full alpha when the source has none.
    const std::uint32_t fixed = (df->BytesPerPixel == 4 ? df->MaskSpare : 0) | (sf->BitsA ? 0 : df->MaskA);
    const int channels = sf->BitsA && df->BitsA ? 4 : 3;
    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t *sp = static_cast<const std::uint8_t *>(q->Source) + static_cast<std::int64_t>(q->SourceTop + y) * q->SourcePitch + q->SourceLeft * sBytes;
        std::uint8_t *dp = static_cast<std::uint8_t *>(q->Dest) + static_cast<std::int64_t>(q->DestY + y) * q->DestPitch + q->DestX * dBytes;
        for (int x = 0; x < width; ++x, sp += sBytes, dp += dBytes)
        {
            std::uint32_t v = sBytes == 2 ? static_cast<std::uint32_t>(sp[0] | (sp[1] << 8)) : BaseImage_ReadRaw(sp, 4), out = fixed;
            for (int c = 0; c < channels; ++c)
            {
                std::uint32_t field = v & sMask[c];
                // The destination mask removes the low bits left over when a field is narrowed.
                out |= (move[c] >= 0 ? field << move[c] : field >> -move[c]) & dMask[c];
            }
            if (dBytes == 2) { dp[0] = static_cast<std::uint8_t>(out); dp[1] = static_cast<std::uint8_t>(out >> 8); }
            else BaseImage_WriteRaw(dp, 4, out);
        }
    }
}

// Identical 8-, 16- or 32-bit layouts with the transparent colour: stored values are compared
// and copied; a transparent pixel is skipped, or gets its alpha bits cleared (set otherwise).
static void ConvertImage_TransparentLoop(const ColorConvertRequest *q, int width, int height, std::uint32_t transPacked)
{
    const ColorFormat *f = q->SourceFormat;
    const int bytes = f->BytesPerPixel;
    const std::uint32_t rgb = f->MaskR | f->MaskG | f->MaskB, key = q->SkipTransparent ? rgb | f->MaskA : rgb;
    // The two modes take the colour differently: for skipping, TransColor is a stored pixel value
    // compared including alpha; for the alpha mode it was packed from 0xRRGGBB by the caller and
    // alpha is ignored.
    const std::uint32_t match = q->SkipTransparent ? q->TransColor : transPacked & rgb;
    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t *sp = static_cast<const std::uint8_t *>(q->Source) + static_cast<std::int64_t>(q->SourceTop + y) * q->SourcePitch + q->SourceLeft * bytes;
        std::uint8_t *dp = static_cast<std::uint8_t *>(q->Dest) + static_cast<std::int64_t>(q->DestY + y) * q->DestPitch + q->DestX * bytes;
        for (int x = 0; x < width; ++x, sp += bytes, dp += bytes)
        {
            std::uint32_t v = BaseImage_ReadRaw(sp, bytes);
            bool transparent = (v & key) == match;
            if (transparent && q->SkipTransparent) continue;
            if (q->UseTransColor && f->MaskA) v = transparent ? v & ~f->MaskA : v | f->MaskA;
            BaseImage_WriteRaw(dp, bytes, v);
        }
    }
}

// Converts a source rectangle to a place in the destination, choosing the quickest path that gives
// the requested result. The rectangle is not clipped, so it must lie inside both images. The paths
// are not interchangeable: widening a 5-bit 31 gives 248 in the common-layout loop but 255 in the
// general one.
int ConvertImageColor(const ColorConvertRequest *q)
{
    int width = q->SourceRight - q->SourceLeft, height = q->SourceBottom - q->SourceTop;
    if (width <= 0 || height <= 0) return -1;
    ColorFormat srcScratch, dstScratch;
    const ColorFormat *sf = ConvertImage_MaskLayout(q->SourceFormat, &srcScratch);
    const ColorFormat *df = ConvertImage_MaskLayout(q->DestFormat, &dstScratch);
    int sc = ConvertImage_Class(sf), dc = ConvertImage_Class(df);
    int sBytes = q->SourceFormat->BytesPerPixel, dBytes = q->DestFormat->BytesPerPixel;
    // Relies on the order of the pixel classes, where the float and 16-bit channel classes come
    // last. With such a format on either side, transparent skipping, the alpha image and the
    // transparent colour are ignored.
    int wideSide = sc >= CV_FLOAT32 || dc >= CV_FLOAT32;
    int skip = q->SkipTransparent && !wideSide && q->Mirror == 0;
    int useAlphaImage = q->AlphaImage && !wideSide;
    int useTrans = q->UseTransColor && !wideSide;

    // Identical layouts without options: plain row copies.
    if (ColorFormat_Equal(q->SourceFormat, q->DestFormat) && !q->Mirror && !skip && !useAlphaImage && !useTrans &&
        !q->AlphaOnly && !q->AlphaFromRed && sc != CV_PALETTE)
    {
        // Dither needs no check on this path, as equal layouts drop no bits. Palette images are
        // kept out because equal layouts do not prove equal palettes.
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<std::uint8_t *>(q->Dest) + static_cast<std::int64_t>(q->DestY + y) * q->DestPitch + q->DestX * dBytes,
                        static_cast<const std::uint8_t *>(q->Source) + static_cast<std::int64_t>(q->SourceTop + y) * q->SourcePitch + q->SourceLeft * sBytes,
                        static_cast<size_t>(width) * sBytes);
        return 0;
    }

    // Dedicated loops, when no option beyond their own is on.
    const bool plain = !q->Mirror && !q->Dither && !q->AlphaOnly && !q->AlphaFromRed && !q->AlphaImage;
    // Any option, even mirroring alone, sends the image to the general loop instead.
    if (plain && !q->UseTransColor && !q->SkipTransparent && ConvertImage_IsCommonLayout(q->SourceFormat) &&
        ConvertImage_IsCommonLayout(q->DestFormat))
    {
        ConvertImage_CommonLoop(q, width, height);
        return 0;
    }
    if (plain && (q->UseTransColor || q->SkipTransparent) && ColorFormat_Equal(q->SourceFormat, q->DestFormat) && sc == CV_MASK &&
        !q->SourceFormat->ChannelCount && q->SourceFormat->BytesPerPixel != 3)
    {
        // In skip-only mode the key is not used, as the loop compares with the raw TransColor.
        std::uint32_t key = q->UseTransColor ? ColorFormat_Pack(sf, (q->TransColor >> 16) & 0xff, (q->TransColor >> 8) & 0xff, q->TransColor & 0xff, 0) : 0;
        ConvertImage_TransparentLoop(q, width, height, key);
        return 0;
    }

    std::uint32_t palette[256] = {};
    if (sc == CV_PALETTE)
        for (int i = 0; i < 256; ++i)
        {
            const std::uint8_t *e = &sf->Palette[i * 4];
            palette[i] = (static_cast<std::uint32_t>(e[3]) << 24) | (static_cast<std::uint32_t>(e[2]) << 16) | (static_cast<std::uint32_t>(e[1]) << 8) | e[0];
        }
    std::uint32_t transPacked = 0;
    if (useTrans)
        transPacked = ColorFormat_Pack(sf, (q->TransColor >> 16) & 0xff, (q->TransColor >> 8) & 0xff, q->TransColor & 0xff, 0);
    // Thresholds from 0 to 15 for ordered dithering, spread so that neighbouring pixels round
    // differently.
    static const int OrderedMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int dBits[4] = {df->BitsR, df->BitsG, df->BitsB, df->BitsA};
    const int dShift[4] = {df->ShiftR, df->ShiftG, df->ShiftB, df->ShiftA};
    const std::uint32_t dMask[4] = {df->MaskR, df->MaskG, df->MaskB, df->MaskA};

    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t *srow = static_cast<const std::uint8_t *>(q->Source) + static_cast<std::int64_t>(q->SourceTop + y) * q->SourcePitch;
        std::uint8_t *drow = static_cast<std::uint8_t *>(q->Dest) + static_cast<std::int64_t>(q->DestY + y) * q->DestPitch + q->DestX * dBytes;
        // The carried remainders start afresh on each row, so errors spread only along it.
        std::uint32_t carry[4] = {};
        for (int x = 0; x < width; ++x)
        {
            // Mirroring reverses the reading order while the destination is still written from
            // left to right.
            int sx = q->Mirror == 1 ? q->SourceRight - 1 - x : q->SourceLeft + x;
            const std::uint8_t *sp = srow + sx * sBytes;
            std::uint8_t *dp = drow + x * dBytes;
            // Float and 16-bit channel pixels can be wider than four bytes and are read only
            // through ConvertImage_Read.
            std::uint32_t raw = sc == CV_MASK || sc == CV_PALETTE ? BaseImage_ReadRaw(sp, sBytes) : 0;
            if (skip)
            {
                // A palette pixel is compared by its index, another pixel by its stored value
                // without the spare bits. A match leaves the destination pixel as it was.
                std::uint32_t key = sc == CV_PALETTE ? raw : raw & (sf->MaskR | sf->MaskG | sf->MaskB | sf->MaskA);
                if (key == q->TransColor) continue;
            }
            ConvertPixel px;
            ConvertImage_Read(sc, sf, sp, palette, &px);

            if (dc == CV_FLOAT32 || dc == CV_FLOAT16)
            {
                float out[4];
                // An integer channel is divided by its own maximum, so full intensity is exactly
                // 1.0 at every width. A missing colour gives 0 and a missing alpha gives 1.
                for (int c = 0; c < 4; ++c)
                    out[c] = px.IsFloat ? px.F[c] : px.Bits[c] ? static_cast<float>(px.C[c]) / static_cast<float>((1ull << px.Bits[c]) - 1) : (c == 3 ? 1.0f : 0.0f);
                for (int c = 0; c < df->ChannelCount && c < 4; ++c)
                {
                    if (dc == CV_FLOAT16) { std::uint16_t h = FloatToHalf(out[c]); std::memcpy(dp + c * 2, &h, 2); }
                    else std::memcpy(dp + c * 4, &out[c], 4);
                }
                continue;
            }
            if (dc == CV_INT16)
            {
                for (int c = 0; c < df->ChannelCount && c < 4; ++c)
                {
                    std::uint32_t v;
                    // Checks the range before the conversion; negative values and NaN become 0.
                    if (px.IsFloat) v = px.F[c] > 1.0f ? 65535u : px.F[c] > 0.0f ? static_cast<std::uint32_t>(px.F[c] * 65535.0f) : 0u;
                    else { std::uint32_t dropped; int db; v = ConvertImage_Width(px.C[c], px.Bits[c], 16, &dropped, &db); }
                    std::uint16_t w = static_cast<std::uint16_t>(v);
                    std::memcpy(dp + c * 2, &w, 2);
                }
                continue;
            }

            // Integer destination with masks.
            std::uint32_t value = df->BytesPerPixel == 4 ? df->MaskSpare : 0;
            for (int c = 0; c < 3; ++c)
            {
                // With AlphaOnly the colour fields stay 0. The pixel is still written whole, so
                // the destination's old colour is not kept.
                if (!dBits[c] || q->AlphaOnly) continue;
                std::uint32_t v, dropped;
                int droppedBits;
                if (px.IsFloat)
                {
                    // Floats pass through 8 bits before being fitted to the field, and are not
                    // dithered.
                    v = px.F[c] > 1.0f ? 255u : px.F[c] > 0.0f ? static_cast<std::uint32_t>(px.F[c] * 255.0f) : 0u;
                    v = ConvertImage_Width(v, 8, dBits[c], &dropped, &droppedBits);
                }
                else
                {
                    // 16-bit integer channels step down to 8 bits first (value / 256).
                    int from = sc == CV_INT16 ? 8 : px.Bits[c];
                    v = sc == CV_INT16 ? px.C[c] >> 8 : px.C[c];
                    v = ConvertImage_Width(v, from, dBits[c], &dropped, &droppedBits);
                    if (droppedBits && q->Dither == 1)
                    {
                        // Scales the matrix to the dropped range: with 3 bits dropped, entry 15
                        // gives 7, which no remainder exceeds, and entry 0 gives 0, which any
                        // non-zero remainder does. Destination coordinates are used so that the
                        // pattern runs on across rectangles converted separately.
                        std::uint32_t threshold = static_cast<std::uint32_t>((1u << droppedBits) * OrderedMatrix[(q->DestY + y) & 3][(q->DestX + x) & 3] / 16);
                        if (dropped > threshold) ++v;
                    }
                    else if (droppedBits && q->Dither == 2)
                    {
                        // Adds up the dropped parts and raises a pixel by one whenever they fill a
                        // step: with 3 bits dropped and a remainder of 4, every second pixel is
                        // raised.
                        carry[c] += dropped;
                        if (carry[c] >= (1u << droppedBits)) { carry[c] -= 1u << droppedBits; ++v; }
                    }
                    // Dithering can push the maximum one too far; 32 in a 5-bit field would be
                    // masked to 0 and turn the brightest pixel black.
                    std::uint32_t max = (1u << dBits[c]) - 1u;
                    if (v > max) v = max;
                }
                value |= (v << dShift[c]) & dMask[c];
            }
            if (dBits[3])
            {
                std::uint32_t a, max = (1u << dBits[3]) - 1u, dropped;
                int droppedBits;
                // The first source that applies decides alpha: the red channel on request, float
                // alpha, the source's own alpha, the alpha image, the transparent colour, and
                // otherwise opaque. An alpha image therefore has no effect on a source that has
                // alpha bits.
                if (q->AlphaFromRed)
                    a = px.IsFloat ? static_cast<std::uint32_t>((px.F[0] > 1.0f ? 1.0f : px.F[0] > 0.0f ? px.F[0] : 0.0f) * static_cast<float>(max))
                                   : ConvertImage_Width(sc == CV_INT16 ? px.C[0] >> 8 : px.C[0], sc == CV_INT16 ? 8 : px.Bits[0], dBits[3], &dropped, &droppedBits);
                else if (px.IsFloat)
                    a = static_cast<std::uint32_t>((px.F[3] > 1.0f ? 1.0f : px.F[3] > 0.0f ? px.F[3] : 0.0f) * static_cast<float>(max));
                else if (px.Bits[3])
                    a = ConvertImage_Width(sc == CV_INT16 ? px.C[3] >> 8 : px.C[3], sc == CV_INT16 ? 8 : px.Bits[3], dBits[3], &dropped, &droppedBits);
                else if (useAlphaImage)
                {
                    const ColorFormat *af = q->AlphaFormat;
                    // The alpha image is addressed with source coordinates, mirrored column
                    // included, so it has to line up with the whole source image and not with the
                    // rectangle.
                    const std::uint8_t *ap = static_cast<const std::uint8_t *>(q->AlphaImage) + static_cast<std::int64_t>(q->SourceTop + y) * q->AlphaPitch + sx * af->BytesPerPixel;
                    std::uint32_t av = BaseImage_ReadRaw(ap, af->BytesPerPixel);
                    std::uint32_t red;
                    int redBits;
                    // Only the red channel supplies alpha. For a palette image the value read is
                    // an index, and red is the third byte of its entry.
                    if (ColorFormat_IsPalette(af)) { red = af->Palette[av * 4 + 2]; redBits = 8; }
                    else { red = (av & af->MaskR) >> af->ShiftR; redBits = af->BitsR; }
                    a = ConvertImage_Width(red, redBits, dBits[3], &dropped, &droppedBits);
                }
                else if (useTrans)
                {
                    std::uint32_t rgbMask = sf->MaskR | sf->MaskG | sf->MaskB;
                    // For a palette source both sides are indices of the nearest entry, so
                    // duplicate colours match each other, and a transparent colour missing from
                    // the palette selects its nearest entry. This searches the palette for each
                    // pixel.
                    std::uint32_t key = sc == CV_PALETTE ? ColorFormat_Pack(sf, static_cast<int>(px.C[0]), static_cast<int>(px.C[1]), static_cast<int>(px.C[2]), 0) : raw;
                    // Both sides are masked because packing sets the spare bits, which the stored
                    // pixel may have clear.
                    a = (key & rgbMask) == (transPacked & rgbMask) ? 0 : max;
                }
                else a = max;
                if (a > max) a = max;
                value |= (a << dShift[3]) & dMask[3];
            }
            BaseImage_WriteRaw(dp, dBytes, value);
        }
    }
    return 0;
}

// Library start-up and shutdown steps.
int BaseImage_InitializeTables() { return BaseImage_Initialize(); }
int BaseImage_TerminateTables() { return BaseImage_Terminate(); }
