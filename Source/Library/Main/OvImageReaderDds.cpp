// The DirectDraw Surface reader: the plain header and the DX10 extension, uncompressed layouts
// (masks, 16-bit integer and float channels) and block formats, mip chains and cube maps.
// The data size is counted from whole blocks and real level sizes and checked against the file
// before anything is copied. Called by BaseImage_Load.
#include "OvImageReaders.h"
#include <cstring>

// Turns a DDS file held in memory into a BaseImage whose pixels stay in the stored layout; nothing
// is converted here. One pass reads the header, settles a ColorFormat from the four-character
// code, the DX10 extension or the channel masks, and then fixes faces, mip count and pitch. These
// go into the output image before its size is asked for, since BaseImage_DataSize works from them.
// Pixels are allocated and copied in one block only after the size has been held against the file.
static const OvWChar *const DDS_TEXT_HEADER = OV_T("ＤＤＳファイルのヘッダーが壊れています\n");
static const OvWChar *const DDS_TEXT_SHORT = OV_T("ＤＤＳファイルの画像データが足りません\n");
static const OvWChar *const DDS_TEXT_FORMAT = OV_T("ＤＤＳファイルのピクセルフォーマットには対応していません\n");

enum : std::uint32_t
{
    DDSD_PITCH = 0x8, DDSD_MIPMAPCOUNT = 0x20000,
    DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
    DDSCAPS_COMPLEX = 0x8, DDSCAPS_MIPMAP = 0x400000,
    DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_ALL_FACES = 0xfc00,
    DDS_MISC_TEXTURECUBE = 0x4,
};

// The first character lands in the lowest byte, so the result compares directly with a field read
// by ImageReader_U32: "DXT1" gives 0x31545844.
constexpr std::uint32_t Dds_FourCC(const char (&s)[5])
{
    return static_cast<std::uint32_t>(s[0]) | (static_cast<std::uint32_t>(s[1]) << 8) | (static_cast<std::uint32_t>(s[2]) << 16) |
           (static_cast<std::uint32_t>(s[3]) << 24);
}

// Direct3D 9 format codes stored as the four-character code. Channels > 0: a per-channel
// format of that many channels of `Bits` bits (float when IsFloat); otherwise a mask layout.
struct DdsD3D9Format
{
    std::uint32_t Code;
    // Per channel when Channels is set, per whole pixel otherwise: {36, 4, 16} is 64 bits a pixel,
    // {23, 0, 16} is 16.
    int Channels, Bits, IsFloat;
    std::uint32_t R, G, B, A;
};
static const DdsD3D9Format DdsD3D9Formats[] = {
    {20, 0, 24, 0, 0xff0000, 0xff00, 0xff, 0},
    {21, 0, 32, 0, 0xff0000, 0xff00, 0xff, 0xff000000},
    {22, 0, 32, 0, 0xff0000, 0xff00, 0xff, 0},
    {23, 0, 16, 0, 0xf800, 0x7e0, 0x1f, 0},
    {24, 0, 16, 0, 0x7c00, 0x3e0, 0x1f, 0},
    {25, 0, 16, 0, 0x7c00, 0x3e0, 0x1f, 0x8000},
    {26, 0, 16, 0, 0xf00, 0xf0, 0xf, 0xf000},
    {27, 0, 8, 0, 0xe0, 0x1c, 0x3, 0},
    {29, 0, 16, 0, 0xe0, 0x1c, 0x3, 0xff00},
    {30, 0, 16, 0, 0xf00, 0xf0, 0xf, 0},
    {31, 0, 32, 0, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000},
    {32, 0, 32, 0, 0xff, 0xff00, 0xff0000, 0xff000000},
    {33, 0, 32, 0, 0xff, 0xff00, 0xff0000, 0},
    {34, 2, 16, 0, 0, 0, 0, 0},
    {35, 0, 32, 0, 0x3ff00000, 0xffc00, 0x3ff, 0xc0000000},
    {36, 4, 16, 0, 0, 0, 0, 0},
    {81, 1, 16, 0, 0, 0, 0, 0},
    {111, 1, 16, 1, 0, 0, 0, 0},
    {112, 2, 16, 1, 0, 0, 0, 0},
    {113, 4, 16, 1, 0, 0, 0, 0},
    {114, 1, 32, 1, 0, 0, 0, 0},
    {115, 2, 32, 1, 0, 0, 0, 0},
    {116, 4, 32, 1, 0, 0, 0, 0},
};

// DXGI formats of the DX10 header that map onto the library's layouts; others fall through to
// the uncompressed rules of the plain header. Block > 0: that block format code.
struct DdsDxgiFormat
{
    std::uint32_t Dxgi;
    int Block;
    // Dereferenced when Block is 0, so a row without a block code must have it set.
    const ColorFormat *Layout;
};
static const DdsDxgiFormat DdsDxgiFormats[] = {
    {28, 0, &ColorFormat_R8G8B8A8}, {29, 0, &ColorFormat_R8G8B8A8}, {87, 0, &ColorFormat_B8G8R8A8},
    {91, 0, &ColorFormat_B8G8R8A8}, {88, 0, &ColorFormat_B8G8R8X8}, {93, 0, &ColorFormat_B8G8R8X8},
    {71, 1, nullptr}, {72, 1, nullptr}, {74, 3, nullptr}, {75, 3, nullptr}, {77, 5, nullptr}, {78, 5, nullptr},
    {98, 6, nullptr}, {99, 7, nullptr},
};

int ImageReader_Dds(const ImageReadSource *source, BaseImage *out)
{
    const std::uint8_t *d = source->Data;
    if (source->Size < 4 || std::memcmp(d, "DDS ", 4) != 0) return IMAGE_READ_NOT_MINE;
    // 128 is the four magic bytes plus the 124-byte header; passing this keeps the fixed offsets
    // below inside the data.
    if (source->Size < 128 || ImageReader_U32(d + 4) != 124) return ImageReader_Damaged(DDS_TEXT_HEADER);
    const std::uint32_t flags = ImageReader_U32(d + 8), height = ImageReader_U32(d + 12), width = ImageReader_U32(d + 16);
    const std::uint32_t pitchField = ImageReader_U32(d + 20), mipField = ImageReader_U32(d + 28);
    const std::uint32_t pfFlags = ImageReader_U32(d + 80), fourCC = ImageReader_U32(d + 84), bitCount = ImageReader_U32(d + 88);
    const std::uint32_t masks[4] = {ImageReader_U32(d + 92), ImageReader_U32(d + 96), ImageReader_U32(d + 100), ImageReader_U32(d + 104)};
    const std::uint32_t caps = ImageReader_U32(d + 108), caps2 = ImageReader_U32(d + 112);
    // The sides are stored as int further down; anything above 0x7fffffff would turn negative.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) return ImageReader_Damaged(DDS_TEXT_HEADER);
    if (int r = ImageReader_CheckPictureSize(width, height)) return r;

    std::uint64_t offset = 128;
    // A cube needs the cube flag and all six face bits. A partial cube, such as caps2 0x600 with
    // one face bit, is read as one face.
    int faces = (caps2 & DDSCAPS2_CUBEMAP) && (caps2 & DDSCAPS2_ALL_FACES) == DDSCAPS2_ALL_FACES ? 6 : 1;
    ColorFormat f = {};
    bool decided = false, usePitch = true;
    if (pfFlags & DDPF_FOURCC)
    {
        static const std::uint32_t Dxt[5] = {Dds_FourCC("DXT1"), Dds_FourCC("DXT2"), Dds_FourCC("DXT3"), Dds_FourCC("DXT4"), Dds_FourCC("DXT5")};
        // The index gives the block code: DXT1 is 1 and DXT5 is 5, the same numbering as Block in
        // the DXGI table.
        for (int i = 0; i < 5 && !decided; ++i)
            if (fourCC == Dxt[i]) { ImageReader_BlockFormat(i + 1, &f); decided = true; }
        if (fourCC == Dds_FourCC("DX10"))
        {
            // The extension adds 20 bytes, so 148 is both the smallest size and the start of the
            // pixels.
            if (source->Size < 148) return ImageReader_Damaged(DDS_TEXT_HEADER);
            const std::uint32_t dxgi = ImageReader_U32(d + 128), misc = ImageReader_U32(d + 136), arraySize = ImageReader_U32(d + 140);
            offset = 148;
            if (arraySize > 1) return ImageReader_Damaged(DDS_TEXT_FORMAT);
            if (misc & DDS_MISC_TEXTURECUBE) faces = 6;
            for (const DdsDxgiFormat &x : DdsDxgiFormats)
                if (x.Dxgi == dxgi && !decided)
                {
                    if (x.Block) ImageReader_BlockFormat(x.Block, &f);
                    else f = *x.Layout;
                    decided = true;
                    usePitch = x.Block == 0;
                }
        }
        // These codes are small numbers up to 116, far below any packed four letters, so they
        // cannot be mistaken for a DXT name.
        for (const DdsD3D9Format &x : DdsD3D9Formats)
            if (x.Code == fourCC && !decided)
            {
                if (x.Channels) ColorFormat_FromChannels(&f, x.Channels, x.Bits, x.IsFloat);
                else ColorFormat_FromMasks(&f, x.Bits, x.R, x.G, x.B, x.A);
                decided = true;
            }
        if (!decided && fourCC != Dds_FourCC("DX10")) return ImageReader_Damaged(DDS_TEXT_FORMAT);
    }
    if (!decided)
    {
        // Also reached by a DX10 file whose format is not in the table; it passes only if its
        // header sets DDPF_RGB with a usable bit count.
        if (!(pfFlags & DDPF_RGB) || (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32))
            return ImageReader_Damaged(DDS_TEXT_FORMAT);
        if (bitCount == 8 && masks[0] == 0xff) ColorFormat_FromChannels(&f, 1, 8, 0);
        else if (bitCount == 16 && masks[0] == 0xff00 && masks[1] == 0xff) ColorFormat_FromChannels(&f, 2, 8, 0);
        else ColorFormat_FromMasks(&f, static_cast<int>(bitCount), masks[0], masks[1], masks[2], masks[3]);
    }

    out->Format = f;
    out->Width = static_cast<int>(width);
    out->Height = static_cast<int>(height);
    out->FaceCount = faces;
    out->MipCount = 0;
    if ((flags & DDSD_MIPMAPCOUNT) && (caps & DDSCAPS_COMPLEX) && (caps & DDSCAPS_MIPMAP))
    {
        // More levels than halvings down to 1 x 1 describe data no texture can have.
        int possible = 1 + Ov_HighBit64(width > height ? width : height);
        // For 256 x 64 the longer side allows 9 levels, 256 down to 1, so a count of 10 is
        // refused.
        if (mipField > static_cast<std::uint32_t>(possible)) return ImageReader_Damaged(DDS_TEXT_HEADER);
        out->MipCount = static_cast<int>(mipField);
    }
    std::uint64_t pitch;
    // Block pitch is one row of 4 x 4 blocks, rounded up, and the header's pitch is ignored: width
    // 10 makes 3 blocks, 24 bytes for code 1 and 48 otherwise.
    if (f.Format)
        pitch = ((width + 3ull) / 4) * (f.Format == 1 ? 8 : 16);
    else
    {
        std::uint64_t rowBytes = static_cast<std::uint64_t>(f.BytesPerPixel) * width;
        pitch = (flags & DDSD_PITCH) && usePitch && pitchField ? pitchField : rowBytes;
        // A pitch shorter than a row would make every row read into the next.
        if (pitch < rowBytes) return ImageReader_Damaged(DDS_TEXT_HEADER);
    }
    if (pitch > IMAGE_READ_MAX_BYTES) return ImageReader_Damaged(DDS_TEXT_HEADER);
    out->Pitch = static_cast<int>(pitch);
    std::int64_t faceBytes = BaseImage_DataSize(out);
    // Dividing the limit by the faces, not multiplying first, keeps the product below from passing
    // it.
    if (faceBytes < 0 || static_cast<std::uint64_t>(faceBytes) > IMAGE_READ_MAX_BYTES / faces) return ImageReader_Damaged(DDS_TEXT_HEADER);
    const std::uint64_t total = static_cast<std::uint64_t>(faceBytes) * faces;
    // Size is at least offset by the checks above, so the subtraction cannot wrap. Extra bytes
    // after the pixels are ignored.
    if (total > source->Size - offset) return ImageReader_Damaged(DDS_TEXT_SHORT);
    // Header-only callers get the full set of checks too, but Pixels stays untouched.
    if (source->HeaderOnly) return IMAGE_READ_OK;
    if (int r = ImageReader_AllocPixels(out, total)) return r;
    std::memcpy(out->Pixels, d + offset, static_cast<std::size_t>(total));
    return IMAGE_READ_OK;
}
