// Colour formats, base images, half floats, the converter and software images.
#include <gtest/gtest.h>
#include "OvBaseImage.h"
#include "OvMemImg.h"
#include "OvMemory.h"
#include <cstring>

namespace {

// The masks are given as red, green, blue and alpha. The alpha mask is zero, so unpacking with
// this format reports alpha 0.
const ColorFormat Rgb565 = ColorFormat_Make(16, 0xf800, 0x7e0, 0x1f, 0);

TEST(ColorFormat, PackAndUnpackFollowChannelWidths)
{
    // Red 255 becomes 31 << 11 = 0xF800 and green 128 becomes 32 << 5 = 0x400, which together make
    // 0xFC00.
    EXPECT_EQ(0xFC00u, ColorFormat_Pack(&Rgb565, 255, 128, 0, 255));
    EXPECT_EQ(0xFF010203u, ColorFormat_Pack(&ColorFormat_B8G8R8X8, 1, 2, 3, 0));
    EXPECT_EQ(0x04030201u, ColorFormat_Pack(&ColorFormat_R8G8B8A8, 1, 2, 3, 4));
    int r, g, b, a;
    ColorFormat_Unpack(&Rgb565, 0xFC00, &r, &g, &b, &a);
    EXPECT_EQ(255, r);
    // Six-bit green 32 scales as 32 * 255 / 63, cut down to 129; repeating its high bits would
    // give 130 instead.
    EXPECT_EQ(129, g);
    EXPECT_EQ(0, b);
    EXPECT_EQ(0, a);
    // A null output pointer skips that channel, here green.
    ColorFormat_Unpack(&ColorFormat_B8G8R8A8, 0x80112233, &r, nullptr, &b, &a);
    EXPECT_EQ(0x11, r);
    EXPECT_EQ(0x33, b);
    EXPECT_EQ(0x80, a);
}

TEST(ColorFormat, PaletteFormatPacksToNearestEntry)
{
    // This must be a copy: the lookup returns a pointer into a shared static table, and the lines
    // below overwrite the palette.
    ColorFormat palette = *BaseImage_GetSoftwareFormat(1, 0, 1);
    ASSERT_TRUE(ColorFormat_IsPalette(&palette));
    std::memset(palette.Palette, 0, sizeof palette.Palette);
    palette.PaletteMaxIndex = 1;
    palette.Palette[4] = palette.Palette[5] = palette.Palette[6] = 255; // entry 1 white, entry 0 black
    // Grey 200 is 55 away from white and 200 from black, so entry 1 wins. Grey 100 is nearer to
    // black.
    EXPECT_EQ(1u, ColorFormat_Pack(&palette, 200, 200, 200, 0));
    EXPECT_EQ(0u, ColorFormat_Pack(&palette, 100, 100, 100, 0));
    EXPECT_FALSE(ColorFormat_IsPalette(BaseImage_GetSoftwareFormat(2, 0, 0)));
}

TEST(ColorFormat, MasksGiveShiftsWidthsAndSpare)
{
    ColorFormat f;
    ColorFormat_FromMasks(&f, 32, 0xff0000, 0xff00, 0xff, 0);
    EXPECT_EQ(16, f.ShiftR);
    EXPECT_EQ(8, f.BitsG);
    // Bits that no channel mask claims become the spare field: the three masks cover bits 0 to 23,
    // which leaves eight bits from bit 24.
    EXPECT_EQ(0xff000000u, f.MaskSpare);
    EXPECT_EQ(24, f.SpareShift);
    EXPECT_EQ(8, f.SpareBits);
    const ColorFormat *alpha16 = BaseImage_GetSoftwareFormat(0, 1, 0);
    EXPECT_EQ(4, alpha16->BytesPerPixel);
    EXPECT_EQ(0xff000000u, alpha16->MaskSpare);
}

// Whole-process tables never come from the tracked heap, so a clean run's report stays empty.
TEST(ColorFormat, SoftwareFormatsAreStaticTables)
{
    // The count is read before the first lookup here, so a table allocated on demand would show up
    // as a difference.
    int before = MemGetTotalAllocNum();
    const ColorFormat *first = BaseImage_GetSoftwareFormat(1, 1, 0);
    EXPECT_EQ(first, BaseImage_GetSoftwareFormat(1, 1, 0));
    EXPECT_EQ(nullptr, BaseImage_GetSoftwareFormat(4, 0, 0));
    EXPECT_EQ(before, MemGetTotalAllocNum());
}

TEST(HalfFloat, ConvertsTheStatedValues)
{
    EXPECT_EQ(0x3C00, FloatToHalf(1.0f));
    EXPECT_EQ(1.0f, HalfToFloat(0x3C00));
    // One millionth is below the smallest normal half, about 6.1e-5, and becomes zero rather than
    // a subnormal.
    EXPECT_EQ(0, FloatToHalf(1.0e-6f));
    EXPECT_EQ(0.0f, HalfToFloat(0));
    EXPECT_EQ(0xBC00, FloatToHalf(-1.0f));
}

TEST(BaseImage, DataSizeAddsMipLevels)
{
    BaseImage image = {};
    image.Format.Format = 1;
    image.Width = image.Height = 256;
    image.MipCount = 3;
    // Format 1 takes half a byte per pixel, so 256 x 256 needs 32768 bytes and each halved level a
    // quarter of the one before. Only the header is read; Pixels is null here.
    EXPECT_EQ(32768 + 8192 + 2048, BaseImage_DataSize(&image));
    image.Format.Format = 9;
    EXPECT_EQ(-1, BaseImage_DataSize(&image));
}

TEST(BaseImage, SubImageChecksBoundsAndMirrorReversesRows)
{
    BaseImage image;
    ASSERT_EQ(0, BaseImage_CreateB8G8R8A8(4, 2, &image));
    for (int x = 0; x < 4; ++x) BaseImage_SetPixel(&image, x, 0, x * 10, 0, 0, 255);
    BaseImage sub;
    EXPECT_EQ(-1, BaseImage_SubImage(&image, 2, 0, 5, 1, &sub));
    EXPECT_EQ(-1, BaseImage_SubImage(&image, 2, 0, 2, 1, &sub));
    image.MipCount = 1;
    ASSERT_EQ(0, BaseImage_SubImage(&image, 1, 0, 3, 1, &sub));
    int r;
    BaseImage_GetPixel(&sub, 0, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(10, r);
    // Mirroring works in place: the red values 0, 10, 20, 30 of row 0 become 30, 20, 10, 0.
    ASSERT_EQ(0, BaseImage_MirrorX(&image));
    BaseImage_GetPixel(&image, 0, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(30, r);
    EXPECT_EQ(-1, BaseImage_GetPixel(&image, 4, 0, &r, nullptr, nullptr, nullptr));
    BaseImage_Release(&image);
    EXPECT_EQ(nullptr, image.Pixels);
}

TEST(BaseImage, DecompressesDxt1Block)
{
    // One 4 x 4 block: colour 0 pure red, colour 1 pure blue, every texel index 1.
    std::uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};
    BaseImage image = {};
    image.Format.Format = 1;
    image.Width = image.Height = 4;
    image.MipCount = 1;
    // The block goes on the heap because the image owns its pixels and BaseImage_Release gives
    // them back. A pointer to the local array would not do.
    image.Pixels = OV_ALLOC(8);
    std::memcpy(image.Pixels, block, 8);
    ASSERT_EQ(0, BaseImage_Decompress(&image));
    // Each 0x55 byte holds four two-bit indices of 1, so even the last texel takes colour 1,
    // stored low byte first as 0x001F.
    EXPECT_EQ(0xFF0000FFu, BaseImage_GetPixelARGB(&image, 3, 3));
    BaseImage_Release(&image);
}

TEST(ConvertImageColor, WidensAndNarrowsChannels)
{
    std::uint16_t source[2] = {0xF800, 0x001F}; // red, blue in 5-6-5
    std::uint32_t dest[2] = {};
    ColorConvertRequest q = {};
    q.Dest = dest; q.DestPitch = 8; q.DestFormat = &ColorFormat_B8G8R8A8;
    q.Source = source; q.SourcePitch = 4; q.SourceFormat = &Rgb565;
    q.SourceRight = 2; q.SourceBottom = 1;
    ASSERT_EQ(0, ConvertImageColor(&q));
    // The dedicated 16-to-32-bit loop keeps a widened channel at the top of its byte.
    EXPECT_EQ(0xFFF80000u, dest[0]);
    // Five-bit 31 shifted left by three gives 0xF8, not 0xFF. The source has no alpha, so the
    // result is opaque.
    EXPECT_EQ(0xFF0000F8u, dest[1]);

    std::uint16_t back[2] = {};
    ColorConvertRequest n = {};
    n.Dest = back; n.DestPitch = 4; n.DestFormat = &Rgb565;
    n.Source = dest; n.SourcePitch = 8; n.SourceFormat = &ColorFormat_B8G8R8A8;
    n.SourceRight = 2; n.SourceBottom = 1;
    n.Mirror = 1;
    ASSERT_EQ(0, ConvertImageColor(&n));
    // Mirror swaps the two pixels, so blue comes first. Narrowing 0xF8 drops the three low bits
    // and restores 31, so the round trip loses nothing.
    EXPECT_EQ(0x001F, back[0]);
    EXPECT_EQ(0xF800, back[1]);
    n.SourceRight = 0;
    EXPECT_EQ(-1, ConvertImageColor(&n));
}

TEST(MemImg, PitchFollowsRowBytesRoundedTo16)
{
    MEMIMG a = {}, b = {};
    ASSERT_EQ(0, MemImg_Create(&a, 100, 4, -1, 0, 0, 0, 0, 0, nullptr));
    // The row takes 100 * 2 = 200 bytes, rounded up to 208. That is no power of two, so PitchShift
    // is -1; 256 below gives shift 8.
    EXPECT_EQ(208, a.Buffer->Pitch);
    EXPECT_EQ(-1, a.Buffer->PitchShift);
    ASSERT_EQ(0, MemImg_Create(&b, 64, 4, -1, 0, 1, 0, 0, 0, nullptr));
    EXPECT_EQ(256, b.Buffer->Pitch);
    EXPECT_EQ(8, b.Buffer->PitchShift);
    EXPECT_EQ(-1, MemImg_Create(&b, 64, 4, -1, 0, 1, 0, 0, 0, nullptr)); // already valid
    MemImg_Release(&a);
    MemImg_Release(&b);
}

TEST(MemImg, SharedBufferLivesUntilLastView)
{
    int before = MemGetTotalAllocNum();
    MEMIMG whole = {}, part = {}, outside = {};
    ASSERT_EQ(0, MemImg_CreateSimple(&whole, 32, 32, 1));
    ASSERT_EQ(0, MemImg_SubView(&part, &whole, 8, 8, 8, 8));
    EXPECT_EQ(2, whole.Buffer->RefCount);
    // Columns 30 to 37 pass the 32-pixel width, so the view is refused, not clipped. It stays
    // invalid and needs no release.
    EXPECT_EQ(-1, MemImg_SubView(&outside, &whole, 30, 0, 8, 8));
    EXPECT_FALSE(MemImg_IsValid(&outside));
    MemImg_Release(&whole);
    // Releasing the whole image only drops the count from 2 to 1. The fill that follows would
    // write to freed memory if the buffer went with its first owner.
    ASSERT_TRUE(MemImg_IsValid(&part));
    MemImg_Fill(&part, nullptr, 0xFFFFFFFF);
    MemImg_Release(&part);
    EXPECT_EQ(before, MemGetTotalAllocNum());
}

} // namespace
