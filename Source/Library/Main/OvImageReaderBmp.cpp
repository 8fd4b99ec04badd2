// The Windows bitmap reader: 1, 4, 8, 16, 24 and 32 bits, RLE4 and RLE8, bit fields, top-down
// and bottom-up rows. Every size the file states is checked against the bytes it has, so a
// damaged file never makes the reader step outside either buffer. Called by BaseImage_Load.
#include "OvImageReaders.h"
#include <cstring>

static const OvWChar *const BMP_TEXT_HEADER = OV_T("ＢＭＰファイルのヘッダーが壊れています\n");
static const OvWChar *const BMP_TEXT_SHORT = OV_T("ＢＭＰファイルの画像データが足りません\n");
static const OvWChar *const BMP_TEXT_PALETTE_INDEX = OV_T("ＢＭＰファイルにパレットの範囲外の色番号があります\n");
static const OvWChar *const BMP_TEXT_RLE = OV_T("ＢＭＰファイルのランレングスデータが行または画像の範囲を超えています\n");
static const OvWChar *const BMP_TEXT_RLE_END = OV_T("ＢＭＰファイルのランレングスデータが途中で終わっています\n");
static const OvWChar *const BMP_TEXT_MASKS = OV_T("ＢＭＰファイルのカラーマスクが正しくありません\n");

enum { BMP_RGB = 0, BMP_RLE8 = 1, BMP_RLE4 = 2, BMP_BITFIELDS = 3 };

struct BmpInfo
{
    const std::uint8_t *Data; // the whole file
    std::uint64_t Size;
    std::uint64_t DataOffset;
    int Width, Height;        // Height > 0 after reading; TopDown tells the row order
    int TopDown;
    int Bits, Compression;
    std::uint32_t Masks[3];
    int PaletteCount;
};

// Walks the output rows in file order: row i of the file is image row Row(i).
static inline int Bmp_Row(const BmpInfo *b, int fileRow) { return b->TopDown ? fileRow : b->Height - 1 - fileRow; }

// One 8-bit index image with the file's palette, rows padded to 4 bytes.
static int Bmp_MakePaletteImage(const BmpInfo *b, int headerOnly, BaseImage *out)
{
    out->Format = *BaseImage_GetSoftwareFormat(1, 0, 1);
    std::memset(out->Format.Palette, 0, sizeof out->Format.Palette);
    const std::uint8_t *palette = b->Data + 14 + ImageReader_U32(b->Data + 14);
    for (int i = 0; i < b->PaletteCount; ++i)
    {
        std::memcpy(&out->Format.Palette[i * 4], palette + i * 4, 3);
        out->Format.Palette[i * 4 + 3] = 255;
    }
    out->Format.PaletteMaxIndex = b->Bits == 8 || b->Compression == BMP_RLE8 ? 255 : 15;
    std::uint64_t pitch = (static_cast<std::uint64_t>(b->Width) + 3) & ~3ull;
    if (pitch > IMAGE_READ_MAX_BYTES) return ImageReader_Damaged(BMP_TEXT_HEADER);
    out->Pitch = static_cast<int>(pitch);
    if (headerOnly) return IMAGE_READ_OK;
    return ImageReader_AllocPixels(out, pitch * b->Height);
}

// RLE8 and RLE4: runs and literals in rows from the bottom, with end-of-row, end-of-image and
// delta escapes. Encoders that code whole 32-bit rows write runs into the row's padding, so a
// run or literal is clipped at the row's end, as Windows does; pixels past the last row, or a
// delta out of the image, are damage.
static int Bmp_DecodeRle(const BmpInfo *b, BaseImage *out)
{
    const int nibbles = b->Compression == BMP_RLE4;
    const std::uint8_t *p = b->Data + b->DataOffset, *end = b->Data + b->Size;
    std::uint8_t *pixels = static_cast<std::uint8_t *>(out->Pixels);
    std::memset(pixels, 0, static_cast<std::size_t>(out->Pitch) * b->Height);
    int x = 0, y = 0; // y counts file rows (bottom first); x never passes the width
    for (;;)
    {
        if (end - p < 2)
        {
            // An encoder may leave out the last end-of-image escape once every row is written.
            if (p == end && y >= b->Height) return IMAGE_READ_OK;
            return ImageReader_Damaged(BMP_TEXT_RLE_END);
        }
        int count = p[0], value = p[1];
        p += 2;
        if (count == 0 && value == 0) { x = 0; ++y; continue; }
        if (count == 0 && value == 1) return IMAGE_READ_OK;
        if (count == 0 && value == 2)
        {
            if (end - p < 2) return ImageReader_Damaged(BMP_TEXT_RLE_END);
            x += p[0];
            y += p[1];
            p += 2;
            if (x > b->Width || y > b->Height) return ImageReader_Damaged(BMP_TEXT_RLE);
            continue;
        }
        if (y >= b->Height) return ImageReader_Damaged(BMP_TEXT_RLE);
        std::uint8_t *row = pixels + static_cast<std::int64_t>(Bmp_Row(b, y)) * out->Pitch + x;
        const int room = b->Width - x;
        if (count) // a run: one byte (RLE8) or two alternating nibbles (RLE4)
        {
            const int take = count < room ? count : room;
            int first = nibbles ? value >> 4 : value, second = nibbles ? value & 15 : value;
            if ((take > 0 && first >= b->PaletteCount) || (take > 1 && second >= b->PaletteCount))
                return ImageReader_Damaged(BMP_TEXT_PALETTE_INDEX);
            for (int i = 0; i < take; ++i) row[i] = static_cast<std::uint8_t>(i & 1 ? second : first);
            x += take;
            continue;
        }
        // A literal of `value` pixels, padded to whole 16-bit words; all of its bytes are
        // stepped over, the pixels past the row's end are dropped.
        const int literal = value, take = literal < room ? literal : room;
        std::int64_t bytes = nibbles ? (literal + 1) / 2 : literal;
        std::int64_t padded = (bytes + 1) & ~1;
        if (end - p < padded) return ImageReader_Damaged(BMP_TEXT_RLE_END);
        for (int i = 0; i < take; ++i)
        {
            int index = nibbles ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i];
            if (index >= b->PaletteCount) return ImageReader_Damaged(BMP_TEXT_PALETTE_INDEX);
            row[i] = static_cast<std::uint8_t>(index);
        }
        p += padded;
        x += take;
    }
}

// 1, 4 and 8 bits: each index becomes one byte.
static int Bmp_DecodeIndexed(const BmpInfo *b, std::uint64_t rowBytes, BaseImage *out)
{
    const int bits = b->Bits, perByte = 8 / bits, mask = (1 << bits) - 1;
    for (int fy = 0; fy < b->Height; ++fy)
    {
        const std::uint8_t *src = b->Data + b->DataOffset + rowBytes * fy;
        std::uint8_t *dst = static_cast<std::uint8_t *>(out->Pixels) + static_cast<std::int64_t>(Bmp_Row(b, fy)) * out->Pitch;
        int worst = 0;
        for (int x = 0; x < b->Width; ++x)
        {
            int shift = 8 - bits * (x % perByte + 1);
            int index = (src[x / perByte] >> shift) & mask;
            worst |= index >= b->PaletteCount;
            dst[x] = static_cast<std::uint8_t>(index);
        }
        if (worst) return ImageReader_Damaged(BMP_TEXT_PALETTE_INDEX);
    }
    return IMAGE_READ_OK;
}

// One channel of a bit-field pixel widened or narrowed to 8 bits as GDI does: the top bits,
// repeated into the low bits when the field is narrower than a byte.
static inline std::uint32_t Bmp_Channel8(std::uint32_t v, int shift, int bits)
{
    if (!bits) return 0;
    v >>= shift;
    if (bits >= 8) return (v >> (bits - 8)) & 0xff;
    std::uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits) out |= (v << (8 - bits)) >> filled;
    return out & 0xff;
}

// Masks no stored layout of the library names: converted into B8G8R8.
static int Bmp_DecodeOtherMasks(const BmpInfo *b, std::uint64_t rowBytes, BaseImage *out)
{
    const int bytes = b->Bits / 8;
    int shift[3], width[3];
    for (int c = 0; c < 3; ++c)
    {
        shift[c] = ColorFormat_LowBit(b->Masks[c]);
        width[c] = ColorFormat_RunBits(b->Masks[c]);
    }
    for (int fy = 0; fy < b->Height; ++fy)
    {
        const std::uint8_t *src = b->Data + b->DataOffset + rowBytes * fy;
        std::uint8_t *dst = static_cast<std::uint8_t *>(out->Pixels) + static_cast<std::int64_t>(Bmp_Row(b, fy)) * out->Pitch;
        for (int x = 0; x < b->Width; ++x, src += bytes, dst += 3)
        {
            std::uint32_t v = bytes == 2 ? ImageReader_U16(src) : ImageReader_U32(src);
            dst[0] = static_cast<std::uint8_t>(Bmp_Channel8(v & b->Masks[2], shift[2], width[2]));
            dst[1] = static_cast<std::uint8_t>(Bmp_Channel8(v & b->Masks[1], shift[1], width[1]));
            dst[2] = static_cast<std::uint8_t>(Bmp_Channel8(v & b->Masks[0], shift[0], width[0]));
        }
    }
    return IMAGE_READ_OK;
}

// A mask set is usable when every mask is one run of bits inside the pixel and none overlap.
static bool Bmp_MasksUsable(const std::uint32_t masks[3], int bits)
{
    std::uint32_t all = bits == 32 ? 0xffffffffu : (1u << bits) - 1u, seen = 0;
    for (int c = 0; c < 3; ++c)
    {
        std::uint32_t m = masks[c];
        if (m & ~all || m & seen) return false;
        if (m && (((m >> ColorFormat_LowBit(m)) + 1) & (m >> ColorFormat_LowBit(m)))) return false;
        seen |= m;
    }
    return seen != 0;
}

int ImageReader_Bmp(const ImageReadSource *source, BaseImage *out)
{
    const std::uint8_t *d = source->Data;
    if (source->Size < 2 || d[0] != 'B' || d[1] != 'M') return IMAGE_READ_NOT_MINE;
    if (source->Size < 14 + 40) return ImageReader_Damaged(BMP_TEXT_HEADER);
    const std::uint32_t infoSize = ImageReader_U32(d + 14);
    // The OS/2 core header and unknown header kinds are left to the platform decoder.
    if (infoSize < 40 || infoSize > 1024) return IMAGE_READ_NOT_MINE;
    BmpInfo b = {};
    b.Data = d;
    b.Size = source->Size;
    b.DataOffset = ImageReader_U32(d + 10);
    std::int32_t width = static_cast<std::int32_t>(ImageReader_U32(d + 18));
    std::int32_t height = static_cast<std::int32_t>(ImageReader_U32(d + 22));
    b.Bits = ImageReader_U16(d + 28);
    b.Compression = static_cast<int>(ImageReader_U32(d + 30));
    std::uint32_t colorsUsed = ImageReader_U32(d + 46);

    static const int KnownBits[] = {1, 4, 8, 16, 24, 32};
    bool known = false;
    for (int k : KnownBits) known = known || k == b.Bits;
    bool rle = b.Compression == BMP_RLE8 || b.Compression == BMP_RLE4;
    // JPEG or PNG inside a bitmap, other bit depths: not this reader's.
    if (!known || (b.Compression != BMP_RGB && !rle && b.Compression != BMP_BITFIELDS)) return IMAGE_READ_NOT_MINE;
    if ((b.Compression == BMP_RLE8 && b.Bits != 8) || (b.Compression == BMP_RLE4 && b.Bits != 4) ||
        (b.Compression == BMP_BITFIELDS && b.Bits != 16 && b.Bits != 32))
        return ImageReader_Damaged(BMP_TEXT_HEADER);
    if (width <= 0 || height == 0 || height == INT32_MIN) return ImageReader_Damaged(BMP_TEXT_HEADER);
    b.Width = width;
    b.TopDown = height < 0;
    b.Height = height < 0 ? -height : height;
    if (int r = ImageReader_CheckPictureSize(static_cast<std::uint64_t>(b.Width), static_cast<std::uint64_t>(b.Height))) return r;
    if (rle && b.TopDown) return ImageReader_Damaged(BMP_TEXT_HEADER);
    if (14ull + infoSize > b.Size) return ImageReader_Damaged(BMP_TEXT_HEADER);

    // The palette sits between the info header and the pixel data.
    if (b.Bits <= 8)
    {
        std::uint32_t full = 1u << b.Bits;
        if (colorsUsed > full) return ImageReader_Damaged(BMP_TEXT_HEADER);
        b.PaletteCount = static_cast<int>(colorsUsed ? colorsUsed : full);
        std::uint64_t paletteEnd = 14ull + infoSize + 4ull * b.PaletteCount;
        if (paletteEnd > b.Size || paletteEnd > b.DataOffset) return ImageReader_Damaged(BMP_TEXT_HEADER);
    }
    if (b.Compression == BMP_BITFIELDS)
    {
        // Right after a 40-byte header, or inside a longer one: the same file offset.
        if (b.Size < 14 + 40 + 12) return ImageReader_Damaged(BMP_TEXT_HEADER);
        for (int c = 0; c < 3; ++c) b.Masks[c] = ImageReader_U32(d + 54 + 4 * c);
        if (!Bmp_MasksUsable(b.Masks, b.Bits)) return ImageReader_Damaged(BMP_TEXT_MASKS);
    }
    if (b.DataOffset > b.Size || b.DataOffset < 14ull + infoSize) return ImageReader_Damaged(BMP_TEXT_HEADER);

    // The stored layout the pixels keep, when the library has one for them.
    const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(b.Bits) * b.Width + 31) / 32) * 4;
    const ColorFormat *layout = nullptr;
    ColorFormat masked;
    bool otherMasks = false;
    if (b.Bits == 24) layout = &ColorFormat_B8G8R8;
    else if (b.Bits == 32 && b.Compression == BMP_RGB) layout = &ColorFormat_B8G8R8A8;
    else if (b.Bits == 16 && b.Compression == BMP_RGB) { masked = ColorFormat_Make(16, 0x7c00, 0x3e0, 0x1f, 0); layout = &masked; }
    else if (b.Compression == BMP_BITFIELDS)
    {
        static const std::uint32_t Kept[4][4] = {
            {16, 0x7c00, 0x3e0, 0x1f}, {16, 0xf800, 0x7e0, 0x1f}, {32, 0xff0000, 0xff00, 0xff}, {32, 0xff000000, 0xff0000, 0xff00}};
        for (const std::uint32_t *k : Kept)
            if (static_cast<int>(k[0]) == b.Bits && k[1] == b.Masks[0] && k[2] == b.Masks[1] && k[3] == b.Masks[2])
            {
                masked = ColorFormat_Make(b.Bits, k[1], k[2], k[3], 0);
                layout = &masked;
            }
        otherMasks = layout == nullptr;
        if (otherMasks) layout = &ColorFormat_B8G8R8;
    }

    // Uncompressed rows must all be in the file; the output must fit what the library takes.
    if (!rle && rowBytes * b.Height > b.Size - b.DataOffset) return ImageReader_Damaged(BMP_TEXT_SHORT);
    if (!rle && rowBytes > IMAGE_READ_MAX_BYTES) return ImageReader_Damaged(BMP_TEXT_HEADER);

    out->Width = b.Width;
    out->Height = b.Height;
    out->MipCount = 1;
    out->FaceCount = 1;
    if (!layout)
    {
        if (int r = Bmp_MakePaletteImage(&b, source->HeaderOnly, out)) return r;
        if (source->HeaderOnly) return IMAGE_READ_OK;
        return rle ? Bmp_DecodeRle(&b, out) : Bmp_DecodeIndexed(&b, rowBytes, out);
    }
    out->Format = *layout;
    std::uint64_t pitch = otherMasks ? (3ull * b.Width + 3) & ~3ull : rowBytes;
    if (pitch > IMAGE_READ_MAX_BYTES) return ImageReader_Damaged(BMP_TEXT_HEADER);
    out->Pitch = static_cast<int>(pitch);
    if (source->Bmp32AlphaCheck && layout == &ColorFormat_B8G8R8A8)
    {
        std::uint8_t any = 0;
        for (std::uint64_t i = 3; i < rowBytes * b.Height && !any; i += 4) any |= d[b.DataOffset + i];
        if (!any) out->Format = ColorFormat_B8G8R8X8;
    }
    if (source->HeaderOnly) return IMAGE_READ_OK;
    if (int r = ImageReader_AllocPixels(out, pitch * b.Height)) return r;
    if (otherMasks) return Bmp_DecodeOtherMasks(&b, rowBytes, out);

    for (int fy = 0; fy < b.Height; ++fy)
        std::memcpy(static_cast<std::uint8_t *>(out->Pixels) + static_cast<std::int64_t>(Bmp_Row(&b, fy)) * out->Pitch,
                    d + b.DataOffset + rowBytes * fy, static_cast<std::size_t>(rowBytes));
    return IMAGE_READ_OK;
}
