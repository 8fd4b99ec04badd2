// Software drawing: fill rule and clipping of fills and triangles, the blend modes, the draw
// brightness, nearest against bilinear filtering, exact quarter turns and plain copies.
#include <gtest/gtest.h>
#include "MemImgTestUtil.h"
#include <cmath>
#include <string>

namespace {

struct TestImage
{
    MEMIMG M = {};
    TestImage(int w, int h, int type, int alpha, std::uint32_t fill)
    {
        MemImg_Create(&M, w, h, -1, 0, type, 0, alpha, 0, nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) TestMemImg_Set(&M, x, y, fill);
    }
    ~TestImage() { MemImg_Release(&M); }
    std::uint32_t operator()(int x, int y) const { return TestMemImg_Get(&M, x, y); }
};

class MemImgDraw : public ::testing::Test
{
protected:
    void SetUp() override { TestMemImg_ResetSettings(); }
    void TearDown() override { TestMemImg_ResetSettings(); }
};

int Channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 255); }

::testing::AssertionResult Near(std::uint32_t expected, std::uint32_t actual, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(Channel(expected, shift) - Channel(actual, shift)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "expected 0x" << expected << ", got 0x" << actual;
    return ::testing::AssertionSuccess();
}

// Rows of '#' (drawn) and '.' (untouched) of the top-left corner of an image.
std::string Coverage(const TestImage &image, int w, int h, std::uint32_t background)
{
    std::string out;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x) out += image(x, y) == background ? '.' : '#';
        out += '\n';
    }
    return out;
}

TEST_F(MemImgDraw, FillRectClipsToDrawAreaAndView)
{
    struct Case { int rect[4]; int area[4]; const char *mask; } cases[] = {
        {{1, 1, 4, 3}, {0, 0, 100, 100}, ".....\n.###.\n.###.\n.....\n"},
        {{-5, -5, 2, 9}, {0, 0, 100, 100}, "##...\n##...\n##...\n##...\n"},
        {{0, 0, 9, 9}, {1, 2, 3, 3}, ".....\n.....\n.##..\n.....\n"},   // right and bottom exclusive
        {{0, 0, 9, 9}, {-4, -4, 99, 99}, "#####\n#####\n#####\n#####\n"},
        {{3, 1, 1, 3}, {0, 0, 100, 100}, ".....\n.....\n.....\n.....\n"}, // reversed corners draw nothing
    };
    for (int type = 0; type < 2; ++type)
        for (const Case &c : cases)
        {
            TestImage dest(5, 4, type, 0, 0xff000000u);
            MemImg_SetDrawArea(c.area[0], c.area[1], c.area[2], c.area[3]);
            EXPECT_EQ(0, MemImg_DrawFillRect(&dest.M, c.rect[0], c.rect[1], c.rect[2], c.rect[3], 0xffffffffu));
            EXPECT_EQ(c.mask, Coverage(dest, 5, 4, 0xff000000u)) << "type " << type;
        }
}

TEST_F(MemImgDraw, TrianglesFollowTheTopLeftRule)
{
    struct Case { float x[3], y[3]; const char *mask; } cases[] = {
        // Centres on the top and left edges are in, those on the long edge out.
        {{0.5f, 4.5f, 0.5f}, {0.5f, 0.5f, 4.5f}, "####..\n###...\n##....\n#.....\n......\n......\n"},
        // The other half of the same square: its long edge is now top-left and in.
        {{4.5f, 0.5f, 4.5f}, {4.5f, 4.5f, 0.5f}, "......\n...#..\n..##..\n.###..\n......\n......\n"},
        // Winding does not matter.
        {{0.5f, 0.5f, 4.5f}, {0.5f, 4.5f, 0.5f}, "####..\n###...\n##....\n#.....\n......\n......\n"},
        // Thin sliver between centres covers nothing; a degenerate one nothing either.
        {{0.6f, 5.0f, 0.6f}, {1.0f, 1.0f, 1.4f}, "......\n......\n......\n......\n......\n......\n"},
        {{0.0f, 3.0f, 6.0f}, {0.0f, 3.0f, 6.0f}, "......\n......\n......\n......\n......\n......\n"},
    };
    for (const Case &c : cases)
    {
        TestImage dest(6, 6, 1, 0, 0xff000000u);
        EXPECT_EQ(0, MemImg_DrawFillTriangle(&dest.M, c.x, c.y, 0xffffffffu));
        EXPECT_EQ(c.mask, Coverage(dest, 6, 6, 0xff000000u));
    }
}

TEST_F(MemImgDraw, MeshOfTrianglesCoversEachPixelOnce)
{
    // A 6 x 4 grid over (2, 2)-(26, 18) with inner vertices moved to half and quarter pixels,
    // drawn additively with 1 per draw: every pixel of the rectangle must end at exactly 1.
    const int columns = 6, rows = 4;
    float vx[rows + 1][columns + 1], vy[rows + 1][columns + 1];
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i)
        {
            bool innerX = i > 0 && i < columns, innerY = j > 0 && j < rows;
            vx[j][i] = 2.0f + 4 * i + (innerX ? ((i * 7 + j * 3) % 5 - 2) * 0.75f + 0.5f : 0.0f);
            vy[j][i] = 2.0f + 4 * j + (innerY ? ((i * 5 + j * 11) % 7 - 3) * 0.25f : 0.0f);
        }
    TestImage dest(28, 20, 1, 0, 0xff000000u);
    MemImg_SetBlendMode(2, 255);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
        {
            // Corners as (column, row) offsets: a, b, c, d clockwise from the top left. Cells
            // alternate their diagonal, and every third column reverses the winding.
            static const int Split[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{0, 1, 3}, {1, 2, 3}}};
            static const int CornerI[4] = {0, 1, 1, 0}, CornerJ[4] = {0, 0, 1, 1};
            for (const int *tri : Split[(i + j) % 2])
            {
                float x[3], y[3];
                for (int k = 0; k < 3; ++k)
                {
                    int corner = tri[i % 3 == 0 ? 2 - k : k];
                    x[k] = vx[j + CornerJ[corner]][i + CornerI[corner]];
                    y[k] = vy[j + CornerJ[corner]][i + CornerI[corner]];
                }
                MemImg_DrawFillTriangle(&dest.M, x, y, 0xff000001u);
            }
        }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 28; ++x)
        {
            int expected = x >= 2 && x < 26 && y >= 2 && y < 18 ? 1 : 0;
            ASSERT_EQ(expected, Channel(dest(x, y), 0)) << x << "," << y;
        }
}

TEST_F(MemImgDraw, BlendModesMatchTheHardwareEquations)
{
    // Destination (200, 100, 40) alpha 0x40 under a source (40, 200, 240) alpha 0x80.
    struct Case { int mode, param; std::uint32_t rgb; int alpha; } cases[] = {
        {0, 77, 0x28c8f0, 0x80},   // opaque: the parameter does not count
        {1, 255, 0x7896 << 8 | 0x8c, 0x60},
        {2, 255, 0xdcc8a0, 0x80},
        {2, 128, 0xd29664, 0x50},  // parameter halves the source alpha
        {3, 255, 0xb40000, 0x00},
        {4, 255, 0x1f4e26, 0x20},  // multiply ignores alpha for colour, scales the target's alpha
        {1, 0, 0xc86428, 0x40},    // nothing drawn at parameter 0
    };
    for (const Case &c : cases)
        for (int alphaTarget = 0; alphaTarget < 2; ++alphaTarget)
        {
            std::uint32_t expected = static_cast<std::uint32_t>(alphaTarget ? c.alpha : 255) << 24 | c.rgb;
            TestImage dest(3, 1, 1, alphaTarget, 0x40c86428u);
            TestImage source(1, 1, 1, 1, 0x8028c8f0u);
            MemImg_SetBlendMode(c.mode, c.param);
            EXPECT_EQ(0, MemImg_DrawFillRect(&dest.M, 0, 0, 1, 1, 0x8028c8f0u));
            const float x[4] = {1, 2, 2, 1}, y[4] = {0, 0, 1, 1};
            EXPECT_EQ(0, MemImg_DrawImageQuad(&dest.M, &source.M, x, y, 0, 1));
            EXPECT_TRUE(Near(expected, dest(0, 0), 1)) << "fill, mode " << c.mode << " param " << c.param;
            if (c.mode != 0) // mode 0 with source alpha is mode 1 for images
            {
                EXPECT_TRUE(Near(expected, dest(1, 0), 1)) << "image, mode " << c.mode << " param " << c.param;
            }
            EXPECT_EQ(alphaTarget ? 0x40c86428u : 0xffc86428u, dest(2, 0));
        }
}

TEST_F(MemImgDraw, BrightnessTintsFillsAndImages)
{
    TestImage dest(2, 1, 1, 0, 0xff000000u), source(1, 1, 0, 0, 0xffffffffu);
    MemImg_SetDrawBright(255, 128, 0);
    MemImg_DrawFillRect(&dest.M, 0, 0, 1, 1, 0xff80ff40u);
    const float x[4] = {1, 2, 2, 1}, y[4] = {0, 0, 1, 1};
    MemImg_DrawImageQuad(&dest.M, &source.M, x, y, 1, 0);
    EXPECT_TRUE(Near(0xff808000u, dest(0, 0), 1));
    EXPECT_TRUE(Near(0xffff8000u, dest(1, 0), 1));
}

TEST_F(MemImgDraw, NearestAndLinearDifferOnADoubledImage)
{
    // Red | blue over green | white, doubled to 4 x 4 at the origin.
    TestImage source(2, 2, 1, 0, 0);
    TestMemImg_Set(&source.M, 0, 0, 0xffff0000u);
    TestMemImg_Set(&source.M, 1, 0, 0xff0000ffu);
    TestMemImg_Set(&source.M, 0, 1, 0xff00ff00u);
    TestMemImg_Set(&source.M, 1, 1, 0xffffffffu);
    const float x[4] = {0, 4, 4, 0}, y[4] = {0, 0, 4, 4};
    struct Case { int linear, px, py; std::uint32_t argb; } cases[] = {
        {0, 1, 0, 0xffff0000u}, {0, 2, 1, 0xff0000ffu}, {0, 1, 2, 0xff00ff00u}, {0, 3, 3, 0xffffffffu},
        {1, 0, 0, 0xffff0000u},                     // clamped at the edge: the corner texel alone
        {1, 1, 0, 0xffbf0040u}, {1, 2, 0, 0xff4000bfu},
        {1, 0, 1, 0xffbf4000u},                     // 3/4 red, 1/4 green
        {1, 1, 1, 0xff9f4040u},                     // 9/16 red, 3/16 blue, 3/16 green, 1/16 white
        {1, 3, 3, 0xffffffffu},
    };
    for (int type = 0; type < 2; ++type)
    {
        TestImage dest(4, 4, type, 0, 0xff000000u);
        for (const Case &c : cases)
        {
            MemImg_DrawImageQuad(&dest.M, &source.M, x, y, c.linear, 0);
            // 5-6-5 keeps the top bits only: compare with the expected colour stored the same way.
            TestImage probe(1, 1, type, 0, c.argb);
            EXPECT_TRUE(Near(probe(0, 0), dest(c.px, c.py), type ? 2 : 10)) << "linear " << c.linear << " at " << c.px << "," << c.py;
        }
    }
}

TEST_F(MemImgDraw, QuarterTurnsAreExact)
{
    TestImage source(3, 2, 1, 0, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) TestMemImg_Set(&source.M, x, y, 0xff000000u | static_cast<std::uint32_t>(x * 60 + 10) << 16 | static_cast<std::uint32_t>(y * 90 + 5));
    // Corners turned by a quarter about (5, 5.5), as a rotated draw computes them in floats.
    const float angle = 3.14159265f / 2, c = std::cos(angle), s = std::sin(angle);
    float x[4], y[4];
    const float cornerX[4] = {-1.5f, 1.5f, 1.5f, -1.5f}, cornerY[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i)
    {
        x[i] = 5 + cornerX[i] * c - cornerY[i] * s;
        y[i] = 5.5f + cornerX[i] * s + cornerY[i] * c;
    }
    for (int linear = 0; linear < 2; ++linear)
    {
        TestImage dest(10, 10, 1, 0, 0xff000000u);
        MemImg_DrawImageQuad(&dest.M, &source.M, x, y, linear, 0);
        // Turned clockwise on the screen: source (sx, sy) lands on pixel (5 - sy, 4 + sx).
        for (int sy = 0; sy < 2; ++sy)
            for (int sx = 0; sx < 3; ++sx) EXPECT_EQ(source(sx, sy), dest(5 - sy, 4 + sx)) << linear << " " << sx << "," << sy;
        int drawn = 0;
        for (int py = 0; py < 10; ++py)
            for (int px = 0; px < 10; ++px) drawn += dest(px, py) != 0xff000000u;
        EXPECT_EQ(6, drawn);
    }
}

TEST_F(MemImgDraw, UnscaledDrawsCopyEveryFormatPair)
{
    // Kinds: 5-6-5, 5-6-5 with alpha, 32-bit, 32-bit with alpha.
    const int types[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (auto &st : types)
        for (auto &dt : types)
            for (int linear = 0; linear < 2; ++linear)
            {
                TestImage source(5, 3, st[0], st[1], 0), dest(8, 6, dt[0], dt[1], 0xff000000u);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 5; ++x) TestMemImg_Set(&source.M, x, y, 0xff000000u | static_cast<std::uint32_t>(x * 0x330000 + y * 0x5577 + 0x10));
                // Placed at (-2, 4): the left two columns and the last row fall outside.
                const float x[4] = {-2, 3, 3, -2}, y[4] = {4, 4, 7, 7};
                ASSERT_EQ(0, MemImg_DrawImageQuad(&dest.M, &source.M, x, y, linear, 0));
                for (int py = 0; py < 6; ++py)
                    for (int px = 0; px < 8; ++px)
                    {
                        std::uint32_t expected = 0xff000000u;
                        if (px < 3 && py >= 4)
                        {
                            TestImage probe(1, 1, dt[0], dt[1], source(px + 2, py - 4));
                            expected = probe(0, 0);
                        }
                        ASSERT_EQ(expected, dest(px, py)) << st[0] << st[1] << "->" << dt[0] << dt[1] << " linear " << linear << " at " << px << "," << py;
                    }
            }
}

TEST_F(MemImgDraw, SourceAlphaCountsOnlyWhenAsked)
{
    TestImage source(1, 1, 1, 1, 0x80ffffffu);
    const float x[4] = {0, 1, 1, 0}, y[4] = {0, 0, 1, 1};
    struct Case { int mode, useAlpha; std::uint32_t expected; } cases[] = {
        {0, 0, 0xffffffffu}, {0, 1, 0xff808080u}, {1, 0, 0xffffffffu}, {1, 1, 0xff808080u}, {2, 1, 0xff808080u}};
    for (const Case &c : cases)
    {
        TestImage dest(1, 1, 1, 0, 0xff000000u);
        MemImg_SetBlendMode(c.mode, 255);
        MemImg_DrawImageQuad(&dest.M, &source.M, x, y, 0, c.useAlpha);
        EXPECT_TRUE(Near(c.expected, dest(0, 0), 1)) << c.mode << " " << c.useAlpha;
    }
}

TEST_F(MemImgDraw, NonParallelogramIsTwoTrianglesWithoutOverlap)
{
    TestImage source(4, 4, 1, 0, 0xffffffffu), dest(16, 16, 1, 0, 0xff000000u);
    MemImg_SetBlendMode(2, 255);
    MemImg_SetDrawBright(1, 1, 1);
    const float x[4] = {2.3f, 13.0f, 9.5f, 1.0f}, y[4] = {1.0f, 3.2f, 14.5f, 12.0f};
    MemImg_DrawImageQuad(&dest.M, &source.M, x, y, 1, 0);
    int covered = 0;
    for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px)
        {
            ASSERT_LE(Channel(dest(px, py), 0), 1) << px << "," << py;
            covered += Channel(dest(px, py), 0);
        }
    // The quad's area by the shoelace formula, to within its outline's pixels.
    double area = 0;
    for (int i = 0; i < 4; ++i) area += x[i] * y[(i + 1) % 4] - x[(i + 1) % 4] * y[i];
    EXPECT_NEAR(std::fabs(area) / 2, covered, 8.0);
}

TEST_F(MemImgDraw, BadViewsAndCoordinatesAreRefused)
{
    TestImage dest(4, 4, 1, 0, 0xff000000u), source(2, 2, 1, 0, 0xffffffffu);
    MEMIMG palette = {}, invalid = {};
    ASSERT_EQ(0, MemImg_Create(&palette, 4, 4, -1, 0, 1, 1, 0, 0, nullptr));
    const float x[4] = {0, 2, 2, 0}, y[4] = {0, 0, 2, 2}, bad[4] = {0, NAN, 2, 0};
    EXPECT_EQ(-1, MemImg_DrawFillRect(nullptr, 0, 0, 1, 1, 0xffffffffu));
    EXPECT_EQ(-1, MemImg_DrawFillRect(&invalid, 0, 0, 1, 1, 0xffffffffu));
    EXPECT_EQ(-1, MemImg_DrawFillRect(&palette, 0, 0, 1, 1, 0xffffffffu));
    EXPECT_EQ(-1, MemImg_DrawFillTriangle(&dest.M, bad, y, 0xffffffffu));
    EXPECT_EQ(-1, MemImg_DrawImageQuad(&dest.M, &palette, x, y, 0, 0));
    EXPECT_EQ(-1, MemImg_DrawImageQuad(&dest.M, nullptr, x, y, 0, 0));
    EXPECT_EQ(-1, MemImg_DrawImageQuad(&dest.M, &source.M, bad, y, 0, 0));
    EXPECT_EQ(-1, MemImg_DrawImageQuad(&invalid, &source.M, x, y, 0, 0));
    // Huge but finite coordinates draw what falls inside.
    const float hx[3] = {-1e30f, 1e30f, 0}, hy[3] = {-1e30f, -1e30f, 1e30f};
    EXPECT_EQ(0, MemImg_DrawFillTriangle(&dest.M, hx, hy, 0xffffffffu));
    EXPECT_EQ(0xffffffffu, dest(0, 3));
    MemImg_Release(&palette);
}

} // namespace
