// A screen size the device cannot make: refused by SetScreenMode before anything is released
// (the running screen and its Graphs stay), and, stored before start-up, met by the screen mode
// change's fallbacks so that Orvex_Startup never ends with a screen that cannot draw.
#include <gtest/gtest.h>
#include "OvGraphics.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include "ApiTestBmp.h"
#include "OvTestLog.h"
#include <string>
#include <vector>

namespace {

enum Mode { Hardware, Software };

bool HasLineStartingWith(const std::vector<std::string> &lines, const std::string &start)
{
    for (const std::string &line : lines)
        if (line.compare(0, start.size(), start) == 0) return true;
    return false;
}

// Draws a red square on the back screen and reads it back from a saved picture.
bool BackScreenDraws()
{
    if (SelectTargetScreen(SCREEN_ID_BACK) != 0 || ClearTargetScreen(nullptr) != 0) return false;
    if (FillRectangle(10, 10, 20, 20, 0xFFFF0000u) != 0 || SaveTargetImage(L"drawn.bmp") != 0) return false;
    SavedPicture picture = ReadSavedBmp("drawn.bmp");
    return picture.Width > 20 && (picture.At(15, 15) & 0xFFFFFFu) == 0xFF0000u && (picture.At(5, 5) & 0xFFFFFFu) == 0;
}

class ScreenSize : public ::testing::TestWithParam<Mode>
{
protected:
    void SetUp() override
    {
        Window_SetTitle(L"OrvexApiTest");
        ChangeWindowMode(1);
        Graphics.NotUseHardware = GetParam() == Software;
    }
    void TearDown() override
    {
        Orvex_Shutdown();
        Graphics.NotUseHardware = 0;
        Graphics_SetMainScreenSize(0, 0);
        Graphics.ColorBitDepth = 0;
    }
};

TEST_P(ScreenSize, SizeTheDeviceCannotMake_IsRefusedAndTheScreenKeepsRunning)
{
    ASSERT_EQ(0, SetScreenMode(640, 480, 32, 0));
    ASSERT_EQ(0, Orvex_Startup());
    int graph = CreateScreenGraph(16, 16, 0);
    ASSERT_GE(graph, 0);
    const std::string largest = std::to_string(Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11 ? Graphics.Caps.MaxTextureWidth : GRAPHICS_SCREEN_SIDE_MAX);
    struct
    {
        int Width, Height;
        const char *Argument;
    } cases[] = {
        {100000, 100000, "width"},
        {GRAPHICS_SCREEN_SIDE_MAX + 1, 480, "width"},
        {640, 100000, "height"},
    };
    for (const auto &c : cases)
    {
        std::size_t before = ReadLogLines().size();
        EXPECT_EQ(-1, SetScreenMode(c.Width, c.Height, 32, 0)) << c.Width << " x " << c.Height;
        std::vector<std::string> lines = ReadLogLines();
        std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
        ASSERT_EQ(1u, added.size()) << c.Width << " x " << c.Height;
        EXPECT_EQ(0u, added[0].find(std::string("SetScreenMode : 引数 ") + c.Argument + " の値 ")) << added[0];
        EXPECT_NE(std::string::npos, added[0].find(largest + " まで)")) << added[0];
    }
    // Nothing was released: the screen keeps its mode, the Graph lives, drawing works.
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    EXPECT_EQ(640, width);
    EXPECT_EQ(480, height);
    EXPECT_EQ(1, IsGraphValid(graph));
    EXPECT_TRUE(BackScreenDraws());
    EXPECT_EQ(0, PresentScreen());
}

TEST_P(ScreenSize, SizeStoredBeforeStartup_FallsBackToAScreenThatDraws)
{
    ASSERT_EQ(0, SetScreenMode(100000, 100000, 32, 0)); // only stored: no device to ask yet
    ASSERT_EQ(0, Orvex_Startup());
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    EXPECT_EQ(640, width);
    EXPECT_EQ(480, height);
    std::vector<std::string> lines = ReadLogLines();
    EXPECT_TRUE(HasLineStartingWith(lines, "\t画面の大きさ 100000 x 100000 は作れる大きさ "));
    EXPECT_TRUE(BackScreenDraws());
    EXPECT_EQ(0, PresentScreen());
}

INSTANTIATE_TEST_SUITE_P(Modes, ScreenSize, ::testing::Values(Hardware, Software),
                         [](const ::testing::TestParamInfo<Mode> &info) { return info.param == Hardware ? "D3D11" : "Software"; });

} // namespace
