// The colour converter's dedicated loops (16- and 32-bit layouts into each other, transparent
// colour on identical layouts), palette alpha, and the data size of block formats and levels.
#include <gtest/gtest.h>
#include "OvBaseImage.h"

namespace {

// Checks ConvertImageColor and BaseImage_DataSize against fixed expected values. The colour tests
// send a few pixels through a request and compare the stored 32-bit results, so channel order,
// alpha and untouched pixels all show. The size test needs no pixels, just a format code,
// dimensions, pitch and level count.
const ColorFormat F565 = ColorFormat_Make(16, 0xf800, 0x7e0, 0x1f, 0);
const ColorFormat F555 = ColorFormat_Make(16, 0x7c00, 0x3e0, 0x1f, 0);
const ColorFormat F1555 = ColorFormat_Make(16, 0x7c00, 0x3e0, 0x1f, 0x8000);
const ColorFormat F4444 = ColorFormat_Make(16, 0xf00, 0xf0, 0xf, 0xf000);

// Converts a 1 x 1 rectangle held in a 32-bit word, with a 16-bit pixel or a palette index in its
// low bytes. dest starts at 0, so bytes that a 16-bit result does not write compare as 0.
std::uint32_t ConvertOne(const ColorFormat &from, std::uint32_t value, const ColorFormat &to, int dither = 0)
{
    std::uint32_t source = value, dest = 0;
    ColorConvertRequest q = {};
    q.Dest = &dest;
    q.DestPitch = 4;
    q.DestFormat = &to;
    q.Source = &source;
    q.SourcePitch = 4;
    q.SourceFormat = &from;
    q.SourceRight = q.SourceBottom = 1;
    q.Dither = dither;
    EXPECT_EQ(0, ConvertImageColor(&q));
    return dest;
}

TEST(ColorConvert, DedicatedLoopsShiftChannelsToTheTopOfTheirField)
{
    struct Case { const char *Name; const ColorFormat *From; std::uint32_t Value; const ColorFormat *To; int Dither; std::uint32_t Expected; };
    // By plain shifts, 5-6-5 white gives 31 << 3 = 0xf8, 63 << 2 = 0xfc and 0xf8 again. The other
    // way, 0x12345678 has red 0x34 >> 3 = 6, green 0x56 >> 2 = 21 and blue 0x78 >> 3 = 15, packed
    // as 0x32af.
    const Case cases[] = {
        {"5-6-5 white to X8 (spare set)", &F565, 0xffff, &ColorFormat_B8G8R8X8, 0, 0xfff8fcf8},
        {"5-5-5 red to A8: alpha maximum", &F555, 0x7c00, &ColorFormat_B8G8R8A8, 0, 0xfff80000},
        {"1-5-5-5 keeps its alpha bit on top", &F1555, 0xffff, &ColorFormat_B8G8R8A8, 0, 0x80f8f8f8},
        {"4-4-4-4 to A8", &F4444, 0xf84c, &ColorFormat_B8G8R8A8, 0, 0xf08040c0},
        {"A8 to 5-6-5 drops low bits", &ColorFormat_B8G8R8A8, 0x12345678, &F565, 0, 0x32af},
        {"A8 to 4-4-4-4", &ColorFormat_B8G8R8A8, 0x12345678, &F4444, 0, 0x1357},
        // With dithering on, the general path widens to the full range instead.
        {"5-6-5 red, dither on", &F565, 0xf800, &ColorFormat_B8G8R8A8, 1, 0xffff0000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Expected, ConvertOne(*c.From, c.Value, *c.To, c.Dither)) << c.Name;
}

TEST(ColorConvert, TransparentColourOnIdenticalLayoutsWorksOnStoredValues)
{
    const std::uint32_t source[3] = {0x8000ff00, 0x00123456, 0xff00ff00};
    std::uint32_t dest[3] = {1, 2, 3};
    ColorConvertRequest q = {};
    q.Dest = dest;
    q.DestPitch = 12;
    q.DestFormat = &ColorFormat_B8G8R8A8;
    q.Source = source;
    q.SourcePitch = 12;
    q.SourceFormat = &ColorFormat_B8G8R8A8;
    q.SourceRight = 3;
    q.SourceBottom = 1;
    q.UseTransColor = 1;
    // Matched without alpha: 0x8000ff00 and 0xff00ff00 both come out with alpha 0, while
    // 0x00123456 differs and gets alpha 0xff in place of its stored 0.
    q.TransColor = 0x00ff00;
    ASSERT_EQ(0, ConvertImageColor(&q));
    EXPECT_EQ(0x0000ff00u, dest[0]);
    EXPECT_EQ(0xff123456u, dest[1]);
    EXPECT_EQ(0x0000ff00u, dest[2]);

    // Skip-transparent compares the whole stored pixel and leaves the destination as it was.
    std::uint32_t kept[3] = {1, 2, 3};
    q.Dest = kept;
    q.UseTransColor = 0;
    q.SkipTransparent = 1;
    q.TransColor = 0xff00ff00;
    ASSERT_EQ(0, ConvertImageColor(&q));
    EXPECT_EQ(0x8000ff00u, kept[0]);
    EXPECT_EQ(0x00123456u, kept[1]);
    // The one exact match, so the marker 3 stays. Pixel 0 differs from the colour in alpha alone
    // and is copied.
    EXPECT_EQ(3u, kept[2]);
}

TEST(ColorConvert, PaletteWithoutAlphaGivesOpaquePixels)
{
    ColorFormat palette = *BaseImage_GetSoftwareFormat(1, 0, 1);
    palette.Palette[4 * 7 + 2] = 0x40; // entry 7: red 0x40, fourth byte 0
    // The entry's zero fourth byte must not be taken as alpha, or the pixel would come out
    // transparent.
    EXPECT_EQ(0xff400000u, ConvertOne(palette, 7, ColorFormat_B8G8R8A8));
}

TEST(BaseImage, DataSizeCountsWholeBlocksAndRealLevels)
{
    struct Case { int Format, Width, Height, Pitch, Mips; std::int64_t Bytes; };
    // Block formats count every started 4 x 4 block: 6 x 6 at 8 bytes a block takes 4, then 1 for
    // 3 x 3 and 1 for 1 x 1, 48 bytes in all. Format 0 uses the pitch for the first level, 5 rows
    // of 20, then tight rows of 16 and 4 bytes in total.
    const Case cases[] = {
        {1, 256, 256, 512, 3, 32768 + 8192 + 2048},
        {1, 6, 6, 16, 3, (4 + 1 + 1) * 8},
        {1, 4, 4, 8, 3, 8 * 3},
        {5, 1, 1, 16, 1, 16},
        {3, 5, 3, 32, 2, (2 + 1) * 16},
        {0, 5, 5, 20, 3, 100 + 2 * 2 * 4 + 4},
        {0, 3, 2, 16, 1, 32}, // a padded first level keeps its pitch
    };
    for (const Case &c : cases)
    {
        BaseImage image = {};
        image.Format = ColorFormat_B8G8R8A8;
        image.Format.Format = static_cast<std::uint8_t>(c.Format);
        image.Width = c.Width;
        image.Height = c.Height;
        image.Pitch = c.Pitch;
        image.MipCount = c.Mips;
        EXPECT_EQ(c.Bytes, BaseImage_DataSize(&image)) << c.Format << " " << c.Width << "x" << c.Height << " mips " << c.Mips;
    }
}

} // namespace
