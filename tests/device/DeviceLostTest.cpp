// A lost Direct3D 11 device made again at the present: pictures from a file and from memory,
// a view, a drawable screen and the screen mask all come back, so that the same frame drawn
// after each of three removals saves the same screenshot as before; a drawable screen comes
// back cleared and the log says so; at shutdown no Direct3D 11 object and no allocation is left.
#include <gtest/gtest.h>
#include "Orvex.h"
#include "OvGraph.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"
#include "OvMemory.h"
#include "OvTestBmp.h"
#include "OvTestFiles.h"
#include "OvTestLog.h"
#include "OvWindow.h"
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// A bottom-up 32-bit BMP file's bytes of width x height with a pixel function giving 0xAARRGGBB.
template <class F> std::string MakeBmp(int width, int height, F pixel) { return MakeTestBmp(width, height, 32, pixel); }

int CountObjects()
{
    int total = 0;
    for (int type = 0; type < D3D11_OBJ_TYPE_NUM; ++type) total += D3D11Call_GetObjectCount(static_cast<D3D11ObjectType>(type));
    return total;
}

int CountLog(const char *text)
{
    int n = 0;
    for (const std::string &line : ReadLogLines()) n += line.find(text) != std::string::npos;
    return n;
}

struct Scene
{
    int FromFile = -1, FromMemory = -1, View = -1, Screen = -1;
};

// One frame of a small game: the drawable screen is drawn into first (as a game's own render
// target would be each frame), then the pictures go onto the back screen with alpha blending,
// partly through the screen mask, and the back screen is saved.
std::string DrawFrame(const Scene &s, const std::wstring &shot)
{
    EXPECT_EQ(0, SelectTargetScreen(s.Screen));
    ClearTargetScreen(nullptr);
    EXPECT_EQ(0, FillRectangle(8, 8, 56, 40, 0xFF20C040u));
    EXPECT_EQ(0, PutGraph(s.FromMemory, 20, 10));
    EXPECT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    ClearTargetScreen(nullptr);
    EXPECT_EQ(0, FillRectangle(0, 0, 640, 480, 0xFF302010u));
    EXPECT_EQ(0, SetBlendKind(BLEND_KIND_ALPHA, 255));
    EXPECT_EQ(0, PutGraph(s.FromFile, 10, 10));
    EXPECT_EQ(0, PutGraphScaled(s.FromMemory, 100, 10, 228, 138));
    EXPECT_EQ(0, PutGraph(s.View, 300, 20));
    EXPECT_EQ(0, PutGraph(s.Screen, 400, 200));
    EXPECT_EQ(0, EnableMask(1));
    EXPECT_EQ(0, FillRectangle(0, 300, 640, 480, 0xC0E0E0FFu));
    EXPECT_EQ(0, EnableMask(0));
    EXPECT_EQ(0, SetBlendKind(BLEND_KIND_NONE, 255));
    EXPECT_EQ(0, SaveTargetImage(shot.c_str()));
    return TestReadFile(std::string(shot.begin(), shot.end()));
}

TEST(DeviceLost, EveryPictureComesBackAfterThreeRemovals)
{
    int allocationsBefore = MemGetTotalAllocNum();
    Window_SetTitle(L"OrvexDeviceTest");
    Graphics_SetColorBitDepth(32);
    ASSERT_EQ(0, Orvex_Startup());
    ASSERT_EQ(GRAPHICS_BACKEND_D3D11, Graphics.BackEndKind);

    // Pictures with soft alpha edges, so that blending shows any lost or changed pixel.
    std::string fileBytes = MakeBmp(64, 48, [](int x, int y) {
        return (static_cast<unsigned>(x * 4) << 24) | (static_cast<unsigned>(x * 3) << 16) | (static_cast<unsigned>(y * 5) << 8) | 0x40u;
    });
    FILE *out = _wfopen(L"picture.bmp", L"wb");
    ASSERT_NE(nullptr, out);
    std::fwrite(fileBytes.data(), 1, fileBytes.size(), out);
    std::fclose(out);
    std::string memoryBytes = MakeBmp(32, 32, [](int x, int y) {
        return ((x + y) % 8 < 4 ? 0xFF000000u : 0x80000000u) | (static_cast<unsigned>(y * 8) << 16) | 0xA0u;
    });
    Scene s;
    s.FromFile = CreateGraphFromFile(L"picture.bmp");
    s.FromMemory = CreateGraphFromMemory(memoryBytes.data(), memoryBytes.size());
    ASSERT_GE(s.FromFile, 0);
    ASSERT_GE(s.FromMemory, 0);
    s.View = CreateGraphView(s.FromFile, 16, 8, 32, 24);
    s.Screen = CreateScreenGraph(64, 48, 1);
    ASSERT_GE(s.View, 0);
    ASSERT_GE(s.Screen, 0);
    ASSERT_EQ(0, FillMaskRegion(0, 0, 640, 480, 0));
    ASSERT_EQ(0, FillMaskRegion(200, 320, 440, 400, 255));

    std::string before = DrawFrame(s, L"before.bmp");
    ASSERT_GT(before.size(), 640u * 480u * 3u);
    ASSERT_EQ(0, PresentScreen());
    const void *firstDevice = GetD3D11DeviceObject();

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE(round);
        D3D11Call_TestHook_RemoveAtNextPresent();
        DrawFrame(s, L"lost.bmp");
        ASSERT_EQ(0, PresentScreen()); // the frame on the lost device is dropped, the device made again
        EXPECT_EQ(round, CountLog("Direct3D 11 デバイスの復帰が完了しました"));
        EXPECT_EQ(round, CountLog("描画可能グラフィック 1 個は復帰元が無いため内容を消去して作り直しました"));
        EXPECT_EQ(GRAPHICS_BACKEND_D3D11, Graphics.BackEndKind);

        // The drawable screen has no source: it is back, transparent black.
        BaseImage screen = {};
        ASSERT_EQ(0, Graph_ReadPixels(s.Screen, &screen));
        int nonZero = 0;
        for (int y = 0; y < screen.Height; ++y)
            for (int x = 0; x < screen.Width; ++x)
                nonZero += reinterpret_cast<const std::uint32_t *>(static_cast<const std::uint8_t *>(screen.Pixels) + y * screen.Pitch)[x] != 0;
        BaseImage_Release(&screen);
        EXPECT_EQ(0, nonZero);

        std::wstring shot = L"after" + std::to_wstring(round) + L".bmp";
        EXPECT_TRUE(before == DrawFrame(s, shot)) << "the screenshot after removal " << round << " differs";
        EXPECT_EQ(0, PresentScreen());
    }
    EXPECT_EQ(firstDevice != nullptr, GetD3D11DeviceObject() != nullptr);
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("Direct3D 11 デバイスが失われました( 0x887a0005 )"));
    EXPECT_NE(std::string::npos, log.find("グラフィックの復帰が完了しました"));

    for (int graph : {s.View, s.FromFile, s.FromMemory, s.Screen}) EXPECT_EQ(0, ReleaseGraph(graph));
    ASSERT_EQ(0, Orvex_Shutdown());
    EXPECT_EQ(0, CountObjects());
    EXPECT_EQ(allocationsBefore, MemGetTotalAllocNum());
}
} // namespace
