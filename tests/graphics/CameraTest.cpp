// Graphics core without a window: camera reset on target selection, the draw area, the
// projection rules, screen queries and the software clear's rectangle rules.
#include <gtest/gtest.h>
#include "OvGraphics.h"
#include <cstring>

namespace {

// A started graphics core in software mode with a 640 x 480 main screen, without a window.
class GraphicsCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Size and colour depth come before the screens are created, because the buffers are made
        // from them. Started must be set before a target can be selected.
        Graphics_SetMainScreenSize(640, 480);
        Graphics.ColorBitDepth = 32;
        Graphics.BackEndKind = GRAPHICS_BACKEND_NONE;
        Graphics.Started = 1;
        ASSERT_EQ(0, Graphics_Software_CreateScreens());
        Graphics_ResetDrawSettings();
    }
    void TearDown() override
    {
        Graphics_Software_ReleaseScreens();
        // The core state is global, so the flag is cleared for later tests;
        // ClearBeforeStartUpIsRefused asserts that it is 0.
        Graphics.Started = 0;
    }
};

TEST_F(GraphicsCoreTest, SelectBackScreen_ResetsCameraFor640x480)
{
    ASSERT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
    const GraphicsCamera &c = Graphics.Camera;
    EXPECT_NEAR(320.0, c.Position.x, 1e-9);
    EXPECT_NEAR(240.0, c.Position.y, 1e-9);
    // At this distance a 60 degree vertical view spans exactly 480 units on the plane z = 0: 240 /
    // tan(30 degrees) = 415.6922. The target lies one unit further along z.
    EXPECT_NEAR(-415.6922, c.Position.z, 1e-4);
    EXPECT_NEAR(-414.6922, c.Target.z, 1e-4);
    // Near is a tenth of the camera distance, and far is the distance plus 20000.
    EXPECT_FLOAT_EQ(41.569221f, static_cast<float>(c.Near));
    EXPECT_FLOAT_EQ(20415.691f, static_cast<float>(c.Far));
    // This is pi / 3 rounded to single precision and widened again. The double value of pi / 3
    // differs by about 3e-8 and would fail this comparison.
    EXPECT_DOUBLE_EQ(1.0471975803375244, c.Fov);
    EXPECT_EQ(0, c.ProjectionMode);
}

TEST_F(GraphicsCoreTest, SelectBackScreen_WorldPlaneMapsOntoPixels)
{
    ASSERT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
    // World y points up and pixel y down, so y = 50 lands on row 480 - 50 = 430, while x is
    // unchanged.
    static const struct { double X, Y, PixelX, PixelY; } Cases[] = {
        {0, 0, 0, 480}, {640, 480, 640, 0}, {320, 240, 320, 240}, {100, 50, 100, 430},
    };
    for (const auto &c : Cases)
    {
        VectorD p = WorldToScreen(Vector_Make(c.X, c.Y, 0.0));
        EXPECT_NEAR(c.PixelX, p.x, 1e-3) << c.X << "," << c.Y;
        EXPECT_NEAR(c.PixelY, p.y, 1e-3) << c.X << "," << c.Y;
        // The depth from the first conversion has to be passed back, since a pixel alone names a
        // whole line of world points.
        VectorD back = ScreenToWorld(Vector_Make(p.x, p.y, p.z));
        EXPECT_NEAR(c.X, back.x, 1e-3);
        EXPECT_NEAR(c.Y, back.y, 1e-3);
    }
}

TEST_F(GraphicsCoreTest, DrawAreaViewportTransform_MapsClipSpaceToTarget)
{
    ASSERT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
    const MatrixD &v = Graphics.Transform.DrawAreaViewport;
    // Points are row vectors, so the offset sits in the last row. Clip x = 1 gives 320 + 320 =
    // 640, and the negative y scale turns clip y = -1 into 480.
    const double expected[4][4] = {{320, 0, 0, 0}, {0, -240, 0, 0}, {0, 0, 1, 0}, {320, 240, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(expected[r][c], v.m[r][c]) << r << "," << c;
    // Its inverse takes a pixel back to clip space.
    Vector4D corner = Matrix_TransformPoint(&Graphics.Transform.DrawAreaViewportInverse, Vector_Make(640, 480, 0));
    EXPECT_NEAR(1.0, corner.x, 1e-12);
    EXPECT_NEAR(-1.0, corner.y, 1e-12);
}

TEST_F(GraphicsCoreTest, SetTargetClipRect_OrdersClampsAndEmpties)
{
    ASSERT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
    // Swapped corners are put in order, and edges are then limited to the 640 x 480 target. Equal
    // left and right edges keep their coordinates but set the empty flag; the call still returns
    // 0.
    static const struct { int In[4]; int Out[4]; int Empty; } Cases[] = {
        {{100, 100, 0, 0}, {0, 0, 100, 100}, 0},
        {{0, 0, 100, 100}, {0, 0, 100, 100}, 0},
        {{-50, -20, 700, 900}, {0, 0, 640, 480}, 0},
        {{10, 10, 10, 50}, {10, 10, 10, 50}, 1},
    };
    for (const auto &c : Cases)
    {
        EXPECT_EQ(0, SetTargetClipRect(c.In[0], c.In[1], c.In[2], c.In[3]));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.Out[i], Graphics.DrawArea[i]) << i;
        EXPECT_EQ(c.Empty, Graphics.DrawAreaEmpty);
    }
}

TEST_F(GraphicsCoreTest, AliasTargets_KeepSizeAndDrawArea)
{
    ASSERT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
    // A rectangle unlike the full screen is used so that a reset of the draw area by the next
    // selection would be noticed.
    SetTargetClipRect(5, 6, 70, 80);
    EXPECT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_ALIAS1));
    EXPECT_EQ(640, Graphics.CurrentTargetWidth);
    const int expected[4] = {5, 6, 70, 80};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], Graphics.DrawArea[i]);
}

TEST_F(GraphicsCoreTest, SelectTargetScreen_RefusesUnknownTargetsAndKeepsState)
{
    ASSERT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
    SetTargetClipRect(1, 2, 3, 4);
    for (int bad : {-1, -5, 0, 12345, 0x04000001})
    {
        // The target must be checked before any state is written: both the selected screen and the
        // narrow draw area have to survive a refusal.
        EXPECT_EQ(-1, SelectTargetScreen(bad));
        EXPECT_EQ(GRAPHICS_SCREEN_BACK, Graphics.TargetScreen[0].Target);
        EXPECT_EQ(3, Graphics.DrawArea[2]);
    }
}

TEST_F(GraphicsCoreTest, Perspective_RefusesEqualNearAndFar)
{
    ASSERT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
    MatrixD before = Graphics.Transform.Projection;
    double nearBefore = Graphics.Camera.Near;
    // The projection divides by far minus near, so equal planes are refused before the camera or
    // the matrix changes.
    EXPECT_EQ(-1, SetCameraNearFar(100.0, 100.0));
    EXPECT_EQ(nearBefore, Graphics.Camera.Near);
    EXPECT_EQ(0, std::memcmp(&before, &Graphics.Transform.Projection, sizeof before));
    EXPECT_EQ(0, SetCameraNearFar(1.0, 1000.0));
    // Depth maps to the range 0 to 1, which makes this element far / (far - near), here 1000 /
    // 999.
    EXPECT_NEAR(1000.0 / 999.0, Graphics.Transform.Projection.m[2][2], 1e-12);
}

TEST_F(GraphicsCoreTest, SoftwareClear_FillsOnlyTheGivenRectangle)
{
    ASSERT_EQ(0, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
    MEMIMG *screen = &Graphics.MainScreen;
    // Right and bottom edges are exclusive. A reversed rectangle clears nothing, one past the
    // right edge is cut at 640, and the one with left -1 clears the whole screen.
    static const struct { long Rect[4]; int Left, Top, Right, Bottom; } Cases[] = {
        {{20, 50, 100, 400}, 20, 50, 100, 400},
        {{100, 50, 20, 400}, 0, 0, 0, 0},
        {{600, 0, 700, 10}, 600, 0, 640, 10},
        {{-1, 0, 10, 10}, 0, 0, 640, 480},
    };
    for (const auto &c : Cases)
    {
        // Each case starts from a marker value, so any pixel the clear wrote can be told from one
        // it left alone.
        MemImg_Fill(screen, nullptr, 0x12345678u);
        OrvexRect rect = {c.Rect[0], c.Rect[1], c.Rect[2], c.Rect[3]};
        EXPECT_EQ(0, ClearTargetScreen(&rect));
        for (int y = 0; y < 480; y += 1)
            for (int x = 0; x < 640; x += 1)
            {
                std::uint32_t v;
                std::memcpy(&v, screen->Pixels + y * screen->Buffer->Pitch + x * 4, 4);
                bool inside = x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
                // A pixel is wrong if it kept the marker inside the rectangle or lost it outside;
                // both cases make the two sides equal.
                if ((v == 0x12345678u) == inside)
                {
                    ADD_FAILURE() << "rect " << c.Rect[0] << "," << c.Rect[1] << "," << c.Rect[2] << "," << c.Rect[3] << " pixel " << x << "," << y;
                    // Stopping at the first wrong pixel avoids up to 307200 failure messages for
                    // one case.
                    return;
                }
            }
    }
}

TEST(GraphicsQueries, UnsetScreenReportsDefaults)
{
    // The whole global state is copied and put back at the end, so the zeroed size and depth do
    // not reach other tests.
    GraphicsState saved = Graphics;
    Graphics_SetMainScreenSize(0, 0);
    Graphics.ColorBitDepth = 0;
    int w = 0, h = 0;
    QueryScreenSize(&w, &h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    EXPECT_EQ(16, QueryColorDepth());
    // Both output pointers may be null.
    QueryScreenSize(nullptr, nullptr);
    Graphics = saved;
}

TEST(GraphicsQueries, ClearBeforeStartUpIsRefused)
{
    ASSERT_EQ(0, Graphics.Started);
    EXPECT_EQ(-1, ClearTargetScreen(nullptr));
    EXPECT_EQ(-1, SelectTargetScreen(GRAPHICS_SCREEN_BACK));
}

} // namespace
