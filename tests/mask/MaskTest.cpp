// The screen mask on each back end: masked drawing changes exactly the pixels the mask lets
// through (shapes, Graphs, blending against what the target held), mask pictures from files
// stamped in and out, the mask's growth and its survival over a screen-mode change, the
// refusal of bad input, and a clean second start-up.
#include "../draw/DrawTestKit.h"
#include "OvGraphicsD3D11Calls.h"
#include "OvHandle.h"
#include "OvMask.h"
#include "OvMemory.h"
#include "OvTestBmp.h"
#include "OvTestLog.h"
#include <cstdio>
#include <string>

namespace
{
// Writes a 24-bit (or 32-bit with alpha) BMP file of width x height from a pixel function.
template <class F> void WriteBmp(const char *path, int width, int height, int bits, F pixel)
{
    const std::string file = MakeTestBmp(width, height, bits, pixel);
    FILE *out = std::fopen(path, "wb");
    ASSERT_NE(nullptr, out);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
}

struct Probe
{
    int X, Y;
    std::uint32_t Rgb;
};
// Every probe's pixel exactly as expected.
void ExpectPixels(const TargetPixels &p, std::initializer_list<Probe> probes)
{
    for (const Probe &probe : probes)
        EXPECT_TRUE(RgbNear(p, probe.X, probe.Y, probe.Rgb, 0)) << probe.X << ", " << probe.Y;
}

int CountLines(const std::string &text)
{
    int n = 0;
    for (const std::string &line : ReadLogLines())
        n += line.find(text) != std::string::npos;
    return n;
}
} // namespace

template <class T> class MaskOn : public LibraryFixture<T>
{
protected:
    void SetUp() override
    {
        LibraryFixture<T>::SetUp();
        ASSERT_EQ(0, EnableMask(0));
        if (Mask.Image)
        {
            ASSERT_EQ(0, FillMaskRegion(0, 0, 4096, 4096, 0));
        }
        // The target starts dark red, so that every pixel shows whether drawing reached it.
        ASSERT_EQ(0, FillRectangle(0, 0, 640, 480, 0xFF400000u));
    }
    void TearDown() override { EnableMask(0); }

    // The real target, read with the mask off (while it is on, drawing goes elsewhere).
    static TargetPixels ReadReal()
    {
        EnableMask(0);
        return ReadTarget();
    }
};
using BackEnds = ::testing::Types<Direct3D11, SoftwareMode>;
TYPED_TEST_SUITE(MaskOn, BackEnds);

TYPED_TEST(MaskOn, ShapesAndGraphs_ChangeOnlyThePixelsTheMaskLetsThrough)
{
    ASSERT_EQ(0, FillMaskRegion(20, 20, 60, 60, 255)); // held back
    ASSERT_EQ(0, FillMaskRegion(30, 30, 40, 40, 0));   // a hole in it lets through again
    int graph = CreateScreenGraph(32, 32, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, SelectTargetScreen(graph));
    ASSERT_EQ(0, FillRectangle(0, 0, 32, 32, 0xFF0000FFu));
    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));

    ASSERT_EQ(0, EnableMask(1));
    EXPECT_EQ(1, Mask_GetUse());
    ASSERT_EQ(0, FillRectangle(0, 0, 100, 100, 0xFF00FF00u));
    ASSERT_EQ(0, FillCircle(200.0f, 40.0f, 30.0f, 0xFFFFFF00u));
    ASSERT_EQ(0, FillMaskRegion(190, 30, 210, 50, 1));  // changes later draws only
    ASSERT_EQ(0, PutGraph(graph, 184.0f, 24.0f));
    ExpectPixels(TestFixture::ReadReal(), {
        {10, 10, 0x00FF00}, {99, 99, 0x00FF00}, {19, 40, 0x00FF00}, {60, 40, 0x00FF00}, // around the held-back square
        {20, 20, 0x400000}, {59, 59, 0x400000}, {25, 45, 0x400000},                     // held back
        {30, 30, 0x00FF00}, {39, 39, 0x00FF00},                                         // the hole
        {100, 100, 0x400000},                                                           // outside every draw
        {175, 40, 0xFFFF00}, {200, 15, 0xFFFF00},                                       // the circle
        {186, 26, 0x0000FF}, {215, 55, 0x0000FF},                                       // the Graph where the mask is 0
        {190, 30, 0xFFFF00}, {209, 49, 0xFFFF00},                                       // the Graph held back: circle stays
    });
    ReleaseGraph(graph);
}

// Blending reads what the real target held, and held-back pixels keep it exactly.
TYPED_TEST(MaskOn, BlendedDrawing_MixesWithTheTargetWhereItLands)
{
    ASSERT_EQ(0, FillRectangle(0, 0, 40, 20, 0xFF6496C8u));
    ASSERT_EQ(0, FillMaskRegion(20, 0, 40, 20, 200));
    ASSERT_EQ(0, EnableMask(1));
    ASSERT_EQ(0, PresentScreen()); // the mask stays in force over a present
    ASSERT_EQ(0, SetBlendKind(BLEND_KIND_ALPHA, 128));
    ASSERT_EQ(0, FillRectangle(0, 0, 40, 20, 0xFFC86432u));
    ASSERT_EQ(0, SetBlendKind(BLEND_KIND_NONE, 255));
    TargetPixels p = TestFixture::ReadReal();
    EXPECT_TRUE(RgbNear(p, 5, 5, 0x967D7D));
    EXPECT_TRUE(RgbNear(p, 25, 5, 0x6496C8, 0));
}

TYPED_TEST(MaskOn, DrawingIntoAGraph_IsMaskedAtTheSamePlaces)
{
    // Wider than the screen: the mask grows with 0 (drawing lands) where it had no bytes.
    int target = CreateScreenGraph(700, 64, 0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(0, FillMaskRegion(0, 0, 32, 64, 255));
    ASSERT_EQ(0, SelectTargetScreen(target));
    ASSERT_EQ(0, FillRectangle(0, 0, 700, 64, 0xFF000080u));
    ASSERT_EQ(0, EnableMask(1));
    ASSERT_EQ(0, FillRectangle(0, 0, 700, 64, 0xFFFFFFFFu));
    EXPECT_GE(Mask.Width, 700);
    ExpectPixels(TestFixture::ReadReal(), {{10, 10, 0x000080}, {31, 63, 0x000080}, {32, 0, 0xFFFFFF}, {63, 63, 0xFFFFFF}, {699, 63, 0xFFFFFF}});
    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    ReleaseGraph(target);
}

// A target with an alpha channel gets the drawn alpha where drawing lands and keeps its own
// where the mask holds drawing back.
TYPED_TEST(MaskOn, DrawingIntoAGraphWithAlpha_KeepsBothAlphasInTheirPlaces)
{
    int target = CreateScreenGraph(16, 8, 1);
    ASSERT_GE(target, 0);
    ASSERT_EQ(0, FillMaskRegion(0, 0, 8, 8, 255));
    ASSERT_EQ(0, SelectTargetScreen(target));
    ASSERT_EQ(0, FillRectangle(0, 0, 16, 8, 0x80000080u));
    ASSERT_EQ(0, EnableMask(1));
    ASSERT_EQ(0, FillRectangle(0, 0, 16, 8, 0x40FFFFFFu));
    TargetPixels p = TestFixture::ReadReal();
    ExpectPixels(p, {{3, 3, 0x000080}, {12, 3, 0xFFFFFF}});
    EXPECT_NEAR(0x80, static_cast<int>(p.At(3, 3) >> 24), 1);
    EXPECT_NEAR(0x40, static_cast<int>(p.At(12, 3) >> 24), 1);
    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    ReleaseGraph(target);
}

// Brightness of a picture without alpha, the alpha of one with it; set and clear.
TYPED_TEST(MaskOn, PicturesFromFiles_StampTheirNonZeroPixelsInAndOut)
{
    WriteBmp("square.bmp", 16, 16, 24, [](int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 12 ? 0xFFFFFFu : 0x000000u; });
    WriteBmp("alpha.bmp", 16, 16, 32, [](int x, int) { return x < 8 ? 0xFF000000u : 0x00FFFFFFu; });
    int square = CreateMaskFromFile(L"square.bmp");
    int alpha = CreateMaskFromFile(L"alpha.bmp");
    ASSERT_GE(square, 0);
    ASSERT_GE(alpha, 0);
    EXPECT_EQ(255, Mask_Get(square)->Pixels[5 * Mask_Get(square)->Pitch + 5]);
    EXPECT_EQ(0, Mask_Get(square)->Pixels[0]);
    EXPECT_EQ(255, Mask_Get(alpha)->Pixels[0]); // opaque, though black
    EXPECT_EQ(0, Mask_Get(alpha)->Pixels[15]);  // transparent, though white

    ASSERT_EQ(0, FillMaskRegion(100, 0, 116, 16, 255));
    ASSERT_EQ(0, StampMask(square, 0, 0, MASK_MODE_SET));
    ASSERT_EQ(0, StampMask(alpha, 100, 0, MASK_MODE_CLEAR)); // clears its left half only
    ASSERT_EQ(0, StampMask(square, -8, 470, MASK_MODE_SET)); // partly off the screen
    ASSERT_EQ(0, EnableMask(1));
    ASSERT_EQ(0, FillRectangle(0, 0, 640, 480, 0xFFFFFFFFu));
    ExpectPixels(TestFixture::ReadReal(), {
        {4, 4, 0x400000}, {11, 11, 0x400000}, {12, 12, 0xFFFFFF}, {3, 8, 0xFFFFFF}, // the square's brightness
        {100, 5, 0xFFFFFF}, {108, 5, 0x400000},                                     // cleared where the alpha is set
        {0, 474, 0x400000}, {4, 474, 0xFFFFFF},                                     // the part on the screen
    });
    EXPECT_EQ(0, ReleaseMask(square));
    EXPECT_EQ(0, ReleaseMask(alpha));
    EXPECT_EQ(-1, ReleaseMask(square));
}

TYPED_TEST(MaskOn, BadInput_IsRefusedWithALogLineAndNothingChanges)
{
    FILE *damaged = std::fopen("damaged.bmp", "wb");
    ASSERT_NE(nullptr, damaged);
    std::fwrite("BM\x10\0\0\0garbage!", 1, 16, damaged);
    std::fclose(damaged);
    const int before = CountLines("CreateMaskFromFile");
    EXPECT_EQ(-1, CreateMaskFromFile(L"no such file.bmp"));
    EXPECT_EQ(-1, CreateMaskFromFile(L"damaged.bmp"));
    EXPECT_EQ(-1, CreateMaskFromFile(nullptr));
    EXPECT_EQ(before + 3, CountLines("CreateMaskFromFile"));

    int graph = CreateScreenGraph(8, 8, 0);
    for (int handle : {-1, 0, 0x7fffffff, graph})
    {
        EXPECT_EQ(-1, StampMask(handle, 0, 0, MASK_MODE_SET)) << handle;
        EXPECT_EQ(-1, ReleaseMask(handle)) << handle;
    }
    ReleaseGraph(graph);
    WriteBmp("one.bmp", 2, 2, 24, [](int, int) { return 0xFFFFFFu; });
    int mask = CreateMaskFromFile(L"one.bmp");
    ASSERT_GE(mask, 0);
    EXPECT_EQ(-1, StampMask(mask, 0, 0, 7));
    EXPECT_EQ(-1, FillMaskRegion(0, 0, 10, 10, 256));
    EXPECT_EQ(-1, FillMaskRegion(0, 0, 10, 10, -1));
    EXPECT_EQ(0, FillMaskRegion(10, 10, 0, 0, 255)); // reversed: nothing
    EXPECT_EQ(0, Mask.Image[0]);
    EXPECT_EQ(0, StampMask(mask, 100000, -100000, MASK_MODE_SET)); // wholly outside: nothing
    EXPECT_EQ(0, ReleaseMask(mask));
}

// A growth keeps what the mask held and what was drawn into the mask screen; a smaller request
// changes nothing.
TYPED_TEST(MaskOn, Growth_KeepsTheMaskAndASmallerRequestKeepsItAsItIs)
{
    ASSERT_EQ(0, FillMaskRegion(0, 0, 10, 10, 255));
    const int width = Mask.Width, height = Mask.Height;
    ASSERT_EQ(0, Mask_CreateScreen(1, 10, 10));
    EXPECT_EQ(width, Mask.Width);
    EXPECT_EQ(255, Mask.Image[0]);
    ASSERT_EQ(0, Mask_CreateScreen(1, width + 30, height + 2));
    EXPECT_EQ(width + 30, Mask.Width);
    EXPECT_EQ(height + 2, Mask.Height);
    EXPECT_EQ(0, Mask.Pitch % 4);
    EXPECT_EQ(255, Mask.Image[9 * Mask.Pitch + 9]);
    EXPECT_EQ(0, Mask.Image[10 * Mask.Pitch + 10]);
    ASSERT_EQ(0, EnableMask(1));
    ASSERT_EQ(0, FillRectangle(0, 0, 20, 20, 0xFFFFFFFFu));
    ExpectPixels(TestFixture::ReadReal(), {{5, 5, 0x400000}, {15, 15, 0xFFFFFF}});
}

TYPED_TEST(MaskOn, Brackets_NestAndDoNothingButCountWhileTheMaskIsOff)
{
    const int r[4] = {0, 0, 10, 10};
    ASSERT_EQ(0, FillMaskRegion(0, 0, 10, 10, 255));
    for (int i = 0; i < 3; ++i) Mask_DrawBegin(r);
    EXPECT_EQ(3, Mask.Nesting);
    ASSERT_EQ(0, FillRectangle(0, 0, 10, 10, 0xFFFFFFFFu));
    for (int i = 0; i < 3; ++i) Mask_DrawEnd(r);
    Mask_DrawEnd(r); // an end too many leaves the count at 0
    EXPECT_EQ(0, Mask.Nesting);
    EXPECT_TRUE(RgbNear(ReadTarget(), 5, 5, 0xFFFFFF, 0));
}

// The mask, its handles and its switch survive a screen-mode change and cover the new size.
TYPED_TEST(MaskOn, ScreenModeChange_KeepsTheMaskOnAndGrowsIt)
{
    WriteBmp("keep.bmp", 4, 4, 24, [](int, int) { return 0xFFFFFFu; });
    int mask = CreateMaskFromFile(L"keep.bmp");
    ASSERT_GE(mask, 0);
    ASSERT_EQ(0, FillMaskRegion(0, 0, 20, 20, 255));
    ASSERT_EQ(0, EnableMask(1));
    ASSERT_EQ(0, SetScreenMode(800, 600, 32, 0));
    EXPECT_EQ(1, Mask_GetUse());
    EXPECT_GE(Mask.Width, 800);
    EXPECT_GE(Mask.Height, 600);
    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    ASSERT_EQ(0, StampMask(mask, 700, 500, MASK_MODE_SET));
    ASSERT_EQ(0, FillRectangle(0, 0, 800, 600, 0xFF00FF00u));
    TargetPixels p = TestFixture::ReadReal();
    EXPECT_EQ(800, p.Width);
    // Held back: the cleared new screen stays there.
    ExpectPixels(p, {{10, 10, 0x000000}, {30, 30, 0x00FF00}, {701, 501, 0x000000}, {790, 590, 0x00FF00}});
    EXPECT_EQ(0, ReleaseMask(mask));
    ASSERT_EQ(0, SetScreenMode(640, 480, 32, 0));
}

// Shutdown clears the mask; a second start-up begins without one and leaves nothing behind.
TYPED_TEST(MaskOn, StartUpAgain_RebuildsTheMaskStateWithoutLeaks)
{
    WriteBmp("again.bmp", 4, 4, 24, [](int, int) { return 0xFFFFFFu; });
    ASSERT_GE(CreateMaskFromFile(L"again.bmp"), 0); // left for the shutdown to end
    ASSERT_EQ(0, EnableMask(1));
    Orvex_Shutdown();
    EXPECT_EQ(0, Mask.Initialised);
    EXPECT_EQ(nullptr, Mask.Image);
    HandleTypeInfo info;
    ASSERT_EQ(0, GetHandleTypeInfo(HANDLETYPE_MASK, &info));
    EXPECT_EQ(0, info.Initialized);
    const int allocations = MemGetTotalAllocNum();
    int objects = 0;
    for (int type = 0; type < D3D11_OBJ_TYPE_NUM; ++type) objects += D3D11Call_GetObjectCount(static_cast<D3D11ObjectType>(type));

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(0, Orvex_Startup());
        ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
        EXPECT_EQ(1, Mask.Initialised);
        EXPECT_EQ(0, Mask_GetUse());
        EXPECT_EQ(-1, Mask_SetUse(1)); // no mask image yet
        int mask = CreateMaskFromFile(L"again.bmp");
        ASSERT_GE(mask, 0);
        ASSERT_EQ(0, StampMask(mask, 0, 0, MASK_MODE_SET));
        ASSERT_EQ(0, EnableMask(1));
        ASSERT_EQ(0, FillRectangle(0, 0, 8, 8, 0xFFFFFFFFu));
        if (round == 1) break; // the fixture's own shutdown ends this one
        Orvex_Shutdown();
        EXPECT_EQ(allocations, MemGetTotalAllocNum());
        int after = 0;
        for (int type = 0; type < D3D11_OBJ_TYPE_NUM; ++type) after += D3D11Call_GetObjectCount(static_cast<D3D11ObjectType>(type));
        EXPECT_EQ(objects, after);
    }
}

TEST(MaskBeforeStartUp, EveryFunctionIsRefused)
{
    ASSERT_EQ(0, Mask.Initialised);
    EXPECT_EQ(-1, CreateMaskFromFile(L"x.bmp"));
    EXPECT_EQ(-1, StampMask(0, 0, 0, MASK_MODE_SET));
    EXPECT_EQ(-1, FillMaskRegion(0, 0, 1, 1, 1));
    EXPECT_EQ(-1, EnableMask(1));
    EXPECT_EQ(-1, EnableMask(0));
    EXPECT_EQ(-1, ReleaseMask(0));
    EXPECT_EQ(-1, Mask_SetUse(0));
    EXPECT_EQ(0, Mask_GetUse());
}
