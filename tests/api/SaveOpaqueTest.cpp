// A saved screen is opaque: SaveTargetImage of the back screen writes alpha 255 whatever
// blending left in the back buffer's alpha, while a Graph made with alpha keeps its own.
#include <gtest/gtest.h>
#include "OvGraphics.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include "ApiTestBmp.h"
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

enum Mode { Hardware, Software };

// The alpha of every pixel of a saved picture, top row first.
std::vector<int> ReadBmpAlpha(const char *path)
{
    std::vector<int> alpha;
    for (std::uint32_t pixel : ReadSavedBmp(path).Pixels) alpha.push_back(static_cast<int>(pixel >> 24));
    return alpha;
}

class SaveOpaque : public ::testing::TestWithParam<Mode>
{
protected:
    void SetUp() override
    {
        Window_SetTitle(L"OrvexApiTest");
        Graphics.NotUseHardware = GetParam() == Software;
        Graphics_SetColorBitDepth(32);
        ASSERT_EQ(0, Orvex_Startup());
    }
    void TearDown() override
    {
        EXPECT_EQ(0, Orvex_Shutdown());
        Graphics.NotUseHardware = 0;
    }
};

TEST_P(SaveOpaque, SavedScreenIsOpaque_GraphKeepsItsAlpha)
{
    // An alpha-blended strip over the cleared (alpha 0) back screen leaves a partial alpha in
    // the back buffer; the saved picture is opaque all the same.
    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    ASSERT_EQ(0, ClearTargetScreen(nullptr));
    ASSERT_EQ(0, SetBlendKind(BLEND_KIND_ALPHA, 208));
    ASSERT_EQ(0, FillRectangle(0, 100, 640, 140, 0xD0FF8000u));
    ASSERT_EQ(0, SetBlendKind(BLEND_KIND_NONE, 255));
    ASSERT_EQ(0, SaveTargetImage(L"screen.bmp"));
    std::vector<int> alpha = ReadBmpAlpha("screen.bmp");
    ASSERT_EQ(640u * 480u, alpha.size());
    int notOpaque = 0;
    for (int a : alpha) notOpaque += a != 255;
    EXPECT_EQ(0, notOpaque);

    // A Graph with alpha: what was drawn into it with alpha 0x40 is saved with 0x40.
    int graph = CreateScreenGraph(32, 16, 1);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, SelectTargetScreen(graph));
    ASSERT_EQ(0, ClearTargetScreen(nullptr));
    ASSERT_EQ(0, FillRectangle(0, 0, 32, 8, 0x40FFFFFFu));
    ASSERT_EQ(0, SaveTargetImage(L"graph.bmp"));
    alpha = ReadBmpAlpha("graph.bmp");
    ASSERT_EQ(32u * 16u, alpha.size());
    // The filled top half keeps alpha 0x40, the cleared bottom half 0.
    EXPECT_EQ(0x40, alpha[0]);
    EXPECT_EQ(0, alpha[32 * 16 - 1]);
    EXPECT_EQ(0, ReleaseGraph(graph));
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveOpaque, ::testing::Values(Hardware, Software),
                         [](const ::testing::TestParamInfo<Mode> &info) { return info.param == Hardware ? "D3D11" : "Software"; });

} // namespace
