// Rule transitions on each back end: PutGraphWithRule with a horizontal gradient rule at
// thresholds 0, 128 and 255, hard and soft, and PutGraphBlended at three amounts, every pixel
// of a row checked against the formula; and the refusals.
#include "DrawTestKit.h"
#include "OvGraph.h"
#include "OvTestLog.h"
#include <algorithm>
#include <cmath>

// Draws small generated Graphs through the rule and blend functions on both back ends and compares
// the target with colours worked out on the CPU. MakeGraph builds each picture from a function of
// its coordinates, so a test knows the exact texel under every pixel. The target starts black, so
// a wipe's expected colour is simply the Graph's colour times the value from RuleOpacity. Each
// test releases its own Graphs at its end, and the last test checks that bad arguments give -1 and
// a log line with the offending value.
template <class T> class Rules : public LibraryFixture<T>
{
protected:
    // A Graph of width x height whose texel at (x, y) is colour(x, y) (0xAARRGGBB).
    template <class F> static int MakeGraph(int width, int height, F colour)
    {
        BaseImage image;
        if (BaseImage_CreateB8G8R8A8(width, height, &image) < 0) return -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                std::uint32_t c = colour(x, y);
                BaseImage_SetPixel(&image, x, y, (c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24);
            }
        // The image is released whether or not this succeeds, so the result can be negative and
        // callers have to check it.
        int graph = Graph_CreateFromBaseImage(&image, nullptr, nullptr, nullptr);
        BaseImage_Release(&image);
        return graph;
    }
};
using BackEnds = ::testing::Types<Direct3D11, SoftwareMode>;
// Each back end becomes a suite of its own, so the library is started and shut down once for each
// of them.
TYPED_TEST_SUITE(Rules, BackEnds);

// The wipe's formula: a rule pixel of brightness b (0-255) lets through
// clamp((threshold * (256 + softness) / 255 - b) / softness, 0, 1) of the Graph; a hard edge
// (softness 0) lets it through wholly where b < threshold * 256 / 255.
static double RuleOpacity(int threshold, int softness, int b)
{
    // Adding the softness lets the edge run past the brightest rule pixel. Threshold 128 with
    // softness 32 gives 128 * 288 / 255 = 144.56: brightness 112 is fully open, 128 is open by
    // 16.56 / 32 = 0.518 and 145 is closed. Threshold 255 gives 288, which opens even brightness
    // 255 fully.
    double edge = threshold * (256.0 + softness) / 255.0;
    // Handled apart because the soft formula divides by the softness. Threshold 128 puts the edge
    // at 128.5, so 128 passes and 129 does not; threshold 255 puts it at 256 and everything
    // passes.
    if (softness == 0) return b < edge ? 1.0 : 0.0;
    return std::min(1.0, std::max(0.0, (edge - b) / softness));
}

TYPED_TEST(Rules, PutGraphWithRule_FollowsTheFormulaAtEachThreshold)
{
    const int width = 256, height = 4;
    int graph = TestFixture::MakeGraph(width, height, [](int, int) { return 0xFFFFC040u; });
    // The Graph is 256 wide and column x has grey level x, so one row runs through every
    // brightness a rule pixel can have.
    int rule = TestFixture::MakeGraph(width, height, [](int x, int) { return 0xFF000000u | x * 0x010101u; });
    ASSERT_GE(graph, 0);
    ASSERT_GE(rule, 0);
    const int thresholds[3] = {0, 128, 255}, softnesses[2] = {0, 32};
    int row = 0;
    for (int softness : softnesses)
        for (int threshold : thresholds)
        {
            // The six combinations are drawn at y = 10, 18 and so on to 50. The pictures are 4
            // rows high, so each lands on black and leaves 4 black rows below it.
            const int y = 10 + row * 8;
            ++row;
            ASSERT_EQ(0, PutGraphWithRule(graph, 0.0f, static_cast<float>(y), rule, threshold, softness));
            TargetPixels p = ReadTarget();
            for (int x = 0; x < width; ++x)
            {
                double a = RuleOpacity(threshold, softness, x);
                // For threshold 128, softness 32 and x = 128 the opacity 0.518 turns FFC040 into
                // 132, 99, 33, which is 0x846321.
                std::uint32_t expected = (static_cast<std::uint32_t>(std::lround(0xFF * a)) << 16) |
                                         (static_cast<std::uint32_t>(std::lround(0xC0 * a)) << 8) |
                                         static_cast<std::uint32_t>(std::lround(0x40 * a));
                ASSERT_TRUE(RgbNear(p, x, y + 1, expected)) << "threshold " << threshold << ", softness " << softness;
            }
            // Nothing lands outside the Graph's rectangle.
            EXPECT_TRUE(RgbNear(p, 0, y + height, 0x000000, 0));
            // Column 256 is the first one to the right of the Graph, and row y + height above is
            // the first one below it.
            EXPECT_TRUE(RgbNear(p, width, y + 1, 0x000000, 0));
        }
    ReleaseGraph(graph);
    ReleaseGraph(rule);
}

TYPED_TEST(Rules, PutGraphBlended_MixesTheTwoGraphs)
{
    int red = TestFixture::MakeGraph(8, 2, [](int, int) { return 0xFFFF0000u; });
    int blue = TestFixture::MakeGraph(8, 2, [](int, int) { return 0xFF0000FFu; });
    ASSERT_GE(red, 0);
    ASSERT_GE(blue, 0);
    // The amount is the second Graph's share out of 255: at 128, red keeps 127 (0x7F) and blue
    // gets 128 (0x80).
    const struct
    {
        int Amount;
        std::uint32_t Rgb;
    } cases[] = {{0, 0xFF0000}, {128, 0x7F0080}, {255, 0x0000FF}};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, PutGraphBlended(red, 10.0f * i, 50.0f, blue, cases[i].Amount));
    TargetPixels p = ReadTarget();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(RgbNear(p, 10 * i + 3, 51, cases[i].Rgb)) << "amount " << cases[i].Amount;
    ReleaseGraph(red);
    ReleaseGraph(blue);
}

// A clip rectangle cuts the draw; the pictures keep their one-to-one mapping.
TYPED_TEST(Rules, PutGraphWithRule_KeepsInsideTheClipRectangle)
{
    // Red grows by 16 per column, so a picture that was shifted or squeezed by the clipping would
    // show a wrong red value.
    int graph = TestFixture::MakeGraph(16, 2, [](int x, int) { return 0xFF000000u | (x * 16) << 16; });
    int rule = TestFixture::MakeGraph(16, 2, [](int, int) { return 0xFF000000u; });
    ASSERT_EQ(0, SetClipRectangle(104, 0, 200, 200));
    // A black rule at threshold 255 lets everything through, which leaves the clip rectangle as
    // the only thing that cuts. Column 104 shows texel 4 (4 * 16 = 0x40) and column 115 shows
    // texel 15 (0xF0).
    ASSERT_EQ(0, PutGraphWithRule(graph, 100.0f, 70.0f, rule, 255, 0));
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 103, 70, 0x000000, 0));
    EXPECT_TRUE(RgbNear(p, 104, 70, 0x400000));
    EXPECT_TRUE(RgbNear(p, 115, 71, 0xF00000));
    ReleaseGraph(graph);
    ReleaseGraph(rule);
}

TYPED_TEST(Rules, RefusalsNameTheFunctionAndTheArgument)
{
    int a = TestFixture::MakeGraph(8, 8, [](int, int) { return 0xFFFFFFFFu; });
    int b = TestFixture::MakeGraph(8, 4, [](int, int) { return 0xFFFFFFFFu; });
    EXPECT_EQ(-1, PutGraphWithRule(a, 0, 0, b, 10, 0));
    EXPECT_EQ(-1, PutGraphWithRule(a, 0, 0, a, 256, 0));
    EXPECT_EQ(-1, PutGraphWithRule(a, 0, 0, a, 10, -1));
    // -5 is no valid handle; the log prints it as the unsigned value 0xfffffffb.
    EXPECT_EQ(-1, PutGraphWithRule(a, 0, 0, -5, 10, 0));
    EXPECT_EQ(-1, PutGraphWithRule(a, NAN, 0, a, 10, 0));
    EXPECT_EQ(-1, PutGraphBlended(a, 0, 0, b, 10));
    EXPECT_EQ(-1, PutGraphBlended(a, 0, 0, a, 300));
    const std::string log = ReadLog();
    for (const char *line : {"PutGraphWithRule : 引数 ruleGraph の値 8 x 4 (graph は 8 x 8) が不正です",
                             "PutGraphWithRule : 引数 threshold の値 256 が不正です", "PutGraphWithRule : 引数 softness の値 -1 が不正です",
                             "PutGraphWithRule : グラフィックハンドル 0xfffffffb は無効です",
                             "PutGraphBlended : 引数 otherGraph の値 8 x 4 (graph は 8 x 8) が不正です",
                             "PutGraphBlended : 引数 amount の値 300 が不正です"})
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    ReleaseGraph(a);
    ReleaseGraph(b);
}
