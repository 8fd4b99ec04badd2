// The program side of fullscreen.test.sh: the library starts windowed, switches to full screen
// at run time and back, and draws a recognisable frame all along (red, with the top-left
// quarter of the screen green) so that the script can look at the window and its pixels at
// each step. It runs only when the script names its signal folder in ORVEX_TEST_FULLSCREEN_DIR.
#include <gtest/gtest.h>
#include "OvGraphics.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include <d3d11.h>
#include <cstdlib>
#include <string>
#include <vector>

static std::string FullScreenRun_Signal(const char *name)
{
    return std::string(std::getenv("ORVEX_TEST_FULLSCREEN_DIR")) + "\\" + name;
}

static bool FullScreenRun_Exists(const char *name)
{
    return GetFileAttributesA(FullScreenRun_Signal(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

static void FullScreenRun_Raise(const char *name)
{
    FILE *file = std::fopen(FullScreenRun_Signal(name).c_str(), "wb");
    if (file) std::fclose(file);
}

// One frame: the red background, then a green 320 x 240 block written straight into the
// screen texture at its top-left corner.
static int FullScreenRun_Frame()
{
    if (PumpMessages() != 0) return -1;
    SelectTargetScreen(SCREEN_ID_BACK);
    ClearTargetScreen(nullptr);
    ID3D11Device *device = static_cast<ID3D11Device *>(const_cast<void *>(GetD3D11DeviceObject()));
    ID3D11Texture2D *screen = static_cast<ID3D11Texture2D *>(const_cast<void *>(GetD3D11BackBufferTexture()));
    if (device && screen)
    {
        static std::vector<std::uint32_t> green(320 * 240, 0xFF00FF00u); // R8G8B8A8: (0, 255, 0, 255)
        ID3D11DeviceContext *context = nullptr;
        device->GetImmediateContext(&context);
        D3D11_BOX box = {0, 0, 0, 320, 240, 1};
        context->UpdateSubresource(screen, 0, &box, green.data(), 320 * 4, 0);
        context->Release();
    }
    PresentScreen();
    return 0;
}

// Draws frames until the script raises `name` (or the window is closed, or two minutes pass).
static bool FullScreenRun_FramesUntil(const char *name)
{
    for (int i = 0; i < 120 * 60; ++i)
    {
        if (name && FullScreenRun_Exists(name)) return true;
        if (FullScreenRun_Frame() != 0) return name == nullptr;
        Sleep(5);
    }
    return false;
}

TEST(FullScreenRun, SwitchesToFullScreenAndBackWhileDrawing)
{
    if (!std::getenv("ORVEX_TEST_FULLSCREEN_DIR")) GTEST_SKIP() << "run by fullscreen.test.sh";
    ChangeWindowMode(1);
    ASSERT_EQ(0, Orvex_Startup());
    for (int i = 0; i < 3; ++i) Graphics.BackgroundColor[i] = 0;
    Graphics.BackgroundColor[0] = 255;
    Graphics.BackgroundColor[3] = 255;
    FullScreenRun_Frame();
    FullScreenRun_Raise("started");
    EXPECT_TRUE(FullScreenRun_FramesUntil("started.seen"));

    EXPECT_EQ(0, ChangeWindowMode(0));
    FullScreenRun_Frame();
    FullScreenRun_Raise("fullscreen");
    EXPECT_TRUE(FullScreenRun_FramesUntil("fullscreen.seen"));

    EXPECT_EQ(0, ChangeWindowMode(1));
    FullScreenRun_Frame();
    FullScreenRun_Raise("windowed");
    EXPECT_TRUE(FullScreenRun_FramesUntil("windowed.seen"));

    EXPECT_TRUE(FullScreenRun_FramesUntil(nullptr)); // until the script closes the window
    EXPECT_EQ(0, Orvex_Shutdown());
}
