// The image readers: every BMP depth and compression, DDS layouts, block formats, cube maps and
// mip chains, the raw "BGRA" and "DBIM" formats, WIC's PNG, JPEG and GIF, header-only loads, a
// picture read from an archive like the plain file, saving, and a table of damaged files that
// must each fail cleanly (read from memory that ends at an inaccessible page).
#include <gtest/gtest.h>
#include "ImageFixtures.h"
#include "OvArchiveFileSystem.h"
#include "OvArchiveWriter.h"
#include "OvBaseImageWin.h"
#include "OvImageReaders.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvTestLog.h"
#include "OvWinAPI.h"
#include "../../Source/Library/Include/Orvex.h"
#include <string>
#include <wincodec.h>
#include <windows.h>

using namespace fixtures;

namespace {

// Feeds generated picture files to the loader and checks the size, layout and pixels it returns,
// then does the same with damaged files, which must be refused without leaking. Most tests build
// bytes with the fixtures, pass them through Load from memory and compare Rgb or ARGB values with
// Colour and Index; the file, archive and DIB tests write into the current directory first. The
// log, the allocation counter, the stream directory and the picture size limit are shared by all
// tests, so each test releases its images and puts back the settings it changes. The setup and
// teardown enclose each test with an allocation count that must balance.
class ImageReaders : public ::testing::Test
{
protected:
    int AllocStart = 0;
    void SetUp() override
    {
        Log_AddText(L"image readers test\n");
        BaseImage_Initialize();
        // Counted after the image setup but before the archive setup, so whatever
        // InitializeArchive allocates has to be given back by the time the teardown compares.
        AllocStart = MemGetTotalAllocNum();
        // Files are read through the archive-aware table, as after the library's start-up.
        ASSERT_EQ(0, InitializeArchive());
        SetStreamFunctions(nullptr);
    }
    void TearDown() override
    {
        // Must come before the comparison below, or the archive's own memory would count as a leak
        // of the test.
        EXPECT_EQ(0, TerminateArchive()); // also closes the archives it keeps open
        EXPECT_EQ(AllocStart, MemGetTotalAllocNum());
    }
};

// Loads from memory: the name is null, so the bytes alone decide which reader answers. Returns 0
// on success and -1 on failure; on success with pixels the caller releases the image.
int Load(const Bytes &file, BaseImage *out, int headerOnly = 0, int decompress = 0, int mirror = 0)
{
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    params.HeaderOnly = headerOnly;
    params.Decompress = decompress;
    params.Mirror = mirror;
    return BaseImage_LoadFile(&params, nullptr, file.data(), file.size(), out);
}

std::uint32_t Rgb(const BaseImage *image, int x, int y)
{
    // Starting from -1 makes a pixel that was never filled in come out as 0xffffffff, which no
    // 0xRRGGBB colour equals.
    int r = -1, g = -1, b = -1;
    BaseImage_GetPixel(image, x, y, &r, &g, &b, nullptr);
    return std::uint32_t(r << 16 | g << 8 | b);
}

// The header-only load gives the same size and layout, without pixels.
void ExpectHeaderOnlyMatches(const Bytes &file, const BaseImage &full)
{
    BaseImage head;
    // An ASSERT here leaves only this helper; the calling test goes on and still releases its full
    // image.
    ASSERT_EQ(0, Load(file, &head, 1));
    // With no pixels there is nothing to release, which is why head is simply dropped at the end.
    EXPECT_EQ(nullptr, head.Pixels);
    EXPECT_EQ(full.Width, head.Width);
    EXPECT_EQ(full.Height, head.Height);
    EXPECT_EQ(full.Pitch, head.Pitch);
    EXPECT_EQ(full.MipCount, head.MipCount);
    EXPECT_TRUE(ColorFormat_Equal(&full.Format, &head.Format));
}

struct BmpCase
{
    const char *Name;
    BmpSpec Spec;
    std::uint32_t KeptMaskR; // the red mask of the layout kept (0: converted to B8G8R8)
    // Bytes per pixel after loading: palette pictures of 1 and 4 bits are widened to one index
    // byte, and mask layouts that are not kept become 3 bytes.
    int KeptBytes;
};
// Levels must fit the layout: 2 for one bit, and 8 for the 16-bit rows, whose channels hold only 0
// and 255 exactly. The 4-4-4 and 10-10-10 rows expect conversion to 24 bits, while the layout with
// its spare low byte keeps its own masks.
const BmpCase BmpCases[] = {
    {"1 bit", {1, 0, 2, false, {}, 40}, 0xff0000, 1},
    {"4 bits", {4, 0, 16, false, {}, 40}, 0xff0000, 1},
    {"8 bits top-down", {8, 0, 16, true, {}, 40}, 0xff0000, 1},
    {"RLE4", {4, 2, 16, false, {}, 40}, 0xff0000, 1},
    {"RLE8", {8, 1, 16, false, {}, 40}, 0xff0000, 1},
    {"16 bits 5-5-5", {16, 0, 8, false, {}, 40}, 0x7c00, 2},
    {"16 bit fields 5-5-5", {16, 3, 8, false, {0x7c00, 0x3e0, 0x1f}, 40}, 0x7c00, 2},
    {"16 bit fields 5-6-5, V5 header", {16, 3, 8, true, {0xf800, 0x7e0, 0x1f}, 124}, 0xf800, 2},
    {"16 bit fields 4-4-4", {16, 3, 8, false, {0xf00, 0xf0, 0xf}, 40}, 0xff0000, 3},
    {"24 bits", {24, 0, 16, false, {}, 40}, 0xff0000, 3},
    {"24 bits top-down", {24, 0, 16, true, {}, 40}, 0xff0000, 3},
    {"32 bits", {32, 0, 16, false, {}, 40}, 0xff0000, 4},
    {"32 bit fields X8", {32, 3, 16, false, {0xff0000, 0xff00, 0xff}, 40}, 0xff0000, 4},
    {"32 bit fields low byte spare", {32, 3, 16, false, {0xff000000, 0xff0000, 0xff00}, 40}, 0xff000000, 4},
    {"32 bit fields 10-10-10", {32, 3, 16, false, {0x3ff00000, 0xffc00, 0x3ff}, 40}, 0xff0000, 3},
};

TEST_F(ImageReaders, Bmp_EveryDepthAndCompressionGivesTheReferencePixels)
{
    // An odd width leaves padding at the row ends: 13 pixels take 2 of 4 bytes at 1 bit, 7 of 8 at
    // 4 bits and 39 of 40 at 24 bits. It also leaves a half-used byte at 4 bits and a run of one
    // in the RLE rows.
    const int width = 13, height = 5;
    for (const BmpCase &c : BmpCases)
    {
        SCOPED_TRACE(c.Name);
        Bytes file = MakeBmp(c.Spec, width, height);
        BaseImage image;
        ASSERT_EQ(0, Load(file, &image));
        EXPECT_EQ(width, image.Width);
        EXPECT_EQ(height, image.Height);
        EXPECT_EQ(c.KeptMaskR, image.Format.MaskR);
        EXPECT_EQ(c.KeptBytes, image.Format.BytesPerPixel);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(Colour(Index(x, y, c.Spec.Levels)), Rgb(&image, x, y)) << x << "," << y;
        ExpectHeaderOnlyMatches(file, image);
        BaseImage_Release(&image);
    }
}

TEST_F(ImageReaders, Bmp_BottomUpAndTopDownGiveIdenticalRowsAndAlphaCheckDropsEmptyAlpha)
{
    BaseImage up, down;
    ASSERT_EQ(0, Load(MakeBmp({24, 0, 16, false, {}, 40}, 7, 4), &up));
    ASSERT_EQ(0, Load(MakeBmp({24, 0, 16, true, {}, 40}, 7, 4), &down));
    ASSERT_EQ(up.Pitch, down.Pitch);
    // Whole rows are compared, padding included, so the padding bytes must not depend on the row
    // order of the file.
    EXPECT_EQ(0, std::memcmp(up.Pixels, down.Pixels, std::size_t(up.Pitch) * 4));
    BaseImage_Release(&up);
    BaseImage_Release(&down);

    // 32-bit BI_RGB keeps its alpha; with the check, all-zero alpha means no alpha.
    Bytes file = MakeBmp({32, 0, 16, false, {}, 40}, 3, 2);
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    // The check is off in the parameters Load uses, so this test calls the loader directly. The
    // same parameters serve both loads below; only the alpha bytes of the file change between
    // them.
    params.Bmp32AlphaCheck = 1;
    BaseImage image;
    ASSERT_EQ(0, BaseImage_LoadFile(&params, nullptr, file.data(), file.size(), &image));
    EXPECT_TRUE(ColorFormat_Equal(&ColorFormat_B8G8R8A8, &image.Format)); // alpha bytes are 0x80
    BaseImage_Release(&image);
    // Pixels start at 54, after headers of 14 and 40 bytes, and alpha is the fourth byte of each.
    // Rows of 3 pixels take 12 bytes with no padding, so a step of 4 stays on the alpha from row
    // to row.
    for (std::size_t i = 54 + 3; i < file.size(); i += 4) file[i] = 0;
    ASSERT_EQ(0, BaseImage_LoadFile(&params, nullptr, file.data(), file.size(), &image));
    EXPECT_TRUE(ColorFormat_Equal(&ColorFormat_B8G8R8X8, &image.Format));
    BaseImage_Release(&image);
}

// ---- DDS ----

const std::uint32_t LevelColours[3] = {0xff0000, 0x00ff00, 0x0000ff};

// A 6 x 6 block-format image with three levels (6, 3, 1): two by two blocks, then one, then
// one, each level one solid colour; DXT3 and DXT5 carry alpha 0x88 / the first endpoint.
Bytes MakeDxtChain(const char *fourCC, std::uint32_t dxgi = 0)
{
    // The header's code becomes DX10 when dxgi is given, but fourCC still decides which alpha
    // bytes precede each colour block, so the two arguments must name the same block format.
    DdsSpec s = {6, 6, 0x20000, 4, FourCC(dxgi ? "DX10" : fourCC), 0, {}, 0, 3, 0x400008, 0, dxgi, 0};
    Bytes b = MakeDdsHeader(s);
    // Sizes are rounded up to whole 4 x 4 blocks: 6 x 6 needs 2 x 2 blocks, and 3 x 3 and 1 x 1
    // need one each.
    const int blocks[3] = {4, 1, 1};
    for (int level = 0; level < 3; ++level)
        for (int i = 0; i < blocks[level]; ++i)
        {
            // DXT3 stores 4 bits of alpha per texel; the nibble 8 widens to 0x88, so every texel
            // has the same alpha.
            if (std::strcmp(fourCC, "DXT3") == 0) b.insert(b.end(), 8, 0x88);
            // The two bytes are the alpha endpoints and the six zero bytes are the indices, which
            // all select the first endpoint, 0x40. The colour block has to follow the alpha half.
            if (std::strcmp(fourCC, "DXT5") == 0) { b.push_back(0x40); b.push_back(0x10); b.insert(b.end(), 6, 0); }
            AddSolidColourBlock(b, LevelColours[level]);
        }
    return b;
}

TEST_F(ImageReaders, Dds_BlockFormatsStayCompressedOrDecodeEveryLevel)
{
    struct Case { const char *FourCC; std::uint32_t Dxgi; int Format; int Alpha; };
    // The last entry wraps the DXT1 blocks in a DX10 header with code 71 and must give the same
    // format and pixels as the plain DXT1 file.
    const Case cases[] = {{"DXT1", 0, 1, 255}, {"DXT3", 0, 3, 0x88}, {"DXT5", 0, 5, 0x40}, {"DXT1", 71, 1, 255}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.FourCC) + (c.Dxgi ? " DX10" : ""));
        Bytes file = MakeDxtChain(c.FourCC, c.Dxgi);
        BaseImage image;
        ASSERT_EQ(0, Load(file, &image));
        EXPECT_EQ(c.Format, image.Format.Format);
        EXPECT_EQ(3, image.MipCount);
        // Six blocks in all: 48 bytes for DXT1 and 96 for the formats with an alpha half. Counting
        // 6 x 6 pixels without rounding up would give fewer.
        EXPECT_EQ((c.Format == 1 ? 8 : 16) * 6, BaseImage_DataSize(&image)); // whole blocks: 4 + 1 + 1
        ExpectHeaderOnlyMatches(file, image);
        BaseImage_Release(&image);

        // The same file again with Decompress set: now the format must be 0 and each level has to
        // be readable as pixels.
        ASSERT_EQ(0, Load(file, &image, 0, 1));
        EXPECT_EQ(0, image.Format.Format);
        for (int level = 0; level < 3; ++level)
        {
            BaseImage view;
            ASSERT_EQ(0, BaseImage_GetLevel(&image, 0, level, &view));
            EXPECT_EQ(level == 0 ? 6 : level == 1 ? 3 : 1, view.Width);
            // The bottom right pixel is the one most likely to go wrong: at 6 x 6 it is (5, 5), in
            // the fourth block, of which only a 2 x 2 corner belongs to the picture.
            EXPECT_EQ((std::uint32_t(c.Alpha) << 24) | LevelColours[level], BaseImage_GetPixelARGB(&view, view.Width - 1, view.Height - 1));
        }
        BaseImage_Release(&image);
    }
}

TEST_F(ImageReaders, Dds_UncompressedLayoutsCubeMapsAndPitches)
{
    // A8R8G8B8 by masks with a padded pitch, R5G6B5 by its Direct3D 9 code, B8G8R8A8 by DXGI.
    struct Case { const char *Name; DdsSpec Spec; int Bytes; };
    // Each case names its layout in a different way: by masks, by a number in the four-character
    // field, and by the DX10 header. The first also states a pitch of 16 for rows that need only
    // 12.
    const Case cases[] = {
        {"masks, padded pitch", {3, 2, 0x8, 0x41, 0, 32, {0xff0000, 0xff00, 0xff, 0xff000000}, 16, 0, 0, 0, 0, 0}, 4},
        {"D3D9 code 23", {3, 2, 0, 4, 23, 0, {}, 0, 0, 0, 0, 0, 0}, 2},
        {"DXGI 87", {3, 2, 0, 4, FourCC("DX10"), 0, {}, 0, 0, 0, 0, 87, 0}, 4},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        Bytes file = MakeDdsHeader(c.Spec);
        // A pitch of 0 in the header means tightly packed rows: 6 bytes for the 2-byte case and 12
        // for the DXGI one.
        int pitch = c.Spec.Pitch ? int(c.Spec.Pitch) : 3 * c.Bytes;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < pitch / c.Bytes; ++x)
            {
                // The padding pixel gets a colour too. A reader that ignored the pitch would take
                // Colour(5) from the end of row 0 as the start of row 1, where Colour(3) is
                // expected. Slots 2 to 6 are used, which 5-6-5 holds exactly.
                std::uint32_t colour = Colour(2 + x + y);
                if (c.Bytes == 2) { file.push_back(std::uint8_t(To565(colour))); file.push_back(std::uint8_t(To565(colour) >> 8)); }
                else for (int k = 0; k < 4; ++k) file.push_back(std::uint8_t((0xff000000u | colour) >> (8 * k)));
            }
        BaseImage image;
        ASSERT_EQ(0, Load(file, &image));
        EXPECT_EQ(pitch, image.Pitch);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(Colour(2 + x + y), Rgb(&image, x, y));
        BaseImage_Release(&image);
    }

    // Six faces of 2 x 2 follow one another; with one face bit missing it is one image.
    for (std::uint32_t faceBits : {0xfc00u, 0x7c00u})
    {
        DdsSpec s = {2, 2, 0, 0x41, 0, 32, {0xff0000, 0xff00, 0xff, 0xff000000}, 0, 0, 0x8, 0x200 | faceBits, 0, 0};
        Bytes file = MakeDdsHeader(s);
        // The data is the same in both rounds, six faces of four equal pixels, so only the face
        // bits decide whether six faces or one come out.
        for (int face = 0; face < 6; ++face)
            for (int i = 0; i < 4; ++i) Add32(file, 0xff000000u | Colour(8 + face));
        BaseImage image;
        ASSERT_EQ(0, Load(file, &image));
        int faces = faceBits == 0xfc00u ? 6 : 1;
        EXPECT_EQ(faces, image.FaceCount);
        for (int face = 0; face < faces; ++face)
        {
            BaseImage view;
            ASSERT_EQ(0, BaseImage_GetLevel(&image, face, 0, &view));
            EXPECT_EQ(Colour(8 + face), Rgb(&view, 1, 1));
        }
        BaseImage_Release(&image);
    }
}

// ---- Raw formats ----

TEST_F(ImageReaders, Bgra_EightAndSixteenBitChannelsKeepTheHighByte)
{
    // Both channel widths must end in the same 8-bit pixels, so one set of expected values serves
    // the two rounds.
    for (bool wide : {false, true})
    {
        Bytes file = MakeBgra(5, 3, wide);
        BaseImage image;
        ASSERT_EQ(0, Load(file, &image));
        EXPECT_TRUE(ColorFormat_Equal(&ColorFormat_B8G8R8A8, &image.Format));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ((std::uint32_t(x * 40 + y) << 24) | Colour(Index(x, y, 16)), BaseImage_GetPixelARGB(&image, x, y));
        ExpectHeaderOnlyMatches(file, image);
        BaseImage_Release(&image);
    }
    // The stated case: 16-bit channels 0x1234, 0x5678, 0x9ABC, 0xDEF0 give 0x12, 0x56, 0x9A, 0xDE.
    Bytes one = {'B', 'G', 'R', 'A', 0x10, 0x10, 0x10, 0x10, 1, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};
    BaseImage image;
    ASSERT_EQ(0, Load(one, &image));
    const std::uint8_t expected[4] = {0x12, 0x56, 0x9A, 0xDE};
    EXPECT_EQ(0, std::memcmp(expected, image.Pixels, 4));
    BaseImage_Release(&image);
}

TEST_F(ImageReaders, Dbim_MaskPaletteChannelAndBlockLayouts)
{
    // 5-6-5 with two levels (4 x 2, then 2 x 1).
    Bytes data;
    // Ten pixels in file order: the first 8 fill the 4 x 2 level and the last 2 the 2 x 1 level.
    // The colours repeat after six, all from slots 2 to 7.
    for (int i = 0; i < 8 + 2; ++i) { data.push_back(std::uint8_t(To565(Colour(2 + i % 6)))); data.push_back(std::uint8_t(To565(Colour(2 + i % 6)) >> 8)); }
    DbimSpec mask = {4, 2, 8, 2, 1, 0, 0, 0, 0, 2, 16, {0xf800, 0x7e0, 0x1f, 0}};
    BaseImage image;
    ASSERT_EQ(0, Load(MakeDbim(mask, data), &image));
    // MakeDbim leaves the shift bytes of the header at zero, so 11 can only have been worked out
    // from the red mask 0xf800.
    EXPECT_EQ(11, image.Format.ShiftR);
    BaseImage level1;
    ASSERT_EQ(0, BaseImage_GetLevel(&image, 0, 1, &level1));
    // Level 1 starts with the ninth pixel, i = 8, which has slot 2 + 8 % 6 = 4. On level 0 the
    // pixel (1, 1) is i = 5 and has slot 7.
    EXPECT_EQ(Colour(2 + 8 % 6), Rgb(&level1, 0, 0));
    EXPECT_EQ(Colour(2 + 5), Rgb(&image, 1, 1));
    BaseImage_Release(&image);

    // An 8-bit palette layout with its palette entries.
    std::uint32_t palette[256] = {};
    for (int i = 0; i < 256; ++i) palette[i] = 0xff000000u | Colour(i);
    // Zero levels and zero faces are given on purpose: such a header must still load as one plain
    // picture. The pitch of 4 makes the fourth data byte padding.
    DbimSpec indexed = {3, 1, 4, 0, 0, 0, 0, 0, 0, 1, 8, {0xff0000, 0xff00, 0xff, 0xff000000}};
    ASSERT_EQ(0, Load(MakeDbim(indexed, Bytes{9, 10, 11, 0}, palette), &image));
    EXPECT_EQ(Colour(10), Rgb(&image, 1, 0));
    BaseImage_Release(&image);

    // Four float channels, and a DXT1 image.
    float pixel[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    DbimSpec floats = {1, 1, 16, 1, 1, 0, 4, 32, 1, 16, 0, {}};
    ASSERT_EQ(0, Load(MakeDbim(floats, Bytes(reinterpret_cast<std::uint8_t *>(pixel), reinterpret_cast<std::uint8_t *>(pixel) + 16)), &image));
    // Green is 0.5 * 255 = 127.5 and is expected as 0x7f, so the conversion cuts off the fraction
    // and does not round up.
    EXPECT_EQ(0xff7f00u, Rgb(&image, 0, 0));
    BaseImage_Release(&image);
    Bytes block;
    AddSolidColourBlock(block, 0x00ff00);
    // One 4 x 4 block is one block row of 8 bytes, hence the pitch of 8.
    DbimSpec dxt = {4, 4, 8, 1, 1, 1, 0, 0, 0, 4, 0, {}};
    ASSERT_EQ(0, Load(MakeDbim(dxt, block), &image, 0, 1));
    EXPECT_EQ(0x00ff00u, Rgb(&image, 3, 3));
    BaseImage_Release(&image);
}

// ---- Decoder chain ----

int Claims(const StreamDataFunctions *stream, void *data, int, BaseImage *out)
{
    // Stands in for an application's decoder: it accepts whatever begins with "BM" and answers
    // with a 1 x 1 picture of its own, which cannot be confused with the real one. Returning -1
    // means the file is not its kind.
    char magic[4];
    if (stream->Read(magic, 1, 4, data) != 4 || std::memcmp(magic, "BM", 2) != 0) return -1;
    return BaseImage_CreateB8G8R8A8(1, 1, out);
}

TEST_F(ImageReaders, Load_ApplicationDecodersGoFirstAndMirrorReversesRows)
{
    Bytes file = MakeBmp({24, 0, 16, false, {}, 40}, 6, 2);
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    params.UserDecoders[0] = Claims;
    params.UserDecoderCount = 1;
    BaseImage image;
    ASSERT_EQ(0, BaseImage_LoadFile(&params, nullptr, file.data(), file.size(), &image));
    // The file is 6 pixels wide, so a width of 1 shows that the application's decoder answered
    // before the built-in BMP reader.
    EXPECT_EQ(1, image.Width);
    BaseImage_Release(&image);

    ASSERT_EQ(0, Load(file, &image, 0, 0, 1));
    // Row 0 holds the slots 0, 0, 3, 3, 6, 6; mirrored it reads 6, 6, 3, 3, 0, 0, so a row left as
    // it was would be noticed.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Colour(Index(5 - x, 0, 16)), Rgb(&image, x, 0));
    BaseImage_Release(&image);
    // A block format is decoded before it is mirrored.
    ASSERT_EQ(0, Load(MakeDxtChain("DXT1"), &image, 0, 0, 1));
    EXPECT_EQ(0, image.Format.Format);
    BaseImage_Release(&image);
}

// ---- WIC ----

void WriteFileBytes(const wchar_t *path, const Bytes &data)
{
    // CREATE_ALWAYS replaces a file left by an earlier run, so a test never reads old bytes behind
    // new ones.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr);
    CloseHandle(file);
}

Bytes ReadFileBytes(const wchar_t *path)
{
    Bytes data;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened gives empty data; the caller's own size or load check then
    // reports it.
    if (file == INVALID_HANDLE_VALUE) return data;
    data.resize(GetFileSize(file, nullptr));
    DWORD got = 0;
    ReadFile(file, data.data(), DWORD(data.size()), &got, nullptr);
    CloseHandle(file);
    return data;
}

// A picture with alpha: the reference colours, alpha rising along x.
void MakeReference(BaseImage *image, int width, int height)
{
    ASSERT_EQ(0, BaseImage_CreateB8G8R8A8(width, height, image));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            std::uint32_t c = Colour(Index(x, y, 16));
            // The width must be at least 2 because of the division. With 9 pixels alpha goes 0,
            // 31, 63 and so on up to 255, so transparent, partial and opaque pixels all pass
            // through the writers.
            BaseImage_SetPixel(image, x, y, int(c >> 16), int((c >> 8) & 0xff), int(c & 0xff), x * 255 / (width - 1));
        }
}

TEST_F(ImageReaders, Wic_PngSavedAndLoadedBackJpegAndGifDecode)
{
    BaseImage reference, image;
    MakeReference(&reference, 9, 5);
    ASSERT_EQ(0, BaseImage_SaveFile(L"saved.png", &reference));
    Bytes png = ReadFileBytes(L"saved.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG", 4));
    ASSERT_EQ(0, Load(png, &image));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(BaseImage_GetPixelARGB(&reference, x, y), BaseImage_GetPixelARGB(&image, x, y));
    ExpectHeaderOnlyMatches(png, image);
    BaseImage_Release(&image);

    // The BMP writer: 32-bit, read back by the BMP reader with the same pixels.
    ASSERT_EQ(0, BaseImage_SaveFile(L"saved.bmp", &reference));
    ASSERT_EQ(0, Load(ReadFileBytes(L"saved.bmp"), &image));
    // Rows of 9 four-byte pixels need no padding, so all 180 bytes can be compared at once, alpha
    // included.
    EXPECT_EQ(0, std::memcmp(reference.Pixels, image.Pixels, 9 * 5 * 4));
    BaseImage_Release(&image);

    // 21 pixels are an odd number, so the last clear code is followed by a single pixel before the
    // end code.
    Bytes gif = MakeGif(7, 3);
    ASSERT_EQ(0, Load(gif, &image));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(Colour(Index(x, y, 4)), Rgb(&image, x, y));
    ExpectHeaderOnlyMatches(gif, image);
    BaseImage_Release(&image);

    // JPEG from WIC's own encoder: a flat 16 x 16 colour comes back within a few steps.
    IWICImagingFactory *factory = nullptr;
    WinAPI_EnsureLoaded();
    // COM has to be started on this thread before the factory can be created; the matching
    // CoUninitialize comes only after every interface has been released.
    WINAPI_PROC(CoInitializeEx)(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(WINAPI_PROC(CoCreateInstance)(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, reinterpret_cast<void **>(&factory))));
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frame = nullptr;
    IPropertyBag2 *bag = nullptr;
    std::uint8_t flat[16 * 16 * 3];
    for (int i = 0; i < 16 * 16; ++i) { flat[i * 3] = 0x30; flat[i * 3 + 1] = 0x90; flat[i * 3 + 2] = 0xd0; } // B G R
    // SetPixelFormat may write another format back through this pointer, so it needs a variable
    // and not the constant itself.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // The conditions run from left to right and stop at the first failure, so each step can count
    // on the one before it. The frame is committed before the encoder. A row is 16 * 3 = 48 bytes.
    ASSERT_TRUE(SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(L"flat.jpg", GENERIC_WRITE)) &&
                SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder)) &&
                SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) && SUCCEEDED(encoder->CreateNewFrame(&frame, &bag)) &&
                SUCCEEDED(frame->Initialize(bag)) && SUCCEEDED(frame->SetSize(16, 16)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
                SUCCEEDED(frame->WritePixels(16, 48, sizeof flat, flat)) && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()));
    bag->Release();
    frame->Release();
    encoder->Release();
    // Releasing the stream closes flat.jpg; while it is held open for writing, reading the file
    // back could be refused.
    stream->Release();
    factory->Release();
    WINAPI_PROC(CoUninitialize)();
    ASSERT_EQ(0, Load(ReadFileBytes(L"flat.jpg"), &image));
    int r, g, b;
    BaseImage_GetPixel(&image, 8, 8, &r, &g, &b, nullptr);
    // JPEG loses precision, so the channels are compared within 4 steps. The source bytes are in
    // B, G, R order, which makes 0xd0 the red one.
    EXPECT_NEAR(0xd0, r, 4);
    EXPECT_NEAR(0x90, g, 4);
    EXPECT_NEAR(0x30, b, 4);
    BaseImage_Release(&image);
    BaseImage_Release(&reference);
}

// A thread of its own (as the loading pool's) decodes through WIC with COM started there.
// The platform decoder asks the picture size limit before its converter or the pixels.
TEST_F(ImageReaders, Wic_PictureSizeLimitRefusesLargerPictures)
{
    const Bytes gif = MakeGif(5, 5);
    BaseImage image;
    // 5 x 5 is exactly 25 pixels: the limit itself is still accepted, and one pixel less refuses
    // the same file.
    ASSERT_EQ(0, SetPictureSizeLimit(25));
    ASSERT_EQ(0, Load(gif, &image));
    BaseImage_Release(&image);
    ASSERT_EQ(0, SetPictureSizeLimit(24));
    const std::size_t logBefore = ReadLog().size();
    EXPECT_EQ(-1, Load(gif, &image));
    EXPECT_NE(std::string::npos, ReadLog().find(u8"5 x 5 が読み込める上限の 24 ピクセルを超えています", logBefore));
    // The limit outlives the test and this fixture's teardown does not touch it, so it is put back
    // here for the tests that follow.
    SetPictureSizeLimit(IMAGE_PICTURE_LIMIT_DEFAULT);
}

TEST_F(ImageReaders, Wic_DecodesOnAnotherThread)
{
    // Static because a lambda can be passed as a thread procedure only if it captures nothing.
    static Bytes gif;
    gif = MakeGif(4, 4);
    HANDLE thread = CreateThread(nullptr, 0, [](void *) -> DWORD {
        BaseImage image;
        int result = Load(gif, &image);
        // The exit code carries the verdict back, 1 for a good load with the right pixel. If the
        // load fails, the pixel is not read. Index(3, 3, 4) is (3 + 15) % 4 = 2, red.
        DWORD ok = result == 0 && Rgb(&image, 3, 3) == Colour(Index(3, 3, 4));
        BaseImage_Release(&image);
        return ok;
    }, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // The thread must have ended before its exit code is read and before gif is emptied.
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(1u, code);
    gif = Bytes();
}

// ---- Files and archives ----

TEST_F(ImageReaders, LoadFile_PictureInAnArchiveMatchesThePlainFile)
{
    // Kept so that the directories below can be given in full and the start directory restored at
    // the end.
    wchar_t home[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, home);
    const Bytes bmp = MakeBmp({8, 1, 16, false, {}, 40}, 11, 6), gif = MakeGif(5, 5);

    CreateDirectoryW(L"plain", nullptr);
    CreateDirectoryW(L"plain\\data", nullptr);
    WriteFileBytes(L"plain\\data\\a.bmp", bmp);
    WriteFileBytes(L"plain\\data\\b.gif", gif);
    CreateDirectoryW(L"packed", nullptr);
    ArchiveWriterOptions options;
    ArchiveWriter_DefaultOptions(&options);
    // The writer sends its output into this buffer, but the bytes belong to the test: they are
    // copied to the file after Finish and freed separately from the writer.
    ArchiveWriterBuffer buffer = {nullptr, 0, 0};
    ArchiveWriter *writer = ArchiveWriter_Create(&options, ArchiveWriter_BufferOutput, &buffer);
    ASSERT_NE(nullptr, writer);
    const ArchiveWriterTimes times = {132000000000000000ull, 132000000000000000ull, 133000000000000000ull};
    ASSERT_EQ(0, ArchiveWriter_AddFile(writer, "a.bmp", 5, bmp.data(), bmp.size(), &times, 0x20));
    ASSERT_EQ(0, ArchiveWriter_AddFile(writer, "b.gif", 5, gif.data(), gif.size(), &times, 0x20));
    ASSERT_EQ(0, ArchiveWriter_Finish(writer));
    // The archive is named after the folder it replaces, so data\a.bmp is asked for by the same
    // name under both roots.
    WriteFileBytes(L"packed\\data.ova", Bytes(buffer.Bytes, buffer.Bytes + buffer.Length));
    ArchiveWriter_Delete(writer);
    OV_FREE(buffer.Bytes);

    for (const wchar_t *name : {L"data\\a.bmp", L"data\\b.gif"})
    {
        BaseImage images[2];
        const wchar_t *roots[2] = {L"plain", L"packed"};
        for (int i = 0; i < 2; ++i)
        {
            // The full path is needed because the second round starts while the first root is
            // still set; a relative one would be looked up inside it.
            ASSERT_EQ(0, Stream_SetDir((std::wstring(home) + L"\\" + roots[i]).c_str()));
            BaseImageLoadParams params;
            BaseImage_InitLoadParams(&params);
            // With null data the name is opened through the stream functions, which is where the
            // archive can take the place of the folder.
            ASSERT_EQ(0, BaseImage_LoadFile(&params, name, nullptr, 0, &images[i]));
        }
        EXPECT_EQ(images[0].Pitch, images[1].Pitch);
        EXPECT_EQ(0, std::memcmp(images[0].Pixels, images[1].Pixels, std::size_t(images[0].Pitch) * images[0].Height));
        BaseImage_Release(&images[0]);
        BaseImage_Release(&images[1]);
    }
    // The alpha companion: "_a" before the last dot; missing gives 1.
    BaseImage image, alpha;
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    Stream_SetDir((std::wstring(home) + L"\\plain").c_str());
    // CreateFileW resolves this name against the process directory, so the file lands beside a.bmp
    // only because Stream_SetDir has moved that directory to plain.
    WriteFileBytes(L"data\\a_a.bmp", MakeBmp({24, 0, 16, false, {}, 40}, 11, 6));
    EXPECT_EQ(0, BaseImage_LoadWithAlpha(&params, L"data\\a.bmp", nullptr, 0, &image, nullptr, 0, &alpha));
    // The companion is 24-bit while a.bmp has 8 bits, so 3 bytes per pixel show that the second
    // file was read and not the first one twice.
    EXPECT_EQ(3, alpha.Format.BytesPerPixel);
    BaseImage_Release(&image);
    BaseImage_Release(&alpha);
    // A missing companion is no failure: the picture itself is loaded and has to be released, and
    // only alpha stays empty.
    EXPECT_EQ(1, BaseImage_LoadWithAlpha(&params, L"data\\b.gif", nullptr, 0, &image, nullptr, 0, &alpha));
    EXPECT_EQ(nullptr, alpha.Pixels);
    BaseImage_Release(&image);
    // Back to the start directory before the next path, which begins with plain, and for later
    // tests that use relative names.
    Stream_SetDir(home);
    const std::size_t before = ReadLog().size();
    EXPECT_EQ(-1, BaseImage_LoadFile(&params, L"plain\\data\\missing.bmp", nullptr, 0, &image));
    EXPECT_NE(std::string::npos, ReadLog().find("missing.bmp", before));
}

TEST_F(ImageReaders, CreateDIBGraph_KeepsEightBitsOrMakesTwentyFourMirrored)
{
    WriteFileBytes(L"dib8.bmp", MakeBmp({8, 0, 16, false, {}, 40}, 5, 2));
    // Despite its name this file has 32 bits per pixel; without a hint it is expected to become a
    // 24-bit bitmap.
    WriteFileBytes(L"dib24.bmp", MakeBmp({32, 0, 16, false, {}, 40}, 5, 2));
    struct Case { const wchar_t *Path; int Mirror; int Bits; };
    for (const Case &c : {Case{L"dib8.bmp", 0, 8}, Case{L"dib24.bmp", 1, 24}})
    {
        HBITMAP bitmap = CreateDIBGraph(c.Path, c.Mirror, nullptr);
        ASSERT_NE(nullptr, bitmap);
        DIBSECTION section;
        // GetObjectW returns the size of a DIBSECTION only for a DIB section; for another kind of
        // bitmap it would give the smaller BITMAP size, so this also checks the kind.
        ASSERT_EQ(int(sizeof section), WINAPI_PROC(GetObjectW)(bitmap, sizeof section, &section));
        EXPECT_EQ(c.Bits, section.dsBm.bmBitsPixel);
        // Slot 6 is the source's x = 4. It is looked for at position 4 in the 8-bit case and at
        // position 0 in the mirrored one, where the bytes are B, G, R of 0x00ffff.
        const std::uint8_t *row = static_cast<const std::uint8_t *>(section.dsBm.bmBits);
        // Top-down: the first row in memory is image row 0.
        if (c.Bits == 8) EXPECT_EQ(Index(4, 0, 16), row[4]);
        else EXPECT_EQ(Colour(Index(4, 0, 16)), std::uint32_t(row[2] << 16 | row[1] << 8 | row[0]));
        WINAPI_PROC(DeleteObject)(bitmap);
    }
    EXPECT_EQ(nullptr, CreateDIBGraph(L"nothere.bmp", 0, nullptr));

    // Hints: 16 bits gives bit fields; 32 bits on a 24-bit picture gives 24 bits and says so.
    WriteFileBytes(L"dibtrue.bmp", MakeBmp({24, 0, 16, false, {}, 40}, 5, 2));
    struct HintCase { const wchar_t *Path; ColorFormat Hint; int Bits; std::uint32_t Pixel0; int HintBecomes24; };
    // Pixel 0 is the mirrored x = 4, colour 0x00ffff: 0x07ff in 5-6-5. In 32 bits the spare byte
    // is expected as 0xff, although the file has 0x80 there.
    const HintCase hints[] = {
        {L"dib24.bmp", ColorFormat_Make(16, 0xf800, 0x7e0, 0x1f, 0), 16, To565(Colour(Index(4, 0, 16))), 0},
        {L"dib24.bmp", ColorFormat_B8G8R8X8, 32, 0xff000000u | Colour(Index(4, 0, 16)), 0},
        {L"dibtrue.bmp", ColorFormat_B8G8R8X8, 24, Colour(Index(4, 0, 16)), 1},
    };
    // Copied, not referenced, because CreateDIBGraph may write the format it really used into
    // Hint.
    for (HintCase c : hints)
    {
        HBITMAP bitmap = CreateDIBGraph(c.Path, 1, &c.Hint);
        ASSERT_NE(nullptr, bitmap);
        DIBSECTION section;
        ASSERT_EQ(int(sizeof section), WINAPI_PROC(GetObjectW)(bitmap, sizeof section, &section));
        EXPECT_EQ(c.Bits, section.dsBm.bmBitsPixel);
        std::uint32_t pixel0 = 0;
        // Only the bytes of one pixel are copied, 2, 3 or 4, and the zeroed rest of pixel0 keeps
        // the comparison exact for each depth.
        std::memcpy(&pixel0, section.dsBm.bmBits, std::size_t(c.Bits / 8));
        EXPECT_EQ(c.Pixel0, pixel0) << c.Bits;
        EXPECT_EQ(c.HintBecomes24 != 0, ColorFormat_Equal(&c.Hint, &ColorFormat_B8G8R8));
        WINAPI_PROC(DeleteObject)(bitmap);
    }
}

// ---- Damaged files ----

// The bytes placed so that they end at an inaccessible page: a read past the end faults.
struct Guarded
{
    std::uint8_t *Base = nullptr;
    std::size_t Span = 0;
    // The first byte of the file's copy; Data plus the file size is exactly where the inaccessible
    // page begins.
    const std::uint8_t *Data = nullptr;
    explicit Guarded(const Bytes &bytes)
    {
        // Rounds up to whole pages and adds one for the guard. 100 bytes take 2 pages, and the
        // copy starts at 8192 - 4096 - 100 = 3996. An empty file leaves just the guard page.
        const std::size_t page = 4096, pages = (bytes.size() + page - 1) / page + 1;
        Span = pages * page;
        Base = static_cast<std::uint8_t *>(VirtualAlloc(nullptr, Span, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(Base + Span - page, page, PAGE_NOACCESS, &old);
        std::uint8_t *at = Base + Span - page - bytes.size();
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        Data = at;
    }
    // MEM_RELEASE wants the address VirtualAlloc returned and a size of 0, which is why Base is
    // kept apart from Data.
    ~Guarded() { VirtualFree(Base, 0, MEM_RELEASE); }
};

// These three take the file by value, so a good file can be damaged again and again without
// changing; they can also be nested for two changes at once.
Bytes Cut(Bytes b, std::size_t size) { b.resize(size); return b; }
Bytes Set32(Bytes b, std::size_t at, std::uint32_t v) { Put32(b, at, v); return b; }
Bytes Set8(Bytes b, std::size_t at, std::uint8_t v) { b[at] = v; return b; }

struct Damaged
{
    std::string Name;
    Bytes File;
};

// Each entry starts from a good file and changes as little as possible, so that the named damage
// is what the reader meets. The name appears in the trace when an entry fails.
std::vector<Damaged> DamagedFiles()
{
    std::vector<Damaged> list;
    const Bytes bmp8 = MakeBmp({8, 0, 16, false, {}, 40}, 6, 3), bmp24 = MakeBmp({24, 0, 16, false, {}, 40}, 6, 3);
    const Bytes bmp16 = MakeBmp({16, 3, 8, false, {0xf800, 0x7e0, 0x1f}, 40}, 6, 3);
    const Bytes rle8 = MakeBmp({8, 1, 16, false, {}, 40}, 6, 3), rle4 = MakeBmp({4, 2, 16, false, {}, 40}, 6, 3);
    const std::size_t palette8End = 54 + 1024;
    // The cuts fall on both sides of each part: after the magic, one short of and at the end of
    // the file header, the same for the info header and the palette, and one byte short of the
    // full file.
    for (std::size_t at : {std::size_t(2), std::size_t(13), std::size_t(14), std::size_t(53), std::size_t(54), palette8End - 1, palette8End, bmp8.size() - 1})
        list.push_back({"BMP 8 cut at " + std::to_string(at), Cut(bmp8, at)});
    // The masks fill bytes 54 to 65, so this leaves one mask and half of the second.
    list.push_back({"BMP 16 bit fields cut in its masks", Cut(bmp16, 60)});
    list.push_back({"BMP 24 cut in the last row", Cut(bmp24, bmp24.size() - 1)});
    list.push_back({"BMP data offset past the end", Set32(bmp24, 10, std::uint32_t(bmp24.size() + 1))});
    list.push_back({"BMP data offset inside the header", Set32(bmp24, 10, 20)});
    list.push_back({"BMP palette index past the palette", Set32(bmp8, 46, 2)}); // 2 colours used, indices up to 15
    list.push_back({"BMP RLE8 palette index past the palette", Set32(rle8, 46, 2)});
    list.push_back({"BMP width x height beyond what memory holds", Set32(Set32(rle8, 18, 0x7ffffff0u), 22, 0x7ffffff0u)});
    list.push_back({"BMP negative width", Set32(bmp24, 18, 0xfffffff0u)});
    // Byte 58 holds the green mask; 0xfc00 shares bits 11 to 15 with the red mask 0xf800.
    list.push_back({"BMP bit fields masks overlap", Set32(bmp16, 58, 0xfc00)});
    {
        const std::size_t at = 54 + 1024;
        Bytes d = rle8;
        d.insert(d.begin() + long(at), {0, 2, 0, 9}); // delta 9 rows down in a 3-row image
        list.push_back({"BMP RLE8 delta past the image", d});
        Bytes e = Cut(rle8, rle8.size() - 2); // no end of image, rows not all written
        // Takes off the last row's end marker as well, so the data stops right after a run with
        // neither marker behind it.
        e.resize(e.size() - 2);
        list.push_back({"BMP RLE8 ends early", e});
    }

    const Bytes dxt1 = MakeDxtChain("DXT1"), dx10 = MakeDxtChain("DXT1", 71);
    for (std::size_t at : {std::size_t(3), std::size_t(7), std::size_t(127), std::size_t(128), dxt1.size() - 1})
        list.push_back({"DDS cut at " + std::to_string(at), Cut(dxt1, at)});
    list.push_back({"DDS DX10 header cut", Cut(dx10, 140)});
    // The last 8 bytes are the one block of the 1 x 1 level, so the first two levels are complete
    // and only the smallest is missing.
    list.push_back({"DDS small mip short by one block", Cut(dx10, dx10.size() - 8)});
    list.push_back({"DDS header size 120", Set32(dxt1, 4, 120)});
    list.push_back({"DDS unknown four-character code", Set32(dxt1, 84, FourCC("ABCD"))});
    // 6 x 6 halves to 3 and then to 1, three levels in all; 9 cannot exist.
    list.push_back({"DDS more levels than halvings", Set32(dxt1, 28, 9)});
    list.push_back({"DDS zero width", Set32(dxt1, 16, 0)});
    {
        DdsSpec s = {4, 2, 0x8, 0x41, 0, 32, {0xff0000, 0xff00, 0xff, 0}, 12, 0, 0, 0, 0, 0}; // pitch 12 < 16
        Bytes b = MakeDdsHeader(s);
        // 64 bytes are more than the 32 the picture needs, so a shortage of data cannot be what
        // refuses it.
        b.resize(b.size() + 64, 0);
        list.push_back({"DDS pitch shorter than a row", b});
        // 65536 x 65536 pixels of 4 bytes are 2 to the power 34, whose low 32 bits are zero: a
        // size computed in 32 bits would look as if no data were needed.
        DdsSpec big = {65536, 65536, 0, 0x41, 0, 32, {0xff0000, 0xff00, 0xff, 0}, 0, 0, 0, 0, 0, 0};
        list.push_back({"DDS larger than its data", MakeDdsHeader(big)});
        DdsSpec noRgb = {2, 2, 0, 0, 0, 32, {0xff0000, 0xff00, 0xff, 0}, 0, 0, 0, 0, 0, 0};
        Bytes n = MakeDdsHeader(noRgb);
        n.resize(n.size() + 16, 0);
        list.push_back({"DDS uncompressed without the RGB flag", n});
    }

    const Bytes bgra = MakeBgra(4, 2, false);
    for (std::size_t at : {std::size_t(5), std::size_t(15), std::size_t(16), bgra.size() - 1})
        list.push_back({"BGRA cut at " + std::to_string(at), Cut(bgra, at)});
    list.push_back({"BGRA bits field 0x08080810", Set32(bgra, 4, 0x08080810u)});
    list.push_back({"BGRA width x height overflows", Set32(Set32(bgra, 8, 0x7fffffffu), 12, 0x7fffffffu)});
    // The pixel count alone is 2 to the power 32, which becomes 0 in 32 bits.
    list.push_back({"BGRA 65536 x 65536", Set32(Set32(bgra, 8, 65536), 12, 65536)});

    Bytes block;
    for (int i = 0; i < 6; ++i) AddSolidColourBlock(block, 0xff0000);
    DbimSpec chain = {6, 6, 16, 3, 1, 1, 0, 0, 0, 4, 0, {}};
    const Bytes dbim = MakeDbim(chain, block);
    // 30 lies inside the data size field and 40 is one byte short of the 41-byte header; the last
    // cut drops one byte of the smallest level.
    for (std::size_t at : {std::size_t(3), std::size_t(30), std::size_t(40), dbim.size() - 1})
        list.push_back({"DBIM cut at " + std::to_string(at), Cut(dbim, at)});
    Bytes underCounted = block;
    underCounted.resize(5 * 8); // 6 x 6 counted as 1 x 1 blocks: 4 + 1 would be too few
    list.push_back({"DBIM data size counting partial blocks out", MakeDbim(chain, underCounted)});
    list.push_back({"DBIM unknown format code", Set8(dbim, 36, 9)});
    // Two blocks of 8 bytes make the block row 16, so 24 does not match.
    list.push_back({"DBIM block pitch not the block row", Set32(dbim, 12, 24)});
    list.push_back({"DBIM data offset past the end", Set32(dbim, 24, std::uint32_t(dbim.size() + 4))});
    DbimSpec mask = {4, 2, 6, 1, 1, 0, 0, 0, 0, 2, 16, {0xf800, 0x7e0, 0x1f, 0}}; // pitch 6 < 8
    list.push_back({"DBIM pitch shorter than a row", MakeDbim(mask, Bytes(16, 0))});
    // The pitch is right for the width, 50000 * 4, so only the size is left to refuse: ten billion
    // bytes declared with 16 present.
    DbimSpec huge = {50000, 50000, 200000, 1, 1, 0, 0, 0, 0, 4, 32, {0xff0000, 0xff00, 0xff, 0}};
    list.push_back({"DBIM beyond what memory holds", MakeDbim(huge, Bytes(16, 0))});
    DbimSpec channels = {1, 1, 16, 1, 1, 0, 5, 32, 1, 20, 0, {}};
    list.push_back({"DBIM five channels", MakeDbim(channels, Bytes(20, 0))});

    // Through the platform decoder: a GIF cut in its header, a PNG signature before noise.
    list.push_back({"GIF cut in its screen descriptor", Cut(MakeGif(5, 5), 10)});
    Bytes png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    png.resize(64, 0x5a);
    list.push_back({"PNG signature before noise", png});
    list.push_back({"nothing", Bytes()});
    list.push_back({"unknown bytes", Bytes(40, 0x5a)});
    return list;
}

TEST_F(ImageReaders, Damaged_EachFailsWithALogLineAndKeepsWhatIsLoaded)
{
    BaseImage kept;
    ASSERT_EQ(0, Load(MakeBmp({24, 0, 16, false, {}, 40}, 6, 3), &kept));
    // A private copy of the three rows; it is compared after all the failed loads to show that
    // none of them touched a picture already in use.
    const Bytes keptCopy(static_cast<std::uint8_t *>(kept.Pixels), static_cast<std::uint8_t *>(kept.Pixels) + kept.Pitch * 3);
    for (const Damaged &d : DamagedFiles())
    {
        SCOPED_TRACE(d.Name);
        Guarded bytes(d.File);
        // Each file is tried in full and header-only, because the two ways can stop at different
        // checks.
        for (int headerOnly : {0, 1})
        {
            const std::size_t logBefore = ReadLog().size();
            const int allocations = MemGetTotalAllocNum();
            BaseImageLoadParams params;
            BaseImage_InitLoadParams(&params);
            params.HeaderOnly = headerOnly;
            BaseImage out;
            // The filler leaves a non-null Pixels in out, so the null check below passes only if
            // the failing load cleared the field itself.
            std::memset(&out, 0x55, sizeof out);
            const int result = BaseImage_LoadFile(&params, nullptr, d.File.empty() ? nullptr : bytes.Data, d.File.size(), &out);
            // A header-only load may accept a file whose damage lies in the data. It holds no
            // pixels then, so nothing is released.
            if (headerOnly && result == 0) { EXPECT_EQ(nullptr, out.Pixels); continue; } // damage past the header
            EXPECT_EQ(-1, result);
            EXPECT_EQ(nullptr, out.Pixels);
            EXPECT_EQ(allocations, MemGetTotalAllocNum());
            EXPECT_GT(ReadLog().size(), logBefore);
        }
    }
    EXPECT_EQ(0, std::memcmp(keptCopy.data(), kept.Pixels, keptCopy.size()));
    BaseImage_Release(&kept);
}

// Random damage to the good fixtures' bytes (the magic kept, so the built-in readers see them):
// whatever a reader makes of them, it reads only the file's bytes and writes only its pixels.
TEST_F(ImageReaders, Damaged_RandomBytesNeverLeaveTheBuffers)
{
    Bytes block;
    for (int i = 0; i < 6; ++i) AddSolidColourBlock(block, 0x00ff00);
    const Bytes goods[] = {MakeBmp({4, 2, 16, false, {}, 40}, 9, 5),  MakeBmp({8, 1, 16, false, {}, 40}, 9, 5),
                           MakeBmp({1, 0, 2, true, {}, 40}, 9, 5),    MakeBmp({16, 3, 8, false, {0xf00, 0xf0, 0xf}, 40}, 9, 5),
                           MakeBmp({24, 0, 16, false, {}, 40}, 9, 5), MakeDxtChain("DXT5"), MakeDxtChain("DXT1", 71),
                           MakeBgra(3, 3, true),                      MakeDbim({6, 6, 16, 3, 1, 1, 0, 0, 0, 4, 0, {}}, block)};
    // A fixed start value makes the same damage in each run, so a failure can be repeated.
    std::uint32_t state = 12345;
    // The low bits of such a generator repeat after short cycles, so the lowest eight are dropped
    // before the remainders are taken.
    auto next = [&state] { state = state * 1103515245u + 12345u; return state >> 8; };
    int decoded = 0;
    for (const Bytes &good : goods)
        for (int round = 0; round < 120; ++round)
        {
            Bytes file = good;
            const int changes = 1 + int(next() % 4);
            for (int i = 0; i < changes; ++i)
            {
                // Mostly the headers (where sizes and offsets live), sometimes the data.
                std::size_t span = next() % 4 ? (file.size() < 160 ? file.size() : 160) : file.size();
                // The first four bytes are left alone, which keeps the magic whole. The range
                // relies on each good file being longer than that.
                std::size_t at = 4 + next() % (span - 4);
                // About one change in three writes 0xff, which turns size and offset fields into
                // very large or negative values more often than chance would.
                file[at] = std::uint8_t(next() % 3 == 0 ? 0xff : next());
            }
            // One file in five is also cut, to a length between 4 bytes and one less than before.
            if (next() % 5 == 0) file.resize(4 + next() % (file.size() - 4));
            Guarded bytes(file);
            BaseImageLoadParams params;
            BaseImage_InitLoadParams(&params);
            // Half of the rounds ask for decoding, so that damaged blocks reach the block decoder
            // as well as being kept compressed.
            params.Decompress = int(next() % 2);
            BaseImage out;
            // Either result is accepted here; what matters is that reads stop at the guard page
            // and that the heap check after the loop finds no write outside a block.
            if (BaseImage_LoadFile(&params, nullptr, bytes.Data, file.size(), &out) == 0)
            {
                ++decoded;
                BaseImage_Release(&out);
            }
        }
    EXPECT_EQ(0, MemHeapErrorCheck());
    EXPECT_GT(decoded, 0); // some damage only changes pixels
}

} // namespace
