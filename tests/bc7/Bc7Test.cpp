// The BC7 decoder: its partition tables agree with their anchors, the bit layout of a block
// built by hand, the reserved block, the base image's decompression of BC7 pictures (edges
// that are not whole blocks too), and every block of the outside encoder's files, all eight
// modes among them, decoded exactly as that encoder decodes them.
#include <gtest/gtest.h>
#include "Bc7Fixtures.h"
#include "OvBaseImage.h"
#include "OvImageBc7.h"
#include "OvMemory.h"
#include <cstring>

namespace
{
// Writes fields from the least significant bit of the block on, as the format stores them.
struct BlockWriter
{
    std::uint8_t Block[16] = {};
    int Position = 0;
    void Put(int value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++Position)
            if ((value >> i) & 1) Block[Position >> 3] |= static_cast<std::uint8_t>(1 << (Position & 7));
    }
};

int Mix(int e0, int e1, int weight) { return ((64 - weight) * e0 + weight * e1 + 32) >> 6; }

TEST(Bc7, EveryAnchorLiesInTheSubsetItStandsFor)
{
    for (int p = 0; p < 64; ++p)
    {
        EXPECT_EQ(1, Bc7_Partition2[p][Bc7_Anchor2[p]]) << p;
        EXPECT_EQ(1, Bc7_Partition3[p][Bc7_Anchor3Second[p]]) << p;
        EXPECT_EQ(2, Bc7_Partition3[p][Bc7_Anchor3Third[p]]) << p;
        EXPECT_EQ(0, Bc7_Partition2[p][0]);
        EXPECT_EQ(0, Bc7_Partition3[p][0]);
    }
}

TEST(Bc7, ModeSixBlockBuiltByHandDecodesFieldByField)
{
    // Mode 6: 7-bit endpoints with a P-bit each, alpha included, 4-bit indices (3 for texel 0).
    BlockWriter w;
    w.Put(1 << 6, 7);
    const int ends[4][2] = {{127, 0}, {0, 127}, {64, 64}, {127, 100}}; // R, G, B, A
    for (const auto &channel : ends)
    {
        w.Put(channel[0], 7);
        w.Put(channel[1], 7);
    }
    w.Put(1, 1); // P-bit of endpoint 0
    w.Put(0, 1); // and of endpoint 1
    for (int i = 0; i < 16; ++i) w.Put(i == 0 ? 0 : i, i == 0 ? 3 : 4);
    ASSERT_EQ(128, w.Position);
    EXPECT_EQ(6, Bc7_BlockMode(w.Block));

    std::uint8_t rgba[64];
    Bc7_DecodeBlock(w.Block, rgba);
    static const int Weights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c)
        {
            int e0 = (ends[c][0] << 1) | 1, e1 = ends[c][1] << 1;
            EXPECT_EQ(Mix(e0, e1, Weights[i]), rgba[i * 4 + c]) << "texel " << i << " channel " << c;
        }
}

TEST(Bc7, ReservedBlockIsTransparentBlack)
{
    std::uint8_t block[16], rgba[64];
    std::memset(block, 0xff, sizeof block);
    block[0] = 0;
    std::memset(rgba, 0x55, sizeof rgba);
    EXPECT_EQ(-1, Bc7_BlockMode(block));
    Bc7_DecodeBlock(block, rgba);
    for (std::uint8_t value : rgba) EXPECT_EQ(0, value);
    for (int mode = 0; mode < 8; ++mode)
    {
        block[0] = static_cast<std::uint8_t>(0x80 | (1 << mode));
        EXPECT_EQ(mode, Bc7_BlockMode(block));
    }
}

// A 6 x 5 BC7 base image (two by two blocks): its decompression keeps the visible texels of
// each block, in B8G8R8A8, for format 6 and its sRGB twin 7 alike.
TEST(Bc7, BaseImageDecompressionClipsTheEdgeBlocks)
{
    for (int format : {6, 7})
    {
        std::uint8_t blocks[4][16];
        for (int b = 0; b < 4; ++b)
            for (int i = 0; i < 16; ++i) blocks[b][i] = static_cast<std::uint8_t>((b * 53 + i * 29 + 7) | (i == 0 ? 1 << (b + 2) : 0));
        BaseImage image = {};
        image.Format = ColorFormat_B8G8R8A8;
        image.Format.Format = static_cast<std::uint8_t>(format);
        image.Format.BitsPerPixel = 8;
        image.Width = 6;
        image.Height = 5;
        image.Pitch = 32;
        image.Pixels = MemAlloc(sizeof blocks, __FILE__, __LINE__);
        ASSERT_NE(nullptr, image.Pixels);
        std::memcpy(image.Pixels, blocks, sizeof blocks);
        ASSERT_EQ(0, BaseImage_Decompress(&image));
        EXPECT_EQ(0, image.Format.Format);
        for (int b = 0; b < 4; ++b)
        {
            std::uint8_t rgba[64];
            Bc7_DecodeBlock(blocks[b], rgba);
            for (int i = 0; i < 16; ++i)
            {
                int x = (b & 1) * 4 + (i & 3), y = (b >> 1) * 4 + (i >> 2);
                if (x >= 6 || y >= 5) continue;
                const std::uint8_t *p = static_cast<const std::uint8_t *>(image.Pixels) + y * image.Pitch + x * 4;
                EXPECT_EQ(rgba[i * 4 + 2], p[0]);
                EXPECT_EQ(rgba[i * 4 + 1], p[1]);
                EXPECT_EQ(rgba[i * 4], p[2]);
                EXPECT_EQ(rgba[i * 4 + 3], p[3]);
            }
        }
        BaseImage_Release(&image);
    }
}

TEST(Bc7Fixtures, EveryBlockDecodesAsTheOutsideEncoderDecodesIt)
{
    std::string folder = Bc7_FixtureFolder();
    if (folder.empty()) GTEST_SKIP() << "no BC7 fixtures: tests/bc7/fixtures.test.sh makes them";
    int blocksOfMode[8] = {};
    for (int seed = 1; seed <= 3; ++seed)
    {
        Bc7Fixture f;
        ASSERT_TRUE(Bc7_LoadFixture(folder, seed, &f)) << seed;
        const int blocksX = (f.Width + 3) / 4, blocksY = (f.Height + 3) / 4;
        int wrong = 0;
        for (int by = 0; by < blocksY; ++by)
            for (int bx = 0; bx < blocksX; ++bx)
            {
                const std::uint8_t *block = f.Blocks() + (by * blocksX + bx) * 16;
                int mode = Bc7_BlockMode(block);
                ASSERT_GE(mode, 0);
                ++blocksOfMode[mode];
                std::uint8_t rgba[64];
                Bc7_DecodeBlock(block, rgba);
                for (int i = 0; i < 16; ++i)
                {
                    int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                    if (x >= f.Width || y >= f.Height) continue;
                    const std::uint8_t *expected = &f.Rgba[(static_cast<std::size_t>(y) * f.Width + x) * 4];
                    if (std::memcmp(expected, rgba + i * 4, 4) != 0 && ++wrong <= 5)
                        ADD_FAILURE() << "seed " << seed << " mode " << mode << " texel (" << x << ", " << y << ")";
                }
            }
        EXPECT_EQ(0, wrong) << "seed " << seed;
    }
    for (int mode = 0; mode < 8; ++mode) EXPECT_GT(blocksOfMode[mode], 0) << "no block of mode " << mode;
}
} // namespace
