// What a game programmer sees when a public function of Orvex.h refuses a call: -1 and one
// line in Log.txt that names the function, the argument and the value it held. Before start-up
// every door that needs the library refuses; after it, each bad argument is named.
#include <gtest/gtest.h>
#include "OvLog.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include "OvTestLog.h"
#include <cmath>
#include <string>
#include <vector>

namespace {

// The log lines added since `from` lines were there.
std::vector<std::string> LinesSince(std::size_t from)
{
    std::vector<std::string> lines = ReadLogLines();
    // Covers both a log that gained nothing and one that has become shorter than `from`, where the
    // iterator below would lie past the end. With `from` 3 and five lines in the log, the last two
    // come back.
    if (from >= lines.size()) return {};
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

// The fixture does not call Orvex_Startup, so its tests count on no earlier test having left the
// library running.
class BeforeStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window_SetTitle(L"OrvexApiTest");
        Log_End();
        DeleteLog();
    }
};

// A loop written as while (PumpMessages() == 0) ends before start-up instead of spinning, and
// clearing, presenting and drawing say why they did nothing.
TEST_F(BeforeStartup, CallsThatNeedTheLibrary_RefuseWithALine)
{
    // Lambdas without captures convert to plain function pointers, so calls with different
    // arguments share one signature. Name labels a failure and is also the start of the expected
    // line, so it must be the public function's exact spelling.
    struct Case
    {
        const char *Name;
        int (*Call)();
    } cases[] = {
        {"PumpMessages", [] { return PumpMessages(); }},
        {"ClearTargetScreen", [] { return ClearTargetScreen(nullptr); }},
        {"PresentScreen", [] { return PresentScreen(); }},
        {"SelectTargetScreen", [] { return SelectTargetScreen(SCREEN_ID_BACK); }},
        {"FillRectangle", [] { return FillRectangle(0, 0, 1, 1, 0xFFFFFFFFu); }},
        {"CreateScreenGraph", [] { return CreateScreenGraph(8, 8, 0); }},
        {"SaveTargetImage", [] { return SaveTargetImage(L"before.bmp"); }},
        {"EnableMask", [] { return EnableMask(1); }},
    };
    for (const Case &c : cases)
    {
        // Counted afresh for each case, so a line logged by one call is not charged to the next.
        std::size_t before = ReadLogLines().size();
        EXPECT_EQ(-1, c.Call()) << c.Name;
        std::vector<std::string> added = LinesSince(before);
        // ASSERT, because added[0] below does not exist when nothing was logged. A second line
        // fails too, and a failure ends the whole test with the remaining cases not run.
        ASSERT_EQ(1u, added.size()) << c.Name;
        EXPECT_EQ(std::string(c.Name) + " : Orvex_Startup の前には使えません", added[0]);
    }
}

// Each test gets a started library and one 32 x 16 graph. Expected lines in the case table depend
// on that size: two tiles of width 20 need 40 of its 32 pixels, and a view of height 8 from y 10
// would end at 18 of 16.
class Refusal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window_SetTitle(L"OrvexApiTest");
        ChangeWindowMode(1);
        ASSERT_EQ(0, Orvex_Startup());
        Graph = CreateScreenGraph(32, 16, 0);
        ASSERT_GE(Graph, 0);
    }
    // GoogleTest runs TearDown even when an ASSERT in SetUp has failed, so the shutdown is also
    // called after a start that did not succeed.
    void TearDown() override { Orvex_Shutdown(); }
    // Static, because the lambdas in the case table capture nothing and cannot reach `this`, yet
    // can still name a static member. SetUp replaces the handle for each test.
    static int Graph;
};
int Refusal::Graph = -1;

// Each refused call logs one line that names the function, the argument and what it held.
// A line that ends in "..." is checked up to there (a value whose text is the formatter's).
TEST_F(Refusal, EveryBadArgument_IsNamedWithItsValue)
{
    // Static so that captureless lambdas can pass them. Both are usable arguments, which leaves
    // the other argument of the call as the one to be refused.
    static int tiles[4];
    static const unsigned char bytes[4] = {1, 2, 3, 4};
    // The pad and mode counts differ between machines and the refusals quote them, so those
    // expected lines are put together at run time.
    const std::string pads = std::to_string(QueryPadCount());
    const std::string modes = std::to_string(QueryDisplayModeCount(0));
    struct Case
    {
        // Results are brought down to an int: QueryDisplayModeInfo returns a struct, so its Width
        // is compared with -1, and the result of ReadFileToBuffer is cast.
        int (*Call)();
        // Doubles as the label of a failing case. It also fixes which check comes first:
        // QueryPadState(1, nullptr) must name the null state even on a machine with no pads.
        std::string Line;
    } cases[] = {
        {[] { return SetScreenMode(0, 480, 32, 0); }, "SetScreenMode : 引数 width の値 0 が不正です"},
        {[] { return SetScreenMode(640, -480, 32, 0); }, "SetScreenMode : 引数 height の値 -480 が不正です"},
        {[] { return SetScreenMode(640, 480, 24, 0); }, "SetScreenMode : 引数 colorBitDepth の値 24 が不正です"},
        {[] { return QueryDisplayModeCount(7); }, "QueryDisplayModeCount : 引数 displayIndex の値 7 が不正です"},
        {[] { return QueryDisplayModeInfo(-1, 0).Width; }, "QueryDisplayModeInfo : 引数 modeIndex の値 -1 (モードの数は " + modes + ") が不正です"},
        {[] { return SelectTargetScreen(5); }, "SelectTargetScreen : 引数 screen の値 5 (0x00000005) が不正です"},
        {[] { return CreateGraphFromFile(nullptr); }, "CreateGraphFromFile : 引数 path が null です"},
        {[] { return CreateGraphFromMemory(nullptr, 4); }, "CreateGraphFromMemory : 引数 data が null です"},
        {[] { return CreateGraphFromMemory(bytes, 0); }, "CreateGraphFromMemory : 引数 size の値 0 が不正です"},
        {[] { return CreateScreenGraph(16, -3, 0); }, "CreateScreenGraph : 引数 height の値 -3 が不正です"},
        {[] { return CreateGraphTiles(Graph, 2, 2, 20, 4, tiles); },
         "CreateGraphTiles : 引数 tileWidth の値 20 (columns 2 列ではグラフィックの幅 32 を超えます) が不正です"},
        {[] { return CreateGraphTiles(Graph, 2, 0, 4, 4, tiles); }, "CreateGraphTiles : 引数 rows の値 0 が不正です"},
        {[] { return CreateGraphTiles(Graph, 2, 2, 4, 4, nullptr); }, "CreateGraphTiles : 引数 outHandles が null です"},
        {[] { return CreateGraphTiles(0x12345, 2, 2, 4, 4, tiles); }, "CreateGraphTiles : グラフィックハンドル 0x00012345 は無効です"},
        {[] { return CreateGraphView(Graph, -1, 0, 4, 4); }, "CreateGraphView : 引数 x の値 -1 が不正です"},
        {[] { return CreateGraphView(Graph, 0, 10, 4, 8); },
         "CreateGraphView : 引数 height の値 8 (y 10 からではグラフィックの高さ 16 を超えます) が不正です"},
        {[] { return ReleaseGraph(-1); }, "ReleaseGraph : グラフィックハンドル 0xffffffff は無効です"},
        {[] { return QueryGraphSize(0x12345, nullptr, nullptr); }, "QueryGraphSize : グラフィックハンドル 0x00012345 は無効です"},
        {[] { return CopyTargetToGraph(0, 0, 10, 10, Graph); },
         "CopyTargetToGraph : 引数 x1, y1, x2, y2 の値 (0, 0)-(10, 10) (グラフィックは 32 x 16) が不正です"},
        {[] { return SaveTargetImage(L""); }, "SaveTargetImage : 引数 path の値 \"\" (空の文字列) が不正です"},
        {[] { return PutGraph(Graph, 1.0f, NAN); }, "PutGraph : 引数 y の値 ..."},
        {[] { return PutGraph(0x12345, 0.0f, 0.0f); }, "PutGraph : グラフィックハンドル 0x00012345 は無効です"},
        {[] { return PutGraphScaled(Graph, 0.0f, 0.0f, INFINITY, 1.0f); }, "PutGraphScaled : 引数 x2 の値 ..."},
        {[] { return PutGraphRotated(Graph, 0.0f, 0.0f, NAN, 0.0f); }, "PutGraphRotated : 引数 scale の値 ..."},
        {[] { return FillTriangle(0.0f, 0.0f, 1.0f, NAN, 2.0f, 2.0f, 0u); }, "FillTriangle : 引数 y2 の値 ..."},
        {[] { return StrokeLine(0.0f, 0.0f, 5.0f, 5.0f, 0u, -2.0f); }, "StrokeLine : 引数 thickness の値 -2.000000 が不正です"},
        {[] { return FillCircle(4.0f, 4.0f, -1.5f, 0u); }, "FillCircle : 引数 radius の値 -1.500000 が不正です"},
        {[] { return SetBlendKind(9, 0); }, "SetBlendKind : 引数 kind の値 9 が不正です"},
        {[] { return SetBlendKind(BLEND_KIND_ALPHA, 256); }, "SetBlendKind : 引数 amount の値 256 が不正です"},
        {[] { return SetTint(0, 300, 0); }, "SetTint : 引数 green の値 300 が不正です"},
        {[] { return SetFilterKind(7); }, "SetFilterKind : 引数 kind の値 7 が不正です"},
        {[] { return CreateMaskFromFile(L"missing.png"); },
         "CreateMaskFromFile : 引数 path の値 missing.png (画像ファイルを読み込めませんでした) が不正です"},
        {[] { return StampMask(-1, 0, 0, MASK_MODE_SET); }, "StampMask : マスクハンドル 0xffffffff は無効です"},
        {[] { return FillMaskRegion(0, 0, 4, 4, 256); }, "FillMaskRegion : 引数 value の値 256 が不正です"},
        {[] { return ReleaseMask(-1); }, "ReleaseMask : マスクハンドル 0xffffffff は無効です"},
        {[] { return IsKeyDown(256); }, "IsKeyDown : 引数 scanCode の値 256 が不正です"},
        {[] { return QueryKeyboard(nullptr); }, "QueryKeyboard : 引数 state が null です"},
        {[] { int y; return QueryMousePosition(nullptr, &y); }, "QueryMousePosition : 引数 x が null です"},
        {[] { return QueryPadState(1, nullptr); }, "QueryPadState : 引数 state が null です"},
        {[] { OrvexPadState state; return QueryPadState(0, &state); }, "QueryPadState : 引数 pad の値 0 (パッドの数は " + pads + ") が不正です"},
        {[] { return SetPadVibration(99, 500, 100); }, "SetPadVibration : 引数 pad の値 99 (パッドの数は " + pads + ") が不正です"},
        {[] { return static_cast<int>(ReadFileToBuffer(L"missing.txt", nullptr, 0)); },
         "ReadFileToBuffer : 引数 path の値 missing.txt (ファイルを開けませんでした) が不正です"},
        {[] { return static_cast<int>(ReadFileToBuffer(L"Log.txt", nullptr, 5)); }, "ReadFileToBuffer : 引数 bufferSize の値 5 (buffer が null) が不正です"},
        {[] { return AddLogText(nullptr); }, "AddLogText : 引数 text が null です"},
        {[] { return SetD3D11BgraSupport(1); }, "SetD3D11BgraSupport : Orvex_Startup の後には変えられません"},
    };
    for (const Case &c : cases)
    {
        std::size_t before = ReadLogLines().size();
        EXPECT_EQ(-1, c.Call()) << c.Line;
        // The refusal is the last line (a loader may have said what it met before it).
        std::vector<std::string> added = LinesSince(before);
        // back() on an empty vector is undefined, so a call that logged nothing is recorded as a
        // failure and left there, while the remaining cases still run.
        if (added.empty())
        {
            ADD_FAILURE() << "no line for " << c.Line;
            continue;
        }
        std::size_t dots = c.Line.rfind("...");
        // Without dots rfind gives npos, and npos + 3 would wrap round to 2, so that is ruled out
        // first. The length test accepts the dots only at the very end. The text before them must
        // then be found at position 0, meaning that the logged line starts with it.
        if (dots != std::string::npos && dots + 3 == c.Line.size())
            EXPECT_EQ(0u, added.back().find(c.Line.substr(0, dots))) << added.back();
        else
            EXPECT_EQ(c.Line, added.back());
    }
    // Nothing made before the refusals was harmed.
    EXPECT_EQ(1, IsGraphValid(Graph));
}

} // namespace
