// Full screen and back puts the framed window where it stood, with its size: a game that lets
// the player toggle full screen does not make its window wander over the desktop.
#include <gtest/gtest.h>
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include <windows.h>

namespace {

RECT WindowRect(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

TEST(WindowPlace, FullScreenAndBack_PutsTheWindowWhereItWas)
{
    Window_SetTitle(L"OrvexApiTest");
    ChangeWindowMode(1);
    ASSERT_EQ(0, Orvex_Startup());
    HWND window = static_cast<HWND>(Window_GetMainWindow());
    ASSERT_NE(nullptr, window);
    // Where a player dragged it: not the centre the library would choose.
    SetWindowPos(window, nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    for (int i = 0; i < 5; ++i) PumpMessages();
    RECT before = WindowRect(window);
    ASSERT_EQ(100, before.left);
    ASSERT_EQ(60, before.top);

    ASSERT_EQ(0, ChangeWindowMode(0));
    for (int i = 0; i < 5; ++i) PumpMessages();
    RECT full = WindowRect(window);
    EXPECT_EQ(0, full.left);
    EXPECT_EQ(0, full.top);

    ASSERT_EQ(0, ChangeWindowMode(1));
    for (int i = 0; i < 5; ++i) PumpMessages();
    RECT after = WindowRect(window);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    EXPECT_EQ(before.bottom - before.top, after.bottom - after.top);

    // A second round trip lands in the same place again.
    ASSERT_EQ(0, ChangeWindowMode(0));
    ASSERT_EQ(0, ChangeWindowMode(1));
    for (int i = 0; i < 5; ++i) PumpMessages();
    after = WindowRect(window);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_EQ(0, Orvex_Shutdown());
}

} // namespace
