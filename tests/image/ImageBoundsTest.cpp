// The readers' bounds, one by one: every length, index, pitch, count, size and offset that
// guards a read or a write gets a file exactly at its limit (accepted, pixels right) and the
// same file one step past it (refused with -1 and its log line, or clipped where the reader
// clips, pixels unchanged). A bound moved by one changes one of the two results. Then the
// picture size limit. Portable: also runs in the native build, under AddressSanitizer.
#include <gtest/gtest.h>
#include "ImageBoundFixtures.h"
#include "OvImageReaders.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvTestGuarded.h"
#include "OvTestLog.h"
#include "../../Source/Library/Include/Orvex.h"
#include <string>

using namespace fixtures;

namespace {

class ImageBounds : public ::testing::Test
{
protected:
    int AllocStart = 0;
    void SetUp() override
    {
        Log_AddText(OV_T("image bounds test\n")); // the log exists before the first refusal is looked for
        BaseImage_Initialize();
        AllocStart = MemGetTotalAllocNum();
    }
    void TearDown() override
    {
        SetPictureSizeLimit(IMAGE_PICTURE_LIMIT_DEFAULT);
        EXPECT_EQ(AllocStart, MemGetTotalAllocNum());
    }
};

// Loads from bytes that end where readable memory ends.
int Load(const Bytes &file, BaseImage *out, int headerOnly = 0)
{
    GuardedText bytes(std::string(file.begin(), file.end()));
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    params.HeaderOnly = headerOnly;
    return BaseImage_LoadFile(&params, nullptr, bytes.Text, file.size(), out);
}

TEST_F(ImageBounds, EachBoundAcceptsItsLimitAndRefusesOrClipsOnePast)
{
    for (const Bound &b : Bounds())
    {
        SCOPED_TRACE(b.Name);
        BaseImage image;
        ASSERT_EQ(0, Load(b.AtLimit, &image)) << "at the limit";
        ASSERT_GE(BaseImage_DataSize(&image) * image.FaceCount, std::int64_t(b.Pixels.size()));
        EXPECT_EQ(b.Pixels, Bytes(static_cast<std::uint8_t *>(image.Pixels), static_cast<std::uint8_t *>(image.Pixels) + b.Pixels.size()));
        BaseImage_Release(&image);

        const std::size_t logBefore = ReadLog().size();
        const int allocations = MemGetTotalAllocNum();
        const int result = Load(b.Past, &image);
        if (!b.PastLog)
        {
            ASSERT_EQ(0, result) << "clipped";
            EXPECT_EQ(b.Pixels, Bytes(static_cast<std::uint8_t *>(image.Pixels), static_cast<std::uint8_t *>(image.Pixels) + b.Pixels.size()));
            BaseImage_Release(&image);
            continue;
        }
        EXPECT_EQ(-1, result) << "past the limit";
        EXPECT_EQ(nullptr, image.Pixels);
        EXPECT_EQ(allocations, MemGetTotalAllocNum());
        EXPECT_NE(std::string::npos, ReadLog().find(b.PastLog, logBefore)) << b.PastLog;
    }
    EXPECT_EQ(0, MemHeapErrorCheck());
}

// ImageMagick codes RLE rows to whole 32-bit words: for a width of 5 every row holds 8 pixels,
// the last 3 in the padding. Windows shows such a file; so does the reader, the padding dropped.
TEST_F(ImageBounds, RleRowsCodedIntoTheirPaddingAreClippedAtTheRowsEnd)
{
    // As ImageMagick writes a 5 x 2 picture (red with one blue pixel at the top, second from the
    // left) as BMP3 RLE8: a run of 8, then runs of 1, 1 and 6.
    const Bytes magick8 = Rle8(5, 2, {8, 0, 0, 0, 1, 0, 1, 1, 6, 0, 0, 0, 0, 1});
    const Bytes rle4 = Rle4(5, 2, {8, 0x00, 0, 0, 0, 8, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 1});
    for (const Bytes &file : {magick8, rle4})
    {
        BaseImage image;
        ASSERT_EQ(0, Load(file, &image));
        EXPECT_EQ(5, image.Width);
        EXPECT_EQ(8, image.Pitch);
        EXPECT_EQ(Join({{0, 1, 0, 0, 0, 0, 0, 0}, Bytes(8, 0)}),
                  Bytes(static_cast<std::uint8_t *>(image.Pixels), static_cast<std::uint8_t *>(image.Pixels) + 16));
        BaseImage_Release(&image);
    }
    EXPECT_EQ(0, MemHeapErrorCheck());
}

// ---- The picture size limit ----

TEST_F(ImageBounds, PictureSizeLimitRefusesLargerPicturesInEveryReaderBeforeAllocating)
{
    Bytes block;
    AddSolidColourBlock(block, 0xff0000);
    AddSolidColourBlock(block, 0x00ff00);
    struct Case { const char *Name; Bytes File; long long Pixels; const char *Size; };
    const Case cases[] = {
        {"BMP", MakeBmp({24, 0, 16, false, {}, 40}, 6, 3), 18, "6 x 3"},
        {"BMP RLE4", MakeBmp({4, 2, 16, false, {}, 40}, 9, 5), 45, "9 x 5"},
        {"DDS", Dds(4, 2, Counting(32)), 8, "4 x 2"},
        {"BGRA", Bgra(3, 2, false, 24), 6, "3 x 2"},
        {"DBIM", Dbim(8, 4, 16, 1, 1, block, 1), 32, "8 x 4"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        BaseImage image;
        ASSERT_EQ(0, SetPictureSizeLimit(c.Pixels));
        ASSERT_EQ(0, Load(c.File, &image));
        BaseImage_Release(&image);
        ASSERT_EQ(0, SetPictureSizeLimit(c.Pixels - 1));
        for (int headerOnly : {0, 1})
        {
            const std::size_t logBefore = ReadLog().size();
            const int allocations = MemGetTotalAllocNum();
            EXPECT_EQ(-1, Load(c.File, &image, headerOnly));
            EXPECT_EQ(allocations, MemGetTotalAllocNum());
            const std::string line = ReadLog().substr(logBefore);
            EXPECT_NE(std::string::npos, line.find(std::string(c.Size) + u8" が読み込める上限の " + std::to_string(c.Pixels - 1) + u8" ピクセルを超えています"))
                << line;
        }
    }
    const std::size_t logBefore = ReadLog().size();
    EXPECT_EQ(-1, SetPictureSizeLimit(0));
    EXPECT_NE(std::string::npos, ReadLog().find("SetPictureSizeLimit", logBefore));
}

// 200 bytes of RLE4 declaring 13 x 83,886,080 pixels: 1.34 GB of index rows, refused by the
// default limit of 64 M pixels before any of it is allocated. The default sits exactly at
// 8192 x 8192 ("BGRA" headers without data: past the limit the size refuses, at it the data).
TEST_F(ImageBounds, DefaultLimitRefusesAFewBytesDeclaringGigabytes)
{
    Bytes runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), {13, 0x12, 0, 0});
    Bytes file = Rle4(13, 83886080, runs);
    file.resize(200, 0);
    Put32(file, 2, 200);
    MemResetPeakAllocSize();
    const std::uint64_t before = MemGetTotalAllocSize();
    const std::size_t logBefore = ReadLog().size();
    BaseImage image;
    EXPECT_EQ(-1, Load(file, &image));
    EXPECT_LT(MemResetPeakAllocSize(), before + (1u << 20));
    EXPECT_NE(std::string::npos, ReadLog().find(u8"13 x 83886080 が読み込める上限の 67108864 ピクセルを超えています", logBefore));

    const std::size_t logAt = ReadLog().size();
    EXPECT_EQ(-1, Load(Bgra(8192, 8192, false, 0), &image, 1));
    EXPECT_EQ(std::string::npos, ReadLog().find(u8"上限", logAt));
    EXPECT_NE(std::string::npos, ReadLog().find(BGRA_DAMAGED, logAt));
    EXPECT_EQ(-1, Load(Bgra(8192, 8193, false, 0), &image, 1));
    EXPECT_NE(std::string::npos, ReadLog().find(u8"8192 x 8193 が読み込める上限の 67108864", logAt));
}

} // namespace
