// Graphs drawn with the public functions on each back end: alpha edges, nearest and linear
// sampling at twice the size, rotation, a Graph wider than one texture, and a screen Graph as
// draw target (cleared, drawn into, then drawn itself).
#include "DrawTestKit.h"
#include "OvGraph.h"
#include "OvTestLog.h"
#include <cmath>
#include <string>

template <class T> class Sprites : public LibraryFixture<T>
{
protected:
    // A Graph of 0xAARRGGBB texels, row by row (with its alpha channel).
    static int MakeGraph(int width, int height, const std::uint32_t *argb)
    {
        BaseImage image;
        if (BaseImage_CreateB8G8R8A8(width, height, &image) < 0) return -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                std::uint32_t c = argb[y * width + x];
                BaseImage_SetPixel(&image, x, y, (c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24);
            }
        int graph = Graph_CreateFromBaseImage(&image, nullptr, nullptr, nullptr);
        BaseImage_Release(&image);
        return graph;
    }
};
using BackEnds = ::testing::Types<Direct3D11, SoftwareMode>;
TYPED_TEST_SUITE(Sprites, BackEnds);

TYPED_TEST(Sprites, PutGraph_HonoursItsAlphaAtTheEdges)
{
    const std::uint32_t texels[4] = {0xFFFF0000u, 0x00FFFFFFu, 0x8000FF00u, 0xFF0000FFu};
    int graph = TestFixture::MakeGraph(2, 2, texels);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, FillRectangle(0, 0, 40, 40, 0xFF404040u));
    ASSERT_EQ(0, PutGraph(graph, 10.0f, 10.0f));
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 10, 10, 0xFF0000));
    EXPECT_TRUE(RgbNear(p, 11, 10, 0x404040));
    EXPECT_TRUE(RgbNear(p, 10, 11, 0x20A020));
    EXPECT_TRUE(RgbNear(p, 11, 11, 0x0000FF));
    EXPECT_TRUE(RgbNear(p, 12, 10, 0x404040, 0));
    EXPECT_TRUE(RgbNear(p, 9, 10, 0x404040, 0));
    // Tint and an alpha blend amount apply to Graphs as to shapes.
    ASSERT_EQ(0, SetTint(255, 0, 255));
    ASSERT_EQ(0, SetBlendKind(BLEND_KIND_ALPHA, 128));
    ASSERT_EQ(0, PutGraph(graph, 20.0f, 10.0f));
    EXPECT_TRUE(RgbNear(ReadTarget(), 21, 11, 0x2020A0)); // blue texel, half over grey
    ReleaseGraph(graph);
}

// A black and a white texel drawn at twice their size: nearest keeps two hard halves, linear
// blends across the middle as Direct3D 11 does (texel centres at +0.5, clamped edges).
TYPED_TEST(Sprites, NearestAndLinear_AtTwiceTheSize)
{
    const std::uint32_t texels[2] = {0xFF000000u, 0xFFFFFFFFu};
    int graph = TestFixture::MakeGraph(2, 1, texels);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, PutGraphScaled(graph, 0.0f, 0.0f, 4.0f, 1.0f));
    ASSERT_EQ(0, SetFilterKind(FILTER_KIND_LINEAR));
    ASSERT_EQ(0, PutGraphScaled(graph, 0.0f, 2.0f, 4.0f, 3.0f));
    TargetPixels p = ReadTarget();
    const std::uint32_t nearest[4] = {0x000000, 0x000000, 0xFFFFFF, 0xFFFFFF};
    const std::uint32_t linear[4] = {0x000000, 0x404040, 0xBFBFBF, 0xFFFFFF};
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_TRUE(RgbNear(p, x, 0, nearest[x])) << x;
        EXPECT_TRUE(RgbNear(p, x, 2, linear[x])) << x;
    }
    ReleaseGraph(graph);
}

TYPED_TEST(Sprites, PutGraphRotated_TurnsClockwiseAroundItsCentre)
{
    const std::uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFFFFFFFFu, 0xFF0000FFu};
    int graph = TestFixture::MakeGraph(2, 2, texels);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, PutGraphRotated(graph, 50.0f, 50.0f, 10.0f, 1.5707964f));
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 55, 44, 0xFF0000)); // top-left texel now top right
    EXPECT_TRUE(RgbNear(p, 55, 55, 0x00FF00)); // top-right texel now bottom right
    EXPECT_TRUE(RgbNear(p, 44, 55, 0x0000FF)); // bottom-right texel now bottom left
    EXPECT_TRUE(RgbNear(p, 44, 44, 0xFFFFFF)); // bottom-left texel now top left
    EXPECT_TRUE(RgbNear(p, 61, 50, 0x000000, 0));
    ReleaseGraph(graph);
}

// Wider than the largest texture: the hardware Graph is several pieces, drawn as one picture.
TYPED_TEST(Sprites, GraphWiderThanOneTexture_DrawsAllItsPieces)
{
    const int width = 16384 + 64;
    std::vector<std::uint32_t> texels(width * 2);
    for (int x = 0; x < width; ++x) texels[x] = texels[width + x] = x < 16384 ? 0xFFFF0000u : 0xFF00FF00u;
    int graph = TestFixture::MakeGraph(width, 2, texels.data());
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, PutGraph(graph, -16384.0f + 10.0f, 0.0f)); // the seam lands at x = 10
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 9, 0, 0xFF0000, 0));
    EXPECT_TRUE(RgbNear(p, 10, 1, 0x00FF00, 0));
    EXPECT_TRUE(RgbNear(p, 73, 0, 0x00FF00, 0));
    EXPECT_TRUE(RgbNear(p, 74, 0, 0x000000, 0));
    ReleaseGraph(graph);
}

TYPED_TEST(Sprites, ScreenGraph_IsClearedDrawnIntoAndThenDrawn)
{
    int target = CreateScreenGraph(64, 32, 0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(0, SelectTargetScreen(target));
    ClearTargetScreen(nullptr);
    ASSERT_EQ(0, FillRectangle(0, 0, 16, 16, 0xFFFF0000u));
    ASSERT_EQ(0, FillCircle(48.0f, 16.0f, 8.0f, 0xFF00FF00u));
    TargetPixels own = ReadTarget();
    ASSERT_EQ(64, own.Width);
    EXPECT_TRUE(RgbNear(own, 15, 15, 0xFF0000, 0));
    EXPECT_TRUE(RgbNear(own, 48, 16, 0x00FF00, 0));
    // A Graph cannot be drawn onto itself.
    EXPECT_EQ(-1, PutGraph(target, 0.0f, 0.0f));

    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    ASSERT_EQ(0, FillRectangle(0, 0, 200, 200, 0xFF404040u));
    ASSERT_EQ(0, PutGraph(target, 100.0f, 100.0f));
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 100, 100, 0xFF0000, 0));
    EXPECT_TRUE(RgbNear(p, 148, 116, 0x00FF00, 0));
    EXPECT_TRUE(RgbNear(p, 120, 120, 0x000000, 0)); // cleared, without alpha: drawn opaque
    EXPECT_TRUE(RgbNear(p, 164, 100, 0x404040, 0));
    ReleaseGraph(target);
}

TYPED_TEST(Sprites, BadHandles_AreRefusedWithALogLine)
{
    const std::uint32_t texel = 0xFFFFFFFFu;
    int graph = TestFixture::MakeGraph(1, 1, &texel);
    ASSERT_GE(graph, 0);
    ReleaseGraph(graph);
    struct Case
    {
        const char *Function;
        int Result;
    };
    std::size_t before = ReadLog().size();
    EXPECT_EQ(-1, PutGraph(graph, 0.0f, 0.0f));
    EXPECT_EQ(-1, PutGraphScaled(-1, 0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(-1, PutGraphRotated(12345, 0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(-1, SelectTargetScreen(graph));
    std::string added = ReadLog().substr(before);
    for (const char *function : {"PutGraph : ", "PutGraphScaled : ", "PutGraphRotated : "})
        EXPECT_NE(std::string::npos, added.find(function)) << function;
    EXPECT_TRUE(RgbNear(ReadTarget(), 0, 0, 0x000000, 0));
}
