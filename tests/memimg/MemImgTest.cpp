// Software images: creation by colour type, views sharing a buffer, fill, copy through the
// colour converter, the blending tables and the blend-graph ramp.
#include <gtest/gtest.h>
#include "MemImgTestUtil.h"
#include "OvMemory.h"

namespace {

TEST(MemImg, CreateChoosesBytesPerPixelAndPitch)
{
    struct Case { int type, alpha, palette, width; int bytes, pitch, shift; } cases[] = {
        {0, 0, 0, 100, 2, 208, -1},  // 16-bit rows rounded up to 16 bytes
        {1, 0, 0, 64, 4, 256, 8},    // a power-of-two pitch keeps its shift
        {0, 1, 0, 10, 4, 48, -1},    // 16-bit colour with alpha takes 32 bits
        {1, 1, 1, 10, 1, 16, 4},     // a palette image drops the alpha flag
        {2, 1, 1, 20, 1, 32, 5},     // single-value types drop both flags
        {3, 0, 0, 20, 2, 48, -1},
    };
    for (const Case &c : cases)
    {
        MEMIMG m = {};
        ASSERT_EQ(0, MemImg_Create(&m, c.width, 3, -1, 0, c.type, c.palette, c.alpha, 1, nullptr)) << c.type;
        EXPECT_EQ(c.bytes, m.Buffer->Format->BytesPerPixel) << c.type;
        EXPECT_EQ(c.pitch, m.Buffer->Pitch) << c.type;
        EXPECT_EQ(c.shift, m.Buffer->PitchShift) << c.type;
        EXPECT_EQ(c.palette && c.type < 2 ? 1 : 0, m.Buffer->UsePalette) << c.type;
        EXPECT_EQ(0, m.Buffer->UsePalette && m.Buffer->UseAlpha);
        EXPECT_EQ(c.alpha && !c.palette && c.type < 2, m.Alpha != nullptr) << c.type; // the alpha plane
        MemImg_Release(&m);
    }
    MEMIMG m = {};
    EXPECT_EQ(-1, MemImg_Create(&m, 0, 3, -1, 0, 1, 0, 0, 0, nullptr));
    EXPECT_EQ(-1, MemImg_Create(&m, 8, 3, 8, 0, 1, 0, 0, 0, nullptr)); // pitch shorter than a row
    EXPECT_EQ(-1, MemImg_Create(&m, 8, 3, -1, 0, 7, 0, 0, 0, nullptr));
    EXPECT_EQ(-1, MemImg_Create(&m, 0x20000000, 1, -1, 0, 1, 0, 0, 0, nullptr)); // row bytes past int
    EXPECT_FALSE(MemImg_IsValid(&m));
}

TEST(MemImg, ViewsShareTheBufferUntilTheLastIsReleased)
{
    int before = MemGetTotalAllocNum();
    MEMIMG whole = {}, part = {}, outside = {}, nested = {};
    ASSERT_EQ(0, MemImg_CreateSimple(&whole, 16, 8, 1));
    MemImg_Fill(&whole, nullptr, 0xff000000u);
    ASSERT_EQ(0, MemImg_SubView(&part, &whole, 4, 2, 8, 4));
    ASSERT_EQ(0, MemImg_SubView(&nested, &part, 1, 1, 2, 2));
    EXPECT_EQ(3, whole.Buffer->RefCount);
    // A rectangle reaching past the source leaves the output untouched.
    EXPECT_EQ(-1, MemImg_SubView(&outside, &part, 7, 0, 2, 2));
    EXPECT_EQ(-1, MemImg_SubView(&outside, &part, -1, 0, 2, 2));
    EXPECT_FALSE(MemImg_IsValid(&outside));

    const int rect[4] = {0, 0, 1, 1};
    MemImg_Fill(&nested, rect, 0xff123456u);
    EXPECT_EQ(0xff123456u, TestMemImg_Get(&whole, 5, 3)); // the nested view's origin
    EXPECT_EQ(0xff000000u, TestMemImg_Get(&whole, 4, 2));

    MemImg_Release(&whole);
    MemImg_Release(&part);
    ASSERT_TRUE(MemImg_IsValid(&nested));
    EXPECT_EQ(0xff123456u, TestMemImg_Get(&nested, 0, 0));
    MemImg_Release(&nested);
    EXPECT_FALSE(MemImg_IsValid(&nested));
    EXPECT_EQ(-1, MemImg_Release(&nested));
    EXPECT_EQ(before, MemGetTotalAllocNum());
}

TEST(MemImg, CallerMemoryIsUsedAndNotFreed)
{
    alignas(16) std::uint8_t memory[4 * 32] = {};
    MEMIMG m = {};
    ASSERT_EQ(0, MemImg_Create(&m, 4, 4, 32, 0, 1, 0, 0, 0, memory));
    MemImg_Fill(&m, nullptr, 0xffabcdefu);
    MemImg_Release(&m);
    std::uint32_t v;
    std::memcpy(&v, memory + 3 * 32 + 12, 4);
    EXPECT_EQ(0xffabcdefu, v);
}

TEST(MemImg, FillClipsTheRectangle)
{
    struct Case { int rect[4]; int left, top, right, bottom; } cases[] = {
        {{2, 1, 5, 3}, 2, 1, 5, 3},
        {{-3, -3, 2, 2}, 0, 0, 2, 2},
        {{6, 4, 20, 20}, 6, 4, 8, 6},
        {{5, 3, 2, 1}, 0, 0, 0, 0}, // right-to-left is empty, not flipped
        {{9, 0, 12, 6}, 0, 0, 0, 0},
    };
    for (const Case &c : cases)
        for (int type = 0; type < 2; ++type)
        {
            MEMIMG m = {};
            ASSERT_EQ(0, MemImg_CreateSimple(&m, 8, 6, type));
            MemImg_Fill(&m, nullptr, 0);
            MemImg_Fill(&m, c.rect, 0xffffffffu);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    ASSERT_EQ(in ? 0xffffffffu : 0xff000000u, TestMemImg_Get(&m, x, y)) << type << " " << x << "," << y;
                }
            MemImg_Release(&m);
        }
}

TEST(MemImg, BltConvertsFormatsAndClipsBothSides)
{
    MEMIMG source = {}, dest = {};
    ASSERT_EQ(0, MemImg_CreateSimple(&source, 4, 4, 1));
    ASSERT_EQ(0, MemImg_CreateSimple(&dest, 4, 4, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) TestMemImg_Set(&source, x, y, 0xff000000u | static_cast<std::uint32_t>(x * 0x40) << 16 | static_cast<std::uint32_t>(y * 0x40));
    MemImg_Fill(&dest, nullptr, 0);
    // Source rectangle 1..4 placed at (-1, 2): only source columns 2..3 and row 1..2 land.
    const int rect[4] = {1, 1, 4, 4};
    EXPECT_EQ(0, MemImg_Blt(&dest, &source, rect, -1, 2));
    EXPECT_EQ(0xff840042u, TestMemImg_Get(&dest, 0, 2)); // source (2, 1): 0x80 and 0x40 kept to 5 bits
    EXPECT_EQ(0xff000000u, TestMemImg_Get(&dest, 0, 0));
    EXPECT_EQ(0xff000000u | 0xc6u << 16 | 0x84u, TestMemImg_Get(&dest, 1, 3)); // x 3, y 2
    EXPECT_EQ(0xff000000u, TestMemImg_Get(&dest, 2, 2));
    EXPECT_EQ(-1, MemImg_Blt(&dest, nullptr, nullptr, 0, 0));
    MemImg_Release(&source);
    MemImg_Release(&dest);
}

TEST(MemImg, BlendTablesHoldTheirProducts)
{
    MemImg_InitTables();
    struct Case { int j, v, product; } signedCases[] = {{255, -255, -255}, {128, -255, -128}, {128, 255, 128}, {0, 77, 0}, {100, -3, -1}};
    for (const Case &c : signedCases) EXPECT_EQ(c.product, MemImg_SignedMulTable[c.j][c.v + 255]) << c.j << " " << c.v;
    EXPECT_EQ(127, MemImg_MulTable[255][127]);
    EXPECT_EQ(63, MemImg_MulTable[128][127]);
    EXPECT_EQ(17, MemImg_Lerp6Table[63][17][40]); // n = 63 is all of a
    EXPECT_EQ(40, MemImg_Lerp6Table[0][17][40]);
    EXPECT_EQ((31 * 60 + 32 * 2) / 63, MemImg_Lerp6Table[31][60][2]);
}

TEST(MemImg, BlendGraphRampNarrowsToAHardEdge)
{
    MemImg_SetBlendGraphParam(128, 63);
    EXPECT_EQ(0, MemImg_BlendGraphTable[0]);
    EXPECT_EQ(255, MemImg_BlendGraphTable[255]);
    int rising = 0;
    for (int i = 1; i < 256; ++i) rising += MemImg_BlendGraphTable[i] > MemImg_BlendGraphTable[i - 1];
    EXPECT_GT(rising, 20); // a ramp, not a step

    // Range -1 divided by zero before; now it is the hard edge of range 0 at the border.
    for (int range : {0, -1, -100})
    {
        MemImg_SetBlendGraphParam(100, range);
        EXPECT_EQ(0, MemImg_BlendGraphTable[99]) << range;
        EXPECT_EQ(156, MemImg_BlendGraphTable[100]) << range;
        EXPECT_EQ(255, MemImg_BlendGraphTable[101]) << range;
    }
}

TEST(MemImg, SettersClampAndRefuse)
{
    EXPECT_EQ(0, MemImg_SetBlendMode(2, 300));
    EXPECT_EQ(255, MemImg_GetDrawSettings()->BlendParam);
    EXPECT_EQ(-1, MemImg_SetBlendMode(9, 10));
    EXPECT_EQ(2, MemImg_GetDrawSettings()->BlendMode);
    EXPECT_EQ(0, MemImg_SetDrawBright(-4, 128, 999));
    EXPECT_EQ(0, MemImg_GetDrawSettings()->DrawBright[0]);
    EXPECT_EQ(255, MemImg_GetDrawSettings()->DrawBright[2]);
    TestMemImg_ResetSettings();
}

} // namespace
