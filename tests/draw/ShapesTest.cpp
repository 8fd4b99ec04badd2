// The public shape and setting functions on the back screen, on each back end: the pixels a
// shape covers (edges included), blend kinds, tint, clipping and the refusal of bad arguments.
#include "DrawTestKit.h"
#include "OvTestLog.h"
#include <cmath>
#include <functional>
#include <string>

// Calls the public shape and setting functions on both back ends and checks chosen pixels of the
// target, mostly in pairs just inside and just outside an edge. The fixture gives each test
// default settings and a black target, so a black probe means that nothing was drawn there. Tests
// usually queue several shapes and read the target once, which also shows that a shape keeps the
// settings in force when it was drawn. Bad arguments must return -1, name the function in the log
// and leave both pixels and settings alone.
template <class T> class Shapes : public LibraryFixture<T>
{
};
using BackEnds = ::testing::Types<Direct3D11, SoftwareMode>;
TYPED_TEST_SUITE(Shapes, BackEnds);

TYPED_TEST(Shapes, FillRectangle_CoversExactlyItsPixels)
{
    ASSERT_EQ(0, FillRectangle(10, 20, 30, 40, 0xFF102030u));
    TargetPixels p = ReadTarget();
    // The right and bottom edges are exclusive: x from 10 to 30 covers columns 10 to 29, and y
    // from 20 to 40 covers rows 20 to 39.
    for (auto [x, y] : {std::pair{10, 20}, {29, 20}, {10, 39}, {29, 39}, {20, 30}})
        EXPECT_TRUE(RgbNear(p, x, y, 0x102030, 0));
    for (auto [x, y] : {std::pair{9, 20}, {30, 20}, {10, 19}, {10, 40}, {30, 40}})
        EXPECT_TRUE(RgbNear(p, x, y, 0x000000, 0));
    // Empty and reversed rectangles draw nothing and are not an error.
    EXPECT_EQ(0, FillRectangle(50, 50, 50, 60, 0xFFFFFFFFu));
    // The corners are not sorted here, unlike those of SetClipRectangle, so a rectangle with its
    // left edge past its right one stays empty.
    EXPECT_EQ(0, FillRectangle(60, 50, 50, 60, 0xFFFFFFFFu));
    p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 50, 55, 0x000000, 0));
    EXPECT_TRUE(RgbNear(p, 55, 55, 0x000000, 0));
}

// Target (100, 150, 200) under a source (200, 100, 50): each kind's formula within 2 per channel.
TYPED_TEST(Shapes, BlendKinds_MixSourceIntoTarget)
{
    struct Case
    {
        int Kind, Amount;
        unsigned int Source;
        std::uint32_t Expected;
    };
    // With k = amount / 255 times the colour's alpha / 255, alpha gives target + (source - target)
    // * k, add and subtract use target plus or minus source * k, and multiply gives target *
    // source / 255. For red at amount 128, k is 0.502: alpha gives 100 + 100 * 0.502 = 150 and add
    // gives 100 + 200 * 0.502 = 200.
    const Case cases[] = {
        {BLEND_KIND_NONE, 255, 0x80C86432u, 0xC86432},     // opaque: the source alpha does not matter
        {BLEND_KIND_ALPHA, 128, 0xFFC86432u, 0x967D7D},    // 150, 125, 125
        {BLEND_KIND_ALPHA, 255, 0x80C86432u, 0x967D7D},    // the colour's alpha scales the same way
        {BLEND_KIND_ADD, 128, 0xFFC86432u, 0xC8C8E1},      // 200, 200, 225
        {BLEND_KIND_ADD, 255, 0xFFC86432u, 0xFFFAFA},      // red saturates: 255, 250, 250
        {BLEND_KIND_SUBTRACT, 128, 0xFFC86432u, 0x0064AF}, // 0 (clamped), 100, 175
        {BLEND_KIND_MULTIPLY, 255, 0xFFC86432u, 0x4E3B27}, // 78, 59, 39
    };
    int x = 0;
    for (const Case &c : cases)
    {
        // The previous case's blend kind is still set, and without this the base colour would
        // itself be blended into the black target.
        SetBlendKind(BLEND_KIND_NONE, 255);
        ASSERT_EQ(0, FillRectangle(x, 0, x + 8, 8, 0xFF6496C8u));
        ASSERT_EQ(0, SetBlendKind(c.Kind, c.Amount));
        ASSERT_EQ(0, FillRectangle(x, 0, x + 8, 8, c.Source));
        // Strips are 8 pixels wide and start 10 apart, so no case draws over its neighbour. The
        // check below walks the same positions again.
        x += 10;
    }
    TargetPixels p = ReadTarget();
    x = 0;
    for (const Case &c : cases)
    {
        EXPECT_TRUE(RgbNear(p, x + 4, 4, c.Expected)) << "kind " << c.Kind << " amount " << c.Amount;
        x += 10;
    }
}

TYPED_TEST(Shapes, Tint_ScalesTheColourAndResetsToUnchanged)
{
    ASSERT_EQ(0, SetTint(128, 255, 0));
    ASSERT_EQ(0, FillRectangle(0, 0, 4, 4, 0xFFFFFFFFu));
    // The first rectangle may still be queued at this point, and it must keep the tint it was
    // drawn with.
    ASSERT_EQ(0, SetTint(255, 255, 255));
    ASSERT_EQ(0, FillRectangle(4, 0, 8, 4, 0xFF808080u));
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 1, 1, 0x80FF00));
    // Tolerance 0 makes sure that a tint of 255 means exactly unchanged: scaling by 255 / 256
    // would turn 0x80 into 0x7F.
    EXPECT_TRUE(RgbNear(p, 5, 1, 0x808080, 0));
}

TYPED_TEST(Shapes, ClipRectangle_LimitsEveryShapeAndSelectingTheTargetResetsIt)
{
    ASSERT_EQ(0, SetClipRectangle(60, 60, 50, 50)); // corners in any order
    ASSERT_EQ(0, FillRectangle(0, 0, 100, 100, 0xFFFF0000u));
    // The radius of 30 reaches well beyond the clip rectangle, so green must replace red in all of
    // it; the probes one pixel outside would show either shape leaking.
    ASSERT_EQ(0, FillCircle(55.0f, 55.0f, 30.0f, 0xFF00FF00u));
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 50, 50, 0x00FF00, 0));
    EXPECT_TRUE(RgbNear(p, 59, 59, 0x00FF00, 0));
    for (auto [x, y] : {std::pair{49, 55}, {60, 55}, {55, 49}, {55, 60}})
        EXPECT_TRUE(RgbNear(p, x, y, 0x000000, 0)) << x << ", " << y;

    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    // Pixel (0, 0) lies outside the old clip rectangle, so it turns blue only if selecting the
    // target has dropped that rectangle.
    ASSERT_EQ(0, FillRectangle(0, 0, 2, 2, 0xFF0000FFu));
    EXPECT_TRUE(RgbNear(ReadTarget(), 0, 0, 0x0000FF, 0));
}

TYPED_TEST(Shapes, TriangleLineAndCircle_CoverTheirPixelCentres)
{
    // The slanted edge is the line x + y = 60. Pixel (30, 30) has its centre at (30.5, 30.5), a
    // sum of 61, and stays black, while (28, 20) sums to 49 and is covered.
    ASSERT_EQ(0, FillTriangle(10.0f, 10.0f, 50.0f, 10.0f, 10.0f, 50.0f, 0xFFFF0000u));
    // Horizontal line: rows 98-101 (centres 98.5-101.5 lie within 2 of y = 100), columns 10-89.
    ASSERT_EQ(0, StrokeLine(10.0f, 100.0f, 90.0f, 100.0f, 0xFF00FF00u, 4.0f));
    // A pixel counts when its centre is within 20 of (200, 100). For (213, 113) the distance is
    // 13.5 * 1.414 = 19.1, inside; for (214, 114) it is 14.5 * 1.414 = 20.5, outside.
    ASSERT_EQ(0, FillCircle(200.0f, 100.0f, 20.0f, 0xFF0000FFu));
    TargetPixels p = ReadTarget();
    struct Probe
    {
        int X, Y;
        std::uint32_t Rgb;
    };
    const Probe probes[] = {
        {10, 10, 0xFF0000}, {12, 12, 0xFF0000}, {28, 20, 0xFF0000}, {30, 30, 0x000000}, {9, 20, 0x000000},
        {10, 98, 0x00FF00}, {89, 101, 0x00FF00}, {50, 97, 0x000000}, {50, 102, 0x000000}, {90, 100, 0x000000}, {9, 100, 0x000000},
        {200, 100, 0x0000FF}, {219, 100, 0x0000FF}, {180, 100, 0x0000FF}, {221, 100, 0x000000}, {178, 100, 0x000000},
        {213, 113, 0x0000FF}, {214, 114, 0x000000}, {200, 81, 0x0000FF}, {200, 79, 0x000000},
    };
    for (const Probe &probe : probes)
        EXPECT_TRUE(RgbNear(p, probe.X, probe.Y, probe.Rgb, 0));
    // A diagonal line covers its middle.
    ASSERT_EQ(0, StrokeLine(300.0f, 10.0f, 340.0f, 50.0f, 0xFFFFFFFFu, 3.0f));
    p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 320, 30, 0xFFFFFF, 0));
    // This centre is about 14 pixels from the line, far more than half its width of 3, so it would
    // be lit only if the line's bounding box were filled.
    EXPECT_TRUE(RgbNear(p, 330, 20, 0x000000, 0));
}

TYPED_TEST(Shapes, BadArguments_AreRefusedWithALogLineAndDrawNothing)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char *Function;
        std::function<int()> Call;
    };
    // Each call has one bad argument and otherwise usable ones, so the refusal can be put down to
    // that argument. The values include some just past a limit, such as an amount of 256.
    const Case cases[] = {
        {"FillCircle", [] { return FillCircle(10.0f, 10.0f, -1.0f, 0xFFFFFFFFu); }},
        {"FillCircle", [=] { return FillCircle(nan, 10.0f, 5.0f, 0xFFFFFFFFu); }},
        {"StrokeLine", [] { return StrokeLine(0.0f, 0.0f, 10.0f, 10.0f, 0xFFFFFFFFu, 0.0f); }},
        {"StrokeLine", [] { return StrokeLine(0.0f, 0.0f, INFINITY, 10.0f, 0xFFFFFFFFu, 1.0f); }},
        {"FillTriangle", [=] { return FillTriangle(0.0f, 0.0f, 10.0f, nan, 0.0f, 10.0f, 0xFFFFFFFFu); }},
        {"SetBlendKind", [] { return SetBlendKind(5, 0); }},
        {"SetBlendKind", [] { return SetBlendKind(BLEND_KIND_ALPHA, 256); }},
        {"SetTint", [] { return SetTint(0, -1, 0); }},
        {"SetFilterKind", [] { return SetFilterKind(2); }},
    };
    for (const Case &c : cases)
    {
        // Function names repeat between cases, so only text added after this point may satisfy the
        // search.
        std::size_t before = ReadLog().size();
        EXPECT_EQ(-1, c.Call()) << c.Function;
        std::string added = ReadLog().substr(before);
        EXPECT_NE(std::string::npos, added.find(c.Function)) << c.Function << " logged: " << added;
    }
    // Nothing was drawn, and the settings stayed as they were.
    TargetPixels p = ReadTarget();
    // (5, 5) lies on the diagonal of the refused line from (0, 0) to (10, 10).
    EXPECT_TRUE(RgbNear(p, 5, 5, 0x000000, 0));
    EXPECT_EQ(0, Graphics.Draw.BlendMode);
    // Index 1 belongs to the component that the refused SetTint(0, -1, 0) passed as -1.
    EXPECT_EQ(255, Graphics.Draw.DrawBright[1]);
    // A zero radius and a zero-length line are not errors: they draw nothing.
    EXPECT_EQ(0, FillCircle(10.0f, 10.0f, 0.0f, 0xFFFFFFFFu));
    // Equal end points are accepted, while a width of 0 was refused above: a line without length
    // has nothing to cover, but its width must be positive.
    EXPECT_EQ(0, StrokeLine(10.0f, 10.0f, 10.0f, 10.0f, 0xFFFFFFFFu, 2.0f));
    EXPECT_TRUE(RgbNear(ReadTarget(), 10, 10, 0x000000, 0));
}
