// Displays and screen modes: the full-screen fit, the mode list, the start-up log on the test
// display, the screen settings and a run-time switch to full screen and back.
#include <gtest/gtest.h>
#include <windows.h>
#include "OvDisplay.h"
#include "OvBaseImage.h"
#include "OvGraph.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "OvSystem.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include <cstdlib>
#include <string>
#include <vector>
#include "OvTestLog.h"

// The colour depth Windows reports for the X screen: 32 for Xvfb's usual 24-bit screen, 16
// when the 16-bit screen test runs this program on a screen of that depth.
static int ExpectedScreenBits()
{
    const char *bits = std::getenv("ORVEX_TEST_SCREEN_BITS");
    // An empty variable counts as unset, so both give 32.
    return bits && *bits ? std::atoi(bits) : 32;
}

// Reads the whole log afresh on each call and returns its lines in file order, so a test can
// compare indexes to check which message came first.
static std::vector<std::string> LogLines()
{
    std::vector<std::string> lines;
    std::string text = ReadLog();
    // A UTF-8 byte order mark takes three bytes. Skipping it lets the first line begin with its
    // time stamp like the others.
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1
        // and the loop ends.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Drop the time stamp ("123:") and keep the indentation and text.
        std::size_t colon = line.find(':');
        // Only a colon among the first 12 bytes is taken as the end of a time stamp: "123:\tText"
        // has it at 3 and becomes "\tText". The full-width colons inside the messages are
        // multi-byte characters that hold no ':' byte, so they never match here.
        if (colon != std::string::npos && colon < 12) line = line.substr(colon + 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Returns the index of the first line at or after from that contains part, or -1. The line at from
// is searched too, so looking for a later message from a found index needs a strict comparison on
// the result.
static int FindLine(const std::vector<std::string> &lines, const std::string &part, int from = 0)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].find(part) != std::string::npos) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Pure calculations

TEST(FullScreenFit, FitRect_LargestCentredRectangleKeepingTheAspect)
{
    // Rect is left, top, right, bottom, and the smaller of the two scale factors decides it. For
    // 800 x 480 on 1024 x 768 that is 1024 / 800 = 1.28: the height 480 * 1.28 = 614.4 becomes
    // 614, the bars are (768 - 614) / 2 = 77, and the bottom is 77 + 614 = 691.
    static const struct
    {
        int DisplayW, DisplayH, ScreenW, ScreenH;
        int Rect[4];
    } cases[] = {
        {1920, 1080, 640, 480, {240, 0, 1680, 1080}},  // wide display: bars left and right
        {1280, 1024, 640, 480, {0, 32, 1280, 992}},    // tall display: bars above and below
        {1024, 768, 640, 480, {0, 0, 1024, 768}},      // same shape: the whole display
        {1024, 768, 800, 480, {0, 77, 1024, 691}},
        {640, 480, 640, 480, {0, 0, 640, 480}},
    };
    for (const auto &c : cases)
    {
        int rect[4];
        Display_ComputeFitRect(c.DisplayW, c.DisplayH, c.ScreenW, c.ScreenH, rect);
        // Vectors are compared by value, where two plain arrays would be compared by address.
        EXPECT_EQ(std::vector<int>(c.Rect, c.Rect + 4), std::vector<int>(rect, rect + 4))
            << c.DisplayW << "x" << c.DisplayH << " showing " << c.ScreenW << "x" << c.ScreenH;
    }
}

TEST(DisplayModes, AddDistinctMode_ListsEachModeOnceAndNeverPastTheList)
{
    DisplayModeInfo modes[3] = {};
    int count = 0;
    // The first two entries are equal in all four fields, while b and c differ in colour depth
    // alone, so both being accepted shows that depth counts as part of a mode.
    const DisplayModeInfo a = {1024, 768, 32, 60}, rotated = {1024, 768, 32, 60}, b = {800, 600, 32, 60},
                          c = {800, 600, 16, 60}, d = {640, 480, 32, 75};
    EXPECT_EQ(1, Display_AddDistinctMode(modes, &count, 3, &a));
    EXPECT_EQ(0, Display_AddDistinctMode(modes, &count, 3, &rotated)); // the same mode at another orientation
    EXPECT_EQ(1, Display_AddDistinctMode(modes, &count, 3, &b));
    EXPECT_EQ(1, Display_AddDistinctMode(modes, &count, 3, &c));
    // This mode differs from the three listed ones, so only the limit of 3 can refuse it. A full
    // list and a duplicate give the same result, 0.
    EXPECT_EQ(0, Display_AddDistinctMode(modes, &count, 3, &d)); // no room left
    ASSERT_EQ(3, count);
    EXPECT_EQ(16, modes[2].ColorBitDepth);
}

// ---------------------------------------------------------------------------------------
// Settings before start-up

class ScreenSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These settings are global and outlast a test. They are zeroed before and after each one,
        // and the refusal checks rely on the zeros to show that nothing was stored.
        Graphics_SetMainScreenSize(0, 0);
        Graphics.ColorBitDepth = 0;
        Graphics.RefreshRate = 0;
    }
    void TearDown() override { SetUp(); }
};

TEST_F(ScreenSettings, SetScreenMode_BeforeStartupStoresAndRefusesBadValues)
{
    // Each row has a single bad value: depth 24, width 0, height -1, depth 15.
    static const struct
    {
        int W, H, Depth, Refresh, Result;
    } refused[] = {
        {640, 480, 24, 0, -1}, {0, 480, 16, 0, -1}, {640, -1, 16, 0, -1}, {640, 480, 15, 0, -1},
    };
    for (const auto &r : refused)
    {
        EXPECT_EQ(r.Result, SetScreenMode(r.W, r.H, r.Depth, r.Refresh)) << r.W << "x" << r.H << "x" << r.Depth;
        // In the first row the size is good and only the depth is bad, so a width of 0 here shows
        // that a refused call stores none of its values.
        EXPECT_EQ(0, Graphics.MainWidth);
        EXPECT_EQ(0, Graphics.ColorBitDepth);
    }
    ASSERT_EQ(0, SetScreenMode(800, 600, 0, 75));
    int w, h, depth;
    QueryScreenSettings(&w, &h, &depth);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    EXPECT_EQ(16, depth); // 0 stands for 16
    EXPECT_EQ(75, Graphics.RefreshRate);
    EXPECT_EQ(16, Display_GetConfiguredColorBitDepth());
}

TEST_F(ScreenSettings, ChangeScreenMode_NothingToChangeReturnsAtOnceWithoutALogLine)
{
    // The log's size in bytes is compared, so a single added line would show.
    std::size_t before = ReadLog().size();
    EXPECT_EQ(0, Graphics_ChangeScreenMode(-1, -1, -1, 0, -1, 0));
    EXPECT_EQ(before, ReadLog().size());
    EXPECT_EQ(0, Display_IsChangingScreenMode());
}

// ---------------------------------------------------------------------------------------
// On the test display (Xvfb: one 1024 x 768 screen of depth 24, which Wine reports as 32 bits)

class DisplayRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window_SetTitle(L"OrvexDisplayTest");
        ChangeWindowMode(1);
        Log_End();
        DeleteLog();
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_EQ(0, Orvex_Startup());
    }
    void TearDown() override
    {
        Orvex_Shutdown();
        // A size set by one test would otherwise carry over to the next start-up.
        Graphics_SetMainScreenSize(0, 0);
    }
};

TEST_F(DisplayRun, StartupLog_ListsTheDisplayAndItsModes)
{
    std::vector<std::string> lines = LogLines();
    int begin = FindLine(lines, "ディスプレイ情報のセットアップ開始");
    int end = FindLine(lines, "ディスプレイ情報のセットアップ完了");
    ASSERT_GE(begin, 0);
    ASSERT_GT(end, begin);
    EXPECT_LT(begin, FindLine(lines, "ウインドウの作成に成功しました")); // the window is placed from it
    ASSERT_NE(std::string::npos, lines[begin + 1].find("\tモニターの数：1  ディスプレイデバイスの数："));
    const std::string &monitor = lines[begin + 2];
    // Both positions being equal means that only tabs stand before the monitor's entry.
    EXPECT_EQ(monitor.find_first_not_of('\t'), monitor.find("No.0  モニター名：")) << monitor;
    EXPECT_NE(std::string::npos, monitor.find("　1024x768　" + std::to_string(ExpectedScreenBits()) + "bit　")) << monitor;
    EXPECT_EQ(-1, FindLine(lines, "ＯＶライブラリは２４ビットカラーモードに対応していません"));
    EXPECT_EQ(end, begin + 3); // one monitor, and the section closes after it

    // The list behind the log.
    ASSERT_EQ(0, Graphics_SetupDisplayList());
    // With exactly one display, 0 is the only valid display index; the bad-index checks below use
    // 1 and -1.
    ASSERT_EQ(1, Display.DisplayNum);
    const DisplayInfo &d = Display.Displays[0];
    EXPECT_EQ(1, d.IsPrimary);
    EXPECT_EQ(std::vector<int>({0, 0, 1024, 768}), std::vector<int>({d.RectLeft, d.RectTop, d.RectRight, d.RectBottom}));
    EXPECT_EQ(ExpectedScreenBits(), d.ColorBitDepth);

    int count = QueryDisplayModeCount(0);
    ASSERT_GT(count, 0);
    bool current = false;
    for (int i = 0; i < count; ++i)
    {
        DisplayModeInfo m = QueryDisplayModeInfo(i, 0);
        EXPECT_GE(m.ColorBitDepth, 16);
        current = current || (m.Width == 1024 && m.Height == 768);
        // Comparing each mode with the earlier ones covers every pair once. A repeat means that
        // all four fields are equal, so the same size at another refresh rate is allowed.
        for (int j = 0; j < i; ++j)
        {
            DisplayModeInfo o = QueryDisplayModeInfo(j, 0);
            EXPECT_FALSE(o.Width == m.Width && o.Height == m.Height && o.ColorBitDepth == m.ColorBitDepth &&
                         o.RefreshRate == m.RefreshRate) << "mode " << i << " repeats mode " << j;
        }
    }
    EXPECT_TRUE(current) << "the display's own mode is not listed";

    // Bad indexes.
    for (auto bad : {std::make_pair(count, 0), std::make_pair(-1, 0), std::make_pair(0, 1), std::make_pair(0, -1)})
    {
        // The pairs are mode index, then display index. The first uses count, one past the last
        // mode, and a bad index of either kind gives -1 in all four fields.
        DisplayModeInfo m = QueryDisplayModeInfo(bad.first, bad.second);
        EXPECT_EQ(std::vector<int>({-1, -1, -1, -1}), std::vector<int>({m.Width, m.Height, m.ColorBitDepth, m.RefreshRate}));
    }
    EXPECT_EQ(-1, QueryDisplayModeCount(1));
    EXPECT_EQ(-1, QueryDisplayModeCount(-1));
}

TEST_F(DisplayRun, ScreenPoint_FullScreenPointsMapThroughTheFit)
{
    // 640 x 480 on 1024 x 768 fills the display: a factor of 1.6 both ways.
    static const int cases[][4] = {{0, 0, 0, 0}, {512, 384, 320, 240}, {1023, 767, 639, 479}, {160, 80, 100, 50}};
    // A row holds the window point, then the expected screen point. The last pixel shows the
    // rounding down: 1023 / 1.6 = 639.375 gives 639 and 767 / 1.6 = 479.375 gives 479, both still
    // inside 640 x 480.
    for (const auto &c : cases)
    {
        // No row expects -9, so an output left unwritten fails the test.
        int x = -9, y = -9;
        ASSERT_EQ(0, ScreenPointFromWindowPoint(c[0], c[1], &x, &y));
        EXPECT_EQ(c[2], x);
        EXPECT_EQ(c[3], y);
    }
    // Both outputs may be null, and the call still succeeds.
    EXPECT_EQ(0, ScreenPointFromWindowPoint(10, 10, nullptr, nullptr));
}

TEST_F(DisplayRun, ScreenMode_SizeChangeKeepsTheDeviceAndRejectsBadDepths)
{
    const void *device = GetD3D11DeviceObject();
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(-1, SetScreenMode(640, 480, 24, 0));
    EXPECT_EQ(0, SetScreenMode(800, 600, 32, 0));
    int w, h, depth;
    QueryScreenSettings(&w, &h, &depth);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    EXPECT_EQ(32, depth);
    EXPECT_EQ(device, GetD3D11DeviceObject()); // the device was kept
    RECT client;
    GetClientRect(static_cast<HWND>(Window_GetMainWindow()), &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    EXPECT_EQ(800, client.right);
    EXPECT_EQ(600, client.bottom);
    EXPECT_EQ(GRAPHICS_SCREEN_FRONT, Graphics_GetTargetScreen()); // the change leaves the front screen selected
    EXPECT_EQ(0, ClearTargetScreen(nullptr));
    EXPECT_EQ(0, PresentScreen());

    std::vector<std::string> lines = LogLines();
    int begin = FindLine(lines, "画面モード変更処理を開始します");
    ASSERT_GE(begin, 0);
    // The search starts at the opening message, so the closing one must stand on a later line.
    EXPECT_GT(FindLine(lines, "画面モード変更処理は正常に終了しました", begin), begin);
    EXPECT_EQ(0, SetScreenMode(640, 480, 16, 0));
}

// A Graph made from pixels in memory, 8 x 8, every pixel (10, 200, 30).
static int DisplayTest_MakeGraph()
{
    BaseImage image;
    if (BaseImage_CreateB8G8R8A8(8, 8, &image) < 0) return -1;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) BaseImage_SetPixel(&image, x, y, 10, 200, 30, 255);
    GraphCreateParams params;
    Graph_DefaultCreateParams(&params);
    int graph = Graph_CreateFromBaseImage(&image, nullptr, &params, nullptr);
    // The image is released whether or not the Graph was made; a failed creation reaches the
    // caller through the returned value.
    BaseImage_Release(&image);
    return graph;
}

// One pixel stands for the whole picture because all 64 are alike. A failed read gives 0, which
// cannot be mistaken for the expected colour, whose alpha is 255.
static std::uint32_t DisplayTest_GraphPixel(int graph)
{
    BaseImage pixels;
    if (Graph_ReadPixels(graph, &pixels) < 0) return 0;
    std::uint32_t argb = BaseImage_GetPixelARGB(&pixels, 3, 3);
    BaseImage_Release(&pixels);
    return argb;
}

TEST_F(DisplayRun, WindowMode_FullScreenCoversTheDisplayAndComesBack)
{
    HWND window = static_cast<HWND>(Window_GetMainWindow());
    int graph = DisplayTest_MakeGraph();
    ASSERT_NE(-1, graph);
    // The colour as 0xAARRGGBB: 255, 10, 200, 30 are FF, 0A, C8, 1E. Checking it before the switch
    // shows that a later difference came from the switch.
    ASSERT_EQ(0xFF0AC81Eu, DisplayTest_GraphPixel(graph));
    ASSERT_EQ(0, ChangeWindowMode(0));
    RECT rect;
    GetClientRect(window, &rect);
    EXPECT_EQ(1024, rect.right);
    EXPECT_EQ(768, rect.bottom);
    EXPECT_EQ(0, GetWindowLongW(window, GWL_STYLE) & WS_CAPTION); // no frame
    EXPECT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    EXPECT_EQ(0, ClearTargetScreen(nullptr));
    EXPECT_EQ(0, PresentScreen());

    ASSERT_EQ(0, ChangeWindowMode(1));
    GetClientRect(window, &rect);
    EXPECT_EQ(640, rect.right);
    EXPECT_EQ(480, rect.bottom);
    // WS_CAPTION is made of two style bits, so the masked value is compared with the whole
    // constant; a window with a plain border alone would pass a test for non-zero.
    EXPECT_EQ(WS_CAPTION, GetWindowLongW(window, GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(0, ClearTargetScreen(nullptr));
    EXPECT_EQ(0, PresentScreen());

    // The device was kept over both switches: the Graph is still there with its pixels.
    ASSERT_NE(nullptr, Graph_Get(graph));
    EXPECT_EQ(0xFF0AC81Eu, DisplayTest_GraphPixel(graph));
}
