// Graph handles on the running library, once with Direct3D 11 and once in software mode: the
// pixels of a Graph read back through its textures or its MEMIMG, views and tiles of a shared
// image, the transparent colour, screen Graphs and copies from the draw target, deletion of
// the current target, bad handles and arguments, and the shutdown's dump and clean-up.
#include <gtest/gtest.h>
#include "OvGraph.h"
#include "OvGraphPlatform.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11Texture.h"
#include "OvLog.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include "OvImageReaders.h"
#include "OvTestLog.h"
#include "../image/ImageFixtures.h"
using namespace fixtures;
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the same checks against two back ends, the value picking which one a test starts. SetUp
// turns it into a global flag, starts the library and draws a known 37 x 23 picture; the tests
// make Graphs from it or from images of their own and compare what ReadGraph returns with pixels
// recomputed from the same formula. Checks that look inside textures run only for Hardware, while
// the pixel checks are shared, so both back ends must give the same answers. TearDown shuts the
// library down again, so no handle lives on from one test to the next.
enum Mode { Hardware, Software };

// A picture whose every pixel differs, with alpha running over the whole range.
std::uint32_t PatternARGB(int x, int y)
{
    // Each channel is a weighted sum of x and y cut to 8 bits, so a shifted, swapped or mirrored
    // copy shows up as a mismatch. (1, 0) gives alpha 7, red 13, green 0, blue 1, which is
    // 0x070d0001.
    return (static_cast<std::uint32_t>((x * 7 + y * 3) & 0xff) << 24) | (static_cast<std::uint32_t>((x * 13) & 0xff) << 16) |
           (static_cast<std::uint32_t>((y * 17) & 0xff) << 8) | static_cast<std::uint32_t>((x + y * 5) & 0xff);
}

void FillPattern(BaseImage *image)
{
    for (int y = 0; y < image->Height; ++y)
        for (int x = 0; x < image->Width; ++x)
        {
            // The packed value is taken apart because BaseImage_SetPixel wants red, green, blue
            // and alpha in that order. Writing through it lets the same picture be laid down in
            // whatever format the image has.
            std::uint32_t v = PatternARGB(x, y);
            BaseImage_SetPixel(image, x, y, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, v >> 24);
        }
}

// The Graph's pixels as 0xAARRGGBB, row by row.
std::vector<std::uint32_t> ReadGraph(int graph)
{
    // A failed read returns an empty list, which cannot equal a non-empty expectation, so callers
    // need no separate error check. The pixels are copied out before the image is released.
    std::vector<std::uint32_t> pixels;
    BaseImage image;
    if (Graph_ReadPixels(graph, &image) < 0) return pixels;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) pixels.push_back(BaseImage_GetPixelARGB(&image, x, y));
    BaseImage_Release(&image);
    return pixels;
}

// x0 and y0 are positions in the whole pattern, so a view or tile is compared with the part of the
// source it should show. Passing 0xff000000 as alphaOr forces every pixel opaque, for sources that
// carry no alpha.
std::vector<std::uint32_t> Expected(int x0, int y0, int w, int h, std::uint32_t alphaOr = 0)
{
    std::vector<std::uint32_t> pixels;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) pixels.push_back(PatternARGB(x, y) | alphaOr);
    return pixels;
}

// Adds up the counts of all Direct3D object types. A test takes the sum before and after an
// action, so an object of any type left behind shows.
int CountObjects()
{
    int total = 0;
    for (int type = 0; type < D3D11_OBJ_TYPE_NUM; ++type) total += D3D11Call_GetObjectCount(static_cast<D3D11ObjectType>(type));
    return total;
}

// Makes the back screen the draw target and clears it to the colour.
int ClearBackScreen(int r, int g, int b)
{
    // The back screen stays the draw target afterwards, and the copies and saves that follow
    // depend on that. The colour also stays in the global background setting until the next call
    // changes it.
    if (SelectTargetScreen(SCREEN_ID_BACK) < 0) return -1;
    Graphics.BackgroundColor[0] = r;
    Graphics.BackgroundColor[1] = g;
    Graphics.BackgroundColor[2] = b;
    return ClearTargetScreen(nullptr);
}

// Fixture that gives each test a freshly started library and its own source picture. A fatal
// failure in SetUp skips the test body but still runs TearDown, which therefore has to cope with a
// picture that was never made.
class GraphTest : public ::testing::TestWithParam<Mode>
{
protected:
    void SetUp() override
    {
        // The title, the hardware switch and the colour depth are set before Orvex_Startup, since
        // startup is where the back end gets chosen.
        Window_SetTitle(L"OrvexGraphTest");
        Graphics.NotUseHardware = GetParam() == Software;
        Graphics_SetColorBitDepth(32);
        ASSERT_EQ(0, Orvex_Startup());
        // Without this check a Hardware run that ended up with no Direct3D back end would go on
        // and test the wrong one.
        ASSERT_EQ(GetParam() == Hardware ? GRAPHICS_BACKEND_D3D11 : GRAPHICS_BACKEND_NONE, Graphics.BackEndKind);
        // Made only after startup because its memory comes from the library's heap.
        ASSERT_EQ(0, BaseImage_CreateB8G8R8A8(37, 23, &Picture));
        FillPattern(&Picture);
    }
    void TearDown() override
    {
        // Pixels is null when SetUp stopped early or when the test already gave the picture back.
        // The release has to come before the shutdown, which takes the heap away.
        if (Picture.Pixels) BaseImage_Release(&Picture);
        EXPECT_EQ(0, Orvex_Shutdown());
        // The flag is global and outlives the fixture, so it is put back for whatever test runs
        // next.
        Graphics.NotUseHardware = 0;
    }
    // Zeroed at construction so that the null check in TearDown holds even if startup fails.
    BaseImage Picture = {};
};

TEST_P(GraphTest, PixelsReadBackAsMadeForEverySourceLayout)
{
    // The same picture in the layouts the readers hand over; those without alpha come out opaque.
    struct Layout
    {
        const ColorFormat *Format;
        std::uint32_t AlphaOr;
    } layouts[] = {
        {&ColorFormat_B8G8R8A8, 0},
        {&ColorFormat_R8G8B8A8, 0},
        {&ColorFormat_B8G8R8, 0xff000000u},
        {&ColorFormat_R8G8B8X8, 0xff000000u},
    };
    for (const Layout &layout : layouts)
    {
        BaseImage source = {};
        source.Format = *layout.Format;
        source.Width = Picture.Width;
        source.Height = Picture.Height;
        // Rows are padded to a multiple of 4 bytes: 37 pixels of 3 bytes are 111, rounded up to
        // 112, while 4-byte pixels give 148 with no padding. The 3-byte case thus checks that the
        // Graph steps by the pitch and not by the width.
        source.Pitch = (source.Width * layout.Format->BytesPerPixel + 3) & ~3;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source.Pitch) * source.Height);
        // The vector owns this memory, so the image is never passed to BaseImage_Release. The
        // vector must stay alive until the Graph has been created.
        source.Pixels = bytes.data();
        FillPattern(&source);
        int graph = Graph_CreateFromBaseImage(&source, nullptr, nullptr, nullptr);
        ASSERT_GE(graph, 0);
        EXPECT_EQ(Expected(0, 0, 37, 23, layout.AlphaOr), ReadGraph(graph)) << "bytes per pixel " << int(layout.Format->BytesPerPixel);
        EXPECT_EQ(0, ReleaseGraph(graph));
    }
}

TEST_P(GraphTest, WideImageIsSplitIntoPiecesAndReadsBackWhole)
{
    int savedMax = Graphics.Caps.MaxTextureSize;
    // Lowered so that the split comes out the same on every device, whatever size it really
    // supports.
    Graphics.Caps.MaxTextureSize = 4096;
    BaseImage wide;
    ASSERT_EQ(0, BaseImage_CreateB8G8R8A8(5000, 300, &wide));
    FillPattern(&wide);
    int graph = Graph_CreateFromBaseImage(&wide, nullptr, nullptr, nullptr);
    // Released before anything is read back, so the Graph must hold its own copy of the pixels.
    BaseImage_Release(&wide);
    ASSERT_GE(graph, 0);
    const GraphImage *image = Graph_Get(graph)->Image;
    if (GetParam() == Hardware)
    {
        // 5000 columns become one full piece of 4096 and 904 left over, which go into a texture
        // 1024 wide. The height of 300 fits in one piece, so there are two in all.
        ASSERT_EQ(2, image->PieceNum);
        EXPECT_EQ(4096, image->Pieces[0].TexWidth);
        EXPECT_EQ(1024, image->Pieces[1].TexWidth);
        EXPECT_EQ(4096, image->Pieces[1].X);
        EXPECT_EQ(904, image->Pieces[1].Width);
        EXPECT_EQ(2, Graph_Get(graph)->DrawPieceNum);
        const GraphDrawPiece &second = Graph_Get(graph)->DrawPieces[1];
        EXPECT_FLOAT_EQ(4096.0f, second.X1);
        EXPECT_FLOAT_EQ(5000.0f, second.X2);
        // Only 904 of the 1024 texture columns hold picture, so drawing stops at about 0.883 and
        // the unused columns are never sampled.
        EXPECT_FLOAT_EQ(904.0f / 1024.0f, second.U2);
    }
    EXPECT_EQ(Expected(0, 0, 5000, 300), ReadGraph(graph));
    // A view across the seam shows both pieces' parts.
    int view = CreateGraphView(graph, 4000, 10, 200, 20);
    ASSERT_GE(view, 0);
    // Columns 4000 to 4199 take 96 from the first piece and 104 from the second.
    EXPECT_EQ(Expected(4000, 10, 200, 20), ReadGraph(view));
    Graphics.Caps.MaxTextureSize = savedMax;
}

TEST_P(GraphTest, TilesAndViewsShareTheImageAndOutliveTheSheet)
{
    int sheet = Graph_CreateFromBaseImage(&Picture, nullptr, nullptr, nullptr);
    ASSERT_GE(sheet, 0);
    int tiles[6];
    // The handles come back row by row: tile 4 of this 3 by 2 grid is column 1, row 1, so it
    // starts at (10, 8).
    ASSERT_EQ(0, CreateGraphTiles(sheet, 3, 2, 10, 8, tiles));
    // Deleting the sheet first proves that the tiles keep the shared image alive after its first
    // handle has gone.
    ASSERT_EQ(0, ReleaseGraph(sheet));
    EXPECT_EQ(0, IsGraphValid(sheet));
    for (int i = 0; i < 6; ++i)
    {
        int w = 0, h = 0;
        ASSERT_EQ(0, QueryGraphSize(tiles[i], &w, &h));
        EXPECT_EQ(10, w);
        EXPECT_EQ(8, h);
        EXPECT_EQ(Expected((i % 3) * 10, (i / 3) * 8, 10, 8), ReadGraph(tiles[i])) << "tile " << i;
        EXPECT_EQ(Graph_Get(tiles[0])->Image, Graph_Get(tiles[i])->Image);
    }
    // A view of a view is placed inside the image, not inside the tile's parent.
    int inner = CreateGraphView(tiles[4], 2, 3, 5, 4);
    ASSERT_GE(inner, 0);
    // Tile 4 starts at (10, 8) and the view sits at (2, 3) inside it, which makes (12, 11) in the
    // image.
    EXPECT_EQ(Expected(12, 11, 5, 4), ReadGraph(inner));
    // Too many tiles for the sheet: refused with nothing made.
    int before = 0;
    HandleTypeInfo info;
    GetHandleTypeInfo(HANDLETYPE_GRAPH, &info);
    // Counted before the refused call, so that a handle made and then forgotten would be noticed.
    before = info.Count;
    int many[12];
    // -7 is a marker that no successful or failed call here would write, so any touched entry
    // stands out.
    std::fill(many, many + 12, -7);
    // The tile measures 10 x 8, but three columns of 4 need 12 and four rows of 4 need 16.
    EXPECT_EQ(-1, CreateGraphTiles(tiles[0], 3, 4, 4, 4, many));
    GetHandleTypeInfo(HANDLETYPE_GRAPH, &info);
    EXPECT_EQ(before, info.Count);
    EXPECT_EQ(std::vector<int>(12, -7), std::vector<int>(many, many + 12)); // the caller's array untouched
}

TEST_P(GraphTest, TransparentColourBecomesAlphaZeroWithTheEdgeColourOfItsNeighbour)
{
    // 4 x 3: magenta is transparent; the opaque pixels sit on the left column and at (2, 2).
    const std::uint32_t M = 0xff00ff, R = 0xff0000, G = 0x00ff00, B = 0x0000ff;
    const std::uint32_t source[3][4] = {{R, M, M, M}, {G, M, M, M}, {R, M, B, M}};
    BaseImage image;
    ASSERT_EQ(0, BaseImage_CreateB8G8R8A8(4, 3, &image));
    // Every pixel is written with alpha 255, so any zero alpha in the result comes from the colour
    // match alone.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) BaseImage_SetPixel(&image, x, y, source[y][x] >> 16, (source[y][x] >> 8) & 0xff, source[y][x] & 0xff, 255);
    GraphCreateParams params;
    Graph_DefaultCreateParams(&params);
    params.UseTransColor = 1;
    params.TransColor = M;
    int graph = Graph_CreateFromBaseImage(&image, nullptr, &params, nullptr);
    BaseImage_Release(&image);
    ASSERT_GE(graph, 0);
    // Transparent pixels take the first opaque neighbour in the order left, above, right,
    // below; those without one keep the transparent colour; all of them have alpha 0.
    const std::uint32_t expected[12] = {
        0xff000000u | R, R, M, M,
        0xff000000u | G, G, B, M,
        0xff000000u | R, R, 0xff000000u | B, B,
    };
    // The neighbours are looked up in the source, not in pixels already filled. (2, 1) shows it:
    // its left neighbour (1, 1) has become green in the result but was magenta in the source, so
    // the search goes on down to the blue at (2, 2). (3, 1) touches only magenta and stays
    // magenta.
    EXPECT_EQ(std::vector<std::uint32_t>(expected, expected + 12), ReadGraph(graph));
}

TEST_P(GraphTest, ScreenGraphStartsBlankAndTakesCopiesOfTheTarget)
{
    int screen = CreateScreenGraph(64, 32, 1);
    ASSERT_GE(screen, 0);
    const GraphImage *image = Graph_Get(screen)->Image;
    EXPECT_EQ(1, image->IsScreen);
    EXPECT_EQ(1, image->PieceNum);
    if (GetParam() == Hardware)
    {
        EXPECT_NE(nullptr, Graphics_D3D11_Graph_GetRenderView(Graph_Get(screen), 0, 0));
        EXPECT_NE(nullptr, Graphics_D3D11_Graph_GetShaderView(Graph_Get(screen), 0));
        EXPECT_EQ(nullptr, Graphics_D3D11_Graph_GetRenderView(Graph_Get(screen), 0, 1));
    }
    else
    {
        EXPECT_TRUE(MemImg_IsValid(&Graph_Get(screen)->SoftView));
        EXPECT_EQ(nullptr, Graph_Get(screen)->SoftView.Alpha); // no separate alpha plane
    }
    // Blank means zero in all four channels, alpha included, and not opaque black.
    EXPECT_EQ(std::vector<std::uint32_t>(64 * 32, 0u), ReadGraph(screen));

    // The back screen cleared to a colour, copied into the Graph and into a plain picture Graph.
    ASSERT_EQ(0, ClearBackScreen(0x20, 0x40, 0x80));
    // The rectangle is 63 wide and the Graph 64. The copy neither scales nor crops, and the read
    // below shows the Graph still blank.
    EXPECT_EQ(-1, CopyTargetToGraph(0, 0, 63, 32, screen)); // sizes differ: nothing copied
    EXPECT_EQ(std::vector<std::uint32_t>(64 * 32, 0u), ReadGraph(screen));
    // Right and bottom are exclusive: 74 - 10 is 64 and 42 - 10 is 32, exactly the Graph's size.
    ASSERT_EQ(0, CopyTargetToGraph(10, 10, 74, 42, screen));
    std::vector<std::uint32_t> copied = ReadGraph(screen);
    ASSERT_EQ(64u * 32u, copied.size());
    // Alpha is masked off because only the colour is being tested. The first and last pixels
    // together show that the copy reached both corners.
    EXPECT_EQ(0x204080u, copied[0] & 0xffffff);
    EXPECT_EQ(0x204080u, copied[64 * 32 - 1] & 0xffffff);
    int plain = Graph_CreateFromBaseImage(&Picture, nullptr, nullptr, nullptr);
    ASSERT_GE(plain, 0);
    // The Graph need not be a screen Graph to receive a copy; one made from a picture works as
    // well.
    ASSERT_EQ(0, CopyTargetToGraph(0, 0, 37, 23, plain));
    EXPECT_EQ(0x204080u, ReadGraph(plain)[37 * 23 - 1] & 0xffffff);
    // Outside the target: refused.
    EXPECT_EQ(-1, CopyTargetToGraph(620, 470, 657, 493, plain));
}

TEST_P(GraphTest, SaveTargetImageWritesTheDrawTargetAndTheLockStaysInsideIt)
{
    ASSERT_EQ(0, ClearBackScreen(0x10, 0x80, 0xf0));
    // Both formats keep colours exactly, so the decoded file can be compared without a tolerance.
    for (const wchar_t *name : {L"target.png", L"target.bmp"})
    {
        ASSERT_EQ(0, SaveTargetImage(name));
        BaseImage saved;
        ASSERT_EQ(0, Graph_DecodeImage(name, nullptr, 0, &saved));
        EXPECT_EQ(640, saved.Width);
        EXPECT_EQ(480, saved.Height);
        // The last pixel of the 640 x 480 target is read, so a file cut short or a clear that
        // missed the far corner would fail.
        EXPECT_EQ(0x1080f0u, BaseImage_GetPixelARGB(&saved, 639, 479) & 0xffffff);
        BaseImage_Release(&saved);
    }
    EXPECT_EQ(-1, SaveTargetImage(L"no such folder\\target.png"));
    if (GetParam() == Hardware)
    {
        // A rectangle reaching past the target is cut to it, never read beyond it.
        const int rect[4] = {600, 400, 900, 700};
        BaseImage locked;
        ASSERT_EQ(0, Graphics_D3D11_DrawTarget_Lock(rect, &locked, nullptr, 0, 0));
        // The target ends at 640 x 480, so 600 to 900 leaves 40 columns and 400 to 700 leaves 80
        // rows.
        EXPECT_EQ(40, locked.Width);
        EXPECT_EQ(80, locked.Height);
        EXPECT_EQ(0x1080f0u, BaseImage_GetPixelARGB(&locked, 39, 79) & 0xffffff);
        EXPECT_EQ(-1, Graphics_D3D11_DrawTarget_Lock(nullptr, &locked, nullptr, 0, 0)); // one lock at a time
        // The lock has to be given back here, or the next refusal could come from the lock still
        // being held and not from the rectangle.
        EXPECT_EQ(0, Graphics_D3D11_DrawTarget_Unlock());
        const int outside[4] = {700, 0, 800, 10};
        // The rectangle begins at x 700, right of the target's last column 639, so cutting it
        // leaves nothing to lock.
        EXPECT_EQ(-1, Graphics_D3D11_DrawTarget_Lock(outside, &locked, nullptr, 0, 0));
    }
}

// The screen's pixel at (x, y) as 0xRRGGBB, through a one-pixel copy.
std::uint32_t ScreenPixel(int x, int y)
{
    // The probe is released before returning, which keeps Graph counts taken around a call
    // unchanged. The failure value 0xdeadbeef has bits above the lower 24, so it can never equal a
    // real colour.
    int probe = CreateScreenGraph(1, 1, 0);
    std::uint32_t rgb = CopyTargetToGraph(x, y, x + 1, y + 1, probe) == 0 ? ReadGraph(probe)[0] & 0xffffff : 0xdeadbeef;
    ReleaseGraph(probe);
    return rgb;
}

// Counts live Graph handles of every kind, views and screen Graphs included, so tests compare
// differences and not absolute numbers.
int GraphCount()
{
    HandleTypeInfo info;
    GetHandleTypeInfo(HANDLETYPE_GRAPH, &info);
    return info.Count;
}

TEST_P(GraphTest, PausedScreenShowsThePictureAndPutsTheFrameBack)
{
    ASSERT_EQ(0, ClearBackScreen(0, 0, 0xff));
    BaseImage red;
    ASSERT_EQ(0, BaseImage_CreateB8G8R8A8(16, 16, &red));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) BaseImage_SetPixel(&red, x, y, 255, 0, 0, 255);
    int picture = Graph_CreateFromBaseImage(&red, nullptr, nullptr, nullptr);
    BaseImage_Release(&red);
    ASSERT_GE(picture, 0);
    // Taken after the picture is made, so that the only later change is the Graph holding the
    // saved frame.
    int graphs = GraphCount();

    // Without a picture nothing happens.
    Window_SetPausePicture(-1);
    EXPECT_EQ(0, Window_PausedScreen_Begin());
    EXPECT_EQ(graphs, GraphCount());

    Window_SetPausePicture(picture);
    ASSERT_EQ(0, Window_PausedScreen_Begin());
    EXPECT_EQ(graphs + 1, GraphCount()); // the kept frame
    // Centred on 640 x 480, the 16 x 16 picture covers columns 312 to 327 and rows 232 to 247.
    // (320, 240) lies inside it, while (311, 231) is one step outside its corner and must still
    // show the blue frame.
    EXPECT_EQ(0xff0000u, ScreenPixel(320, 240));
    EXPECT_EQ(0x0000ffu, ScreenPixel(311, 231));
    EXPECT_EQ(0, Window_PausedScreen_End());
    // Ending the pause deletes the saved frame as well as drawing it back; otherwise each pause
    // would leave a Graph behind.
    EXPECT_EQ(graphs, GraphCount());
    EXPECT_EQ(0x0000ffu, ScreenPixel(320, 240));
    // The setting refers to a Graph that goes away at shutdown, so it is cleared first.
    Window_SetPausePicture(-1);
}

TEST_P(GraphTest, MipMappedGraphFillsEveryLevelFromAPowerOfTwoArea)
{
    BaseImage solid;
    ASSERT_EQ(0, BaseImage_CreateB8G8R8A8(100, 60, &solid));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) BaseImage_SetPixel(&solid, x, y, 0x33, 0x66, 0x99, 255);
    GraphCreateParams params;
    Graph_DefaultCreateParams(&params);
    // Asks for far more levels than a picture this size can have; the count is cut to what the
    // texture allows, which is checked below.
    params.MipCount = 32;
    int graph = Graph_CreateFromBaseImage(&solid, nullptr, &params, nullptr);
    BaseImage_Release(&solid);
    ASSERT_GE(graph, 0);
    // The size read back is the picture's 100 x 60, not that of the larger texture behind it.
    EXPECT_EQ(std::vector<std::uint32_t>(100 * 60, 0xff336699u), ReadGraph(graph));
    if (GetParam() == Software) return;
    const GraphImage *image = Graph_Get(graph)->Image;
    // Each side is rounded up to a power of two, 100 to 128 and 60 to 64, so that halving stays
    // exact from level to level until a side reaches 1.
    EXPECT_EQ(128, image->Pieces[0].TexWidth);
    EXPECT_EQ(64, image->Pieces[0].TexHeight);
    D3D11_TEXTURE2D_DESC desc;
    Graphics_D3D11_Graph_GetTexture(Graph_Get(graph), 0)->GetDesc(&desc);
    EXPECT_EQ(8u, desc.MipLevels); // 128 x 64 down to 1 x 1
    // The edges were repeated into the padding, so every level keeps the picture's colour.
    for (int mip : {1, 7})
    {
        BaseImage level;
        ASSERT_EQ(0, Graphics_D3D11_DrawTarget_Lock(nullptr, &level, Graph_Get(graph), 0, mip));
        EXPECT_EQ(128 >> mip, level.Width);
        // A side never drops below one pixel: level 1 is 64 x 32, while at level 7 the height 64
        // >> 7 would be 0 and counts as 1.
        EXPECT_EQ(64 >> mip > 0 ? 64 >> mip : 1, level.Height);
        // The last pixel of level 1, (63, 31), is made from texture pixels around (127, 63), well
        // outside the 100 x 60 picture. It would come out dark if the padding had been left empty.
        EXPECT_EQ(0xff336699u, BaseImage_GetPixelARGB(&level, level.Width - 1, level.Height - 1)) << "level " << mip;
        // Only one lock can be held at a time, so the next level could not be read without this.
        Graphics_D3D11_DrawTarget_Unlock();
    }
}

TEST_P(GraphTest, MultisampledScreenGraphHasItsOwnDepthAndReadsBackResolved)
{
    GraphCreateParams params;
    Graph_DefaultCreateParams(&params);
    params.SampleCount = 4;
    int screen = Graph_CreateScreen(64, 32, 1, &params);
    ASSERT_GE(screen, 0);
    if (GetParam() == Hardware)
    {
        const D3D11GraphTexture *t = static_cast<const D3D11GraphTexture *>(Graph_Get(screen)->Image->BackEnd);
        ASSERT_NE(nullptr, t);
        // The device may grant a count other than the 4 asked for, so later checks use the count
        // really in use. A count of 1 would make this test meaningless.
        ASSERT_GT(t->UsedSampleCount, 1) << "the device offers no multisampling";
        ASSERT_NE(nullptr, t->Pieces[0].DepthTexture); // the screen's depth buffer is single-sampled
        D3D11_TEXTURE2D_DESC desc;
        t->Pieces[0].DepthTexture->GetDesc(&desc);
        // Direct3D 11 needs the colour and depth targets bound together to have equal sample
        // counts, so the depth buffer must follow the Graph's count.
        EXPECT_EQ(static_cast<UINT>(t->UsedSampleCount), desc.SampleDesc.Count);
        EXPECT_NE(nullptr, Graphics_D3D11_Graph_GetDepthView(Graph_Get(screen), 0));
    }
    ASSERT_EQ(0, ClearBackScreen(0x40, 0x80, 0xc0));
    ASSERT_EQ(0, CopyTargetToGraph(0, 0, 64, 32, screen));
    std::vector<std::uint32_t> pixels = ReadGraph(screen);
    ASSERT_EQ(64u * 32u, pixels.size());
    // Pixel (7, 5) must hold the plain colour, which shows that the single-sampled back screen was
    // copied in and the samples were merged again for reading.
    EXPECT_EQ(0x4080c0u, pixels[5 * 64 + 7] & 0xffffff);
}

TEST_P(GraphTest, ShadowMapTargetsAndTheBlockFormatCheck)
{
    if (GetParam() == Software) return; // both belong to the Direct3D 11 back end
    int before = CountObjects();
    for (int bits : {16, 32})
    {
        D3D11ShadowMap map = {};
        map.Width = 64;
        map.Height = 32;
        map.DataBits = bits;
        map.IsFloat = 1;
        ASSERT_EQ(0, Graphics_D3D11_ShadowMap_Create(&map, 0)) << bits;
        EXPECT_NE(nullptr, map.DepthView);
        EXPECT_NE(nullptr, map.RenderView);
        EXPECT_NE(nullptr, map.ShaderView);
        // One map accounts for five counted objects, and releasing it must bring the count back to
        // where it began. The second bit depth starts from the same base, so a leak in the first
        // would show there too.
        EXPECT_EQ(before + 5, CountObjects());
        Graphics_D3D11_ShadowMap_Release(&map);
        EXPECT_EQ(before, CountObjects());
    }
    // A Graph of plain pixels needs every block kind decoded; no image at all, too.
    int graph = Graph_CreateFromBaseImage(&Picture, nullptr, nullptr, nullptr);
    ASSERT_GE(graph, 0);
    const GraphImage *image = Graph_Get(graph)->Image;
    // Kind 0 stands for no block format, so there is nothing to decode.
    EXPECT_EQ(0, GraphPlatform_MustConvertBlock(image, 0));
    for (int kind = 1; kind <= 7; ++kind)
    {
        EXPECT_EQ(1, GraphPlatform_MustConvertBlock(image, kind)) << kind;
        EXPECT_EQ(1, Graphics_D3D11_MustConvertBlock(nullptr, kind)) << kind;
    }
}

TEST_P(GraphTest, DeletingTheDrawTargetMakesTheFrontScreenTheTarget)
{
    int screen = CreateScreenGraph(16, 16, 0);
    ASSERT_GE(screen, 0);
    // Set directly: choosing a Graph as the target belongs to the drawing code.
    Graphics.TargetScreen[0].Target = screen;
    // The target still holds this handle, so deletion has to replace it or later drawing would use
    // a dead one.
    ASSERT_EQ(0, ReleaseGraph(screen));
    EXPECT_EQ(SCREEN_ID_FRONT, Graphics.TargetScreen[0].Target);
    // Puts the back screen in place again and shows that a target can still be chosen after the
    // fallback.
    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
}

TEST_P(GraphTest, BadHandlesAndArgumentsAreRefusedWithALogLine)
{
    int graph = Graph_CreateFromBaseImage(&Picture, nullptr, nullptr, nullptr);
    ASSERT_GE(graph, 0);
    int dead = Graph_CreateFromBaseImage(&Picture, nullptr, nullptr, nullptr);
    // Released at once, so the handle has the right type and a real slot but no longer refers to a
    // Graph.
    ASSERT_EQ(0, ReleaseGraph(dead));
    // Slot and check bits are copied from the living Graph and only the type differs, so nothing
    // but the type comparison can turn it down.
    const int otherType = (HANDLETYPE_FILE << HANDLE_TYPE_SHIFT) | HANDLE_GET_SLOT(graph) | (graph & HANDLE_CHECK_MASK);
    const int badHandles[] = {-1, 0, dead, otherType, 0x7fffffff};
    int tiles[4], w, h;
    for (int bad : badHandles)
    {
        // The calls run while the array is being filled, so all of them have happened before the
        // first result is checked. The name is kept beside each result to tell which one failed.
        struct
        {
            const char *Name;
            int Result;
        } calls[] = {
            {"ReleaseGraph", ReleaseGraph(bad)},
            {"QueryGraphSize", QueryGraphSize(bad, &w, &h)},
            {"CreateGraphView", CreateGraphView(bad, 0, 0, 1, 1)},
            {"CreateGraphTiles", CreateGraphTiles(bad, 2, 2, 1, 1, tiles)},
            {"CopyTargetToGraph", CopyTargetToGraph(0, 0, 37, 23, bad)},
        };
        for (const auto &call : calls) EXPECT_EQ(-1, call.Result) << call.Name << " 0x" << std::hex << bad;
        EXPECT_EQ(0, IsGraphValid(bad));
    }
    // The view at 30 with width 8 ends at 38, one past the 37 columns. In the overflow case two
    // columns of 0x40000000 make 0x80000000, too large for a signed int; a wrapped negative total
    // would pass a plain comparison with the width.
    struct
    {
        const char *Name;
        int Result;
    } arguments[] = {
        {"view outside", CreateGraphView(graph, 30, 0, 8, 1)},
        {"view empty", CreateGraphView(graph, 0, 0, 0, 5)},
        {"view negative", CreateGraphView(graph, -1, 0, 2, 2)},
        {"tiles null", CreateGraphTiles(graph, 2, 2, 4, 4, nullptr)},
        {"tiles zero", CreateGraphTiles(graph, 0, 2, 4, 4, tiles)},
        {"tiles overflow", CreateGraphTiles(graph, 2, 2, 0x40000000, 4, tiles)},
        {"screen size", CreateScreenGraph(0, 10, 0)},
        {"screen huge", CreateScreenGraph(100000, 100000, 0)},
        {"memory null", CreateGraphFromMemory(nullptr, 10)},
        {"memory empty", CreateGraphFromMemory("x", 0)},
        {"memory garbage", CreateGraphFromMemory("not a picture", 13)},
        {"file null", CreateGraphFromFile(nullptr)},
        {"file missing", CreateGraphFromFile(L"no such picture.png")},
        {"save null", SaveTargetImage(nullptr)},
    };
    for (const auto &call : arguments) EXPECT_EQ(-1, call.Result) << call.Name;
    // The refusals name the call and the reason.
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("ReleaseGraph : グラフィックハンドル 0xffffffff は無効です"));
    EXPECT_NE(std::string::npos, log.find("CreateGraphView : 引数 width の値 8 (x 30 からではグラフィックの幅 37 を超えます) が不正です"));
    EXPECT_NE(std::string::npos, log.find("CreateGraphTiles : 引数 outHandles が null です"));
    EXPECT_NE(std::string::npos, log.find("Image File Load Error : no such picture.png"));
    EXPECT_EQ(1, IsGraphValid(graph));
    EXPECT_EQ(Expected(0, 0, 37, 23), ReadGraph(graph)); // nothing already made was harmed
}

TEST_P(GraphTest, ShutdownListsLeftGraphsAndReleasesEveryObject)
{
    // The pixels come from Picture; the source supplies the file name that the shutdown list is
    // expected to print.
    GraphRestoreSource *source = Graph_RestoreSource_FromFile(L"data\\left.png", nullptr);
    ASSERT_NE(nullptr, source);
    int left = Graph_CreateFromBaseImage(&Picture, nullptr, nullptr, source);
    // The test gives up its own hold here, yet the name must still appear at shutdown, so the
    // Graph keeps the source alive by itself.
    Graph_RestoreSource_Release(source);
    ASSERT_GE(left, 0);
    ASSERT_GE(CreateGraphView(left, 3, 4, 5, 6), 0);
    ASSERT_GE(CreateScreenGraph(32, 32, 1), 0);
    // The picture's memory goes with the library's heap at shutdown.
    BaseImage_Release(&Picture);
    // Emptied so that TearDown does not release the same pixels a second time.
    Picture = BaseImage();
    char line[128];
    std::snprintf(line, sizeof line, "Handle:0x%08x Size:37x23 UsePos:0,0 File:data\\left.png", static_cast<unsigned>(left));
    EXPECT_EQ(0, Orvex_Shutdown());
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find(line)) << line;
    // The view has no source passed to it and is listed with the file of the Graph it was cut
    // from, while the screen Graph is listed with none.
    EXPECT_NE(std::string::npos, log.find("Size:5x6 UsePos:3,4 File:data\\left.png"));
    EXPECT_NE(std::string::npos, log.find("Size:32x32 UsePos:0,0 File:None"));
    if (GetParam() == Hardware)
    {
        EXPECT_NE(std::string::npos, log.find("Direct3D11 のオブジェクト合計数 : 0"));
        // The log's total and the live count are checked separately, so a wrong figure in the log
        // cannot hide an object still held.
        EXPECT_EQ(0, CountObjects());
    }
    EXPECT_EQ(0, IsGraphValid(left));
    // TearDown expects its own shutdown to succeed, so the library has to be running again.
    ASSERT_EQ(0, Orvex_Startup()); // for TearDown
}

// The pixels the readers give for a file, as 0xAARRGGBB (decoded as Graph creation decodes).
std::vector<std::uint32_t> Decoded(const Bytes &file)
{
    // Expected values for tests that start from file bytes. A failed decode gives an empty list,
    // which callers must rule out before comparing.
    std::vector<std::uint32_t> pixels;
    BaseImage image;
    if (Graph_DecodeImage(nullptr, file.data(), file.size(), &image) < 0) return pixels;
    // A picture without alpha is opaque in a Graph.
    std::uint32_t opaque = image.Format.MaskA || image.Format.ChannelCount == 4 ? 0 : 0xff000000u;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) pixels.push_back(BaseImage_GetPixelARGB(&image, x, y) | opaque);
    BaseImage_Release(&image);
    return pixels;
}

void WriteBytes(const wchar_t *path, const Bytes &bytes)
{
    // Opened in binary mode, since text mode would turn each byte 0x0a into two. A fatal check
    // here leaves only this helper, not the test that called it.
    FILE *file = _wfopen(path, L"wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

Bytes ReadBytes(const wchar_t *path)
{
    // A missing file gives an empty result and no failure of its own; the check on the decoded
    // pixels then catches it.
    Bytes bytes;
    FILE *file = _wfopen(path, L"rb");
    if (!file) return bytes;
    // An int and not a byte, so that a data byte of 0xff stays distinct from EOF and does not end
    // the loop early.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(std::uint8_t(c));
    std::fclose(file);
    return bytes;
}

// A 6 x 6 DXT1 picture: four solid blocks of different colours.
Bytes MakeDxt1()
{
    DdsSpec s = {8, 8, 0x80000, 4, FourCC("DXT1"), 0, {}, 32, 0, 0, 0, 0, 0};
    Bytes b = MakeDdsHeader(s);
    // Four blocks of 4 x 4 pixels cover 8 x 8. Each has a colour number of its own, 2 to 5, so
    // blocks put in the wrong place can be told apart.
    for (int i = 0; i < 4; ++i) AddSolidColourBlock(b, Colour(i + 2));
    return b;
}

TEST_P(GraphTest, EveryFixtureReadsBackAsTheReadersDecodeIt)
{
    // Has to come before the table, because the PNG entry reads this file while the table is being
    // built.
    ASSERT_EQ(0, BaseImage_SaveFile(L"picture.png", &Picture));
    const struct
    {
        const char *Name;
        Bytes File;
    } fixtures[] = {
        {"bmp 1", MakeBmp({1, 0, 2, false, {}, 40}, 13, 5)},
        {"bmp 4", MakeBmp({4, 0, 16, true, {}, 40}, 9, 4)},
        {"bmp 8", MakeBmp({8, 0, 16, false, {}, 40}, 11, 6)},
        {"bmp rle4", MakeBmp({4, 2, 16, false, {}, 40}, 11, 6)},
        {"bmp rle8", MakeBmp({8, 1, 16, false, {}, 40}, 11, 6)},
        {"bmp 16 bit fields", MakeBmp({16, 3, 8, false, {0xf800, 0x7e0, 0x1f}, 40}, 6, 3)},
        {"bmp 24", MakeBmp({24, 0, 16, false, {}, 40}, 7, 4)},
        {"bmp 32", MakeBmp({32, 0, 16, true, {}, 40}, 5, 3)},
        {"BGRA", MakeBgra(6, 5, false)},
        {"DDS DXT1", MakeDxt1()},
        {"GIF", MakeGif(5, 5)},
        {"PNG", ReadBytes(L"picture.png")},
    };
    for (const auto &fixture : fixtures)
    {
        std::vector<std::uint32_t> expected = Decoded(fixture.File);
        // If decoding and Graph creation both failed, two empty lists would compare equal, so an
        // empty expectation stops the test.
        ASSERT_FALSE(expected.empty()) << fixture.Name;
        int graph = CreateGraphFromMemory(fixture.File.data(), fixture.File.size());
        ASSERT_GE(graph, 0) << fixture.Name;
        EXPECT_EQ(expected, ReadGraph(graph)) << fixture.Name;
        ReleaseGraph(graph);
    }
    // The loop only compares the Graph with the decoder, and both could be wrong together. This
    // ties the PNG path to the known pattern, alpha included.
    EXPECT_EQ(Expected(0, 0, 37, 23), Decoded(ReadBytes(L"picture.png")));
}

TEST_P(GraphTest, RestoreGivesFileAndMemoryGraphsTheirPixelsBack)
{
    const Bytes bmp = MakeBmp({24, 0, 16, false, {}, 40}, 11, 6), gif = MakeGif(5, 5);
    WriteBytes(L"restore.bmp", bmp);
    // The same bytes under a second name, so that one file can be removed later without touching
    // the other.
    WriteBytes(L"gone.bmp", bmp);
    int fromFile = CreateGraphFromFile(L"restore.bmp");
    int view = CreateGraphView(fromFile, 2, 1, 6, 4);
    int fromMemory = CreateGraphFromMemory(gif.data(), gif.size());
    int gone = CreateGraphFromFile(L"gone.bmp");
    ASSERT_GE(fromFile, 0);
    ASSERT_GE(view, 0);
    ASSERT_GE(fromMemory, 0);
    ASSERT_GE(gone, 0);
    const std::vector<std::uint32_t> bmpPixels = Decoded(bmp), gifPixels = Decoded(gif);
    std::vector<std::uint32_t> viewPixels;
    // The view at (2, 1) of 6 x 4 takes columns 2 to 7 and rows 1 to 4. The rows are 11 pixels
    // long, so its first pixel is number 1 * 11 + 2 = 13.
    for (int y = 1; y < 5; ++y)
        for (int x = 2; x < 8; ++x) viewPixels.push_back(bmpPixels[y * 11 + x]);
    ASSERT_EQ(bmpPixels, ReadGraph(fromFile));

    ASSERT_EQ(0, Graph_TestHook_LoseTextures());
    // The handle stays valid and keeps its size after the loss; only the contents are gone.
    EXPECT_EQ(std::vector<std::uint32_t>(11 * 6, 0xff000000u), ReadGraph(fromFile)); // opaque black: no alpha
    // Removed after the loss and before the restore, so that exactly one Graph has nothing to be
    // read from.
    _wremove(L"gone.bmp");
    // One missing file does not make the whole restore fail: the call still returns 0 and the
    // other Graphs get their pixels back.
    ASSERT_EQ(0, Graph_RestoreAll());
    EXPECT_EQ(bmpPixels, ReadGraph(fromFile));
    // The view shares the image of fromFile, so refilling that image brings the view back too.
    EXPECT_EQ(viewPixels, ReadGraph(view));
    EXPECT_EQ(gifPixels, ReadGraph(fromMemory));
    EXPECT_EQ(std::vector<std::uint32_t>(11 * 6, 0xff000000u), ReadGraph(gone)); // its file went away
    std::string log = ReadLog();
    // The failure and end lines are searched from the restore's first line onwards, so similar
    // lines logged earlier cannot match. The failure must also come before the end line, placing
    // it inside the restore.
    std::size_t start = log.find("グラフィックを復帰します"), failed = log.find("Image File Load Error : gone.bmp", start),
                end = log.find("グラフィックの復帰が完了しました", start);
    EXPECT_NE(std::string::npos, start);
    EXPECT_NE(std::string::npos, failed);
    EXPECT_NE(std::string::npos, end);
    EXPECT_LT(failed, end);
}

// Each test is registered twice, and the lambda gives the runs readable endings, D3D11 and
// Software, in place of index numbers.
INSTANTIATE_TEST_SUITE_P(Modes, GraphTest, ::testing::Values(Hardware, Software),
                         [](const ::testing::TestParamInfo<Mode> &info) { return info.param == Hardware ? "D3D11" : "Software"; });

} // namespace
