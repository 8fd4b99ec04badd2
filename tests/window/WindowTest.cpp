// The window module against a real window under the test display: start-up, the pump, the
// window procedure's answers, the front-screen timer, touch records and shutdown. The tests
// name their window so that its class differs from the test application's.
#include <gtest/gtest.h>
#include "OvWindowState.h"
#include "OvSystem.h"
#include "OvASyncLoad.h"
#include "OvLog.h"
#include "../../Source/Library/Include/Orvex.h"
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include "OvTestLog.h"

static const wchar_t TestTitle[] = L"OrvexWindowTest";

static int CountInLog(const char *utf8)
{
    std::string log = ReadLog();
    int n = 0;
    for (std::size_t at = log.find(utf8); at != std::string::npos; at = log.find(utf8, at + 1)) ++n;
    return n;
}

static void ResetLibraryFlags()
{
    System.EndFlag = 0;
    System.QuitFlag = 0;
    System.ClosingPhase = 0;
}

// Pumps for a while, as the application's loop would.
static void PumpFor(int milliseconds)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(milliseconds) && Window_PumpBody() == 0) Sleep(1);
}

// The test windows stand in the bottom-right corner, nearly off the screen, out of the way
// of a centred window that another test may be taking a screenshot of.
static int TestWindowX() { return GetSystemMetrics(SM_CXSCREEN) - 40; }
static int TestWindowY() { return GetSystemMetrics(SM_CYSCREEN) - 40; }

static HWND StartTestWindow()
{
    ResetLibraryFlags();
    Window_SetTitle(TestTitle);
    Window.Set.Windowed = 1;
    Window.Set.ModeChanged = 1;
    Window.Set.PositionSet = 1;
    Window.Set.PositionX = TestWindowX();
    Window.Set.PositionY = TestWindowY();
    return Window_Startup() == 0 ? Window.MainWindow : nullptr;
}

static void EndTestWindow()
{
    Window_Shutdown();
    ResetLibraryFlags();
}

// Closing a window costs Wine two seconds without a window manager, so the tests that leave
// the window standing share one.
class SharedWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { window = StartTestWindow(); }
    static void TearDownTestSuite() { EndTestWindow(); }
    void SetUp() override
    {
        ASSERT_NE(nullptr, window);
        ASSERT_EQ(window, Window.MainWindow);
    }
    static HWND window;
};
HWND SharedWindowTest::window = nullptr;

// The tests that close the window start their own.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = StartTestWindow();
        ASSERT_NE(nullptr, window);
    }
    void TearDown() override { EndTestWindow(); }
    HWND window = nullptr;
};

TEST(WindowMode, ChangeWindowMode_BeforeStartupOnlyRecordsTheMode)
{
    Log_Start(); // counts below are taken within one log file
    Window.Set.Windowed = 0;
    Window.Set.ModeChanged = 0;
    int called = CountInLog("ChangeWindowMode実行 "), raised = CountInLog("ウインドウモードフラグが立てられました");
    EXPECT_EQ(0, ChangeWindowMode(1));
    EXPECT_EQ(0, ChangeWindowMode(1));
    EXPECT_EQ(1, Window.Set.Windowed);
    EXPECT_EQ(1, Window.Set.ModeChanged);
    EXPECT_EQ(called + 2, CountInLog("ChangeWindowMode実行 "));
    EXPECT_EQ(raised + 1, CountInLog("ウインドウモードフラグが立てられました"));
}

TEST_F(SharedWindowTest, Startup_ShowsClientAreaOfTheDrawScreenSizeWhereAsked)
{
    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    EXPECT_EQ(640, client.right);
    EXPECT_EQ(480, client.bottom);
    EXPECT_TRUE(IsWindowVisible(window));
    wchar_t text[64] = {}, className[64] = {};
    GetWindowTextW(window, text, 64);
    GetClassNameW(window, className, 64);
    EXPECT_STREQ(TestTitle, text);
    EXPECT_STREQ(TestTitle, className); // a title set before start-up names the class
    EXPECT_EQ(TestWindowX(), frame.left);
    EXPECT_EQ(TestWindowY(), frame.top);
    EXPECT_EQ(0, Window.Set.PositionSet); // a position is taken once, by the start-up it was set for

    // Without a position the window would have been centred as the adjusted client rectangle
    // is: the frame's left and top stick out of the centred client origin.
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    EXPECT_EQ(width, 640 + Window.Run.FrameLeft + Window.Run.FrameRight);
    EXPECT_EQ(height, 480 + Window.Run.FrameTop + Window.Run.FrameBottom);
    int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2 - Window.Run.FrameLeft;
    int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2 - Window.Run.FrameTop;
    char line[128];
    snprintf(line, sizeof line, "ウインドウ矩形 ( %d, %d )-( %d, %d )", left, top, left + width, top + height);
    EXPECT_GE(CountInLog(line), 1) << line;

    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, Window.Run.ClipRect.left);
    EXPECT_EQ(origin.y + 480, Window.Run.ClipRect.bottom);
    EXPECT_EQ(1, Window.Run.Active);
    EXPECT_EQ(0, Window.Run.InCreation);
}

TEST_F(WindowTest, Pump_CloseEndsTheLoopAtTheFirstCall)
{
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(-1, Window_PumpBody());
    EXPECT_EQ(1, Window.Run.Destroyed);
    EXPECT_EQ(1, System.EndFlag);
    EXPECT_EQ(4, System.ClosingPhase);
    EXPECT_EQ(nullptr, Window.MainWindow);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(-1, Window_PumpBody());
}

TEST_F(SharedWindowTest, Pump_ReturnsAtOnceWhileActiveWithAnEmptyQueue)
{
    PumpFor(50);
    Window.Run.InactiveWait = 0;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(0, Window_PumpBody());
    EXPECT_EQ(0, Window.Run.InactiveWait);
    EXPECT_EQ(0, Window.Run.InMessageProcessing);
}

// While the window is inactive the pump keeps waiting, and the loading threads' requests for
// the main thread are still carried out: here such a request is what brings the window back.
static std::atomic<int> RequestRanOnMainThread{0};
static int ReactivateOnMainThread(MainThreadRequest *)
{
    RequestRanOnMainThread = GetCurrentThreadId() == Window.Run.MainThreadId ? 1 : -1;
    PostMessageW(Window.MainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
    return 0;
}
static void AskMainThread(AsyncLoadData *)
{
    Sleep(100);
    MainThreadRequest request = {ReactivateOnMainThread, 0, 0};
    RequestMainThread(&request);
}

TEST_F(SharedWindowTest, Pump_WaitsWhileInactiveAndServesTheLoadingThreads)
{
    PumpFor(50);
    Window_ActivateChange(WA_INACTIVE, 0, 0, 0);
    ASSERT_EQ(0, Window.Run.Active);
    RequestRanOnMainThread = 0;
    AsyncLoadData *item = AllocAsyncLoadData(0);
    ASSERT_NE(nullptr, item);
    item->Function = AskMainThread;
    ASSERT_EQ(0, AddAsyncLoadData(item));
    // Should the request never be served, this ends the wait so that the test fails instead of hanging.
    HWND target = window;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([target, done] {
        if (WaitForSingleObject(done, 5000) == WAIT_TIMEOUT) PostMessageW(target, WM_ACTIVATE, WA_ACTIVE, 0);
    });
    DWORD start = GetTickCount();
    EXPECT_EQ(0, Window_PumpBody());
    DWORD waited = GetTickCount() - start;
    SetEvent(done);
    watchdog.join();
    CloseHandle(done);
    EXPECT_EQ(1, RequestRanOnMainThread.load());
    EXPECT_GE(waited, 50u); // the request comes 100 ms after the item starts
    EXPECT_LT(waited, 4000u);
    EXPECT_EQ(1, Window.Run.Active);
    EXPECT_EQ(0, Window.Run.ActivateCount);
}

TEST_F(SharedWindowTest, Proc_SuppressesScreenSaverAndAltBeep)
{
    static const struct
    {
        UINT Message;
        WPARAM WParam;
        LRESULT Result;
    } cases[] = {
        {WM_SYSCOMMAND, SC_SCREENSAVE, 1},
        {WM_SYSCOMMAND, SC_MONITORPOWER, 1},
        {WM_SYSCHAR, 'a', 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.Result, SendMessageW(window, c.Message, c.WParam, 0)) << c.Message;
}

TEST_F(SharedWindowTest, Proc_WheelTurnAgainstTheGatheredDirectionStartsOver)
{
    for (int i = 0; i < 3; ++i) SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(360, Window.Run.WheelVertical);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(-120, Window.Run.WheelVertical);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(-240, Window.Run.WheelVertical);
    SendMessageW(window, WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(120, Window.Run.WheelHorizontal);
    EXPECT_EQ(-240, Window.Run.WheelVertical);
}

// Every mouse move re-applies the cursor rule; the display counter must stay where the rule
// puts it, or hiding the cursor later would take ever more calls.
TEST_F(SharedWindowTest, Proc_CursorRuleKeepsTheDisplayCounterSettled)
{
    for (int i = 0; i < 50; ++i)
    {
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
    EXPECT_EQ(-1, ShowCursor(FALSE));
    EXPECT_EQ(0, ShowCursor(TRUE));
}

static std::atomic<int> TickCount{0};
static std::atomic<int> TickKeepsFront{1};
static int CountTick()
{
    ++TickCount;
    return TickKeepsFront.load();
}

TEST_F(SharedWindowTest, FrontScreenTimer_RearmsOnlyWhileTheFrontScreenIsTheTarget)
{
    TickCount = 0;
    TickKeepsFront = 1;
    ASSERT_EQ(0, Window_StartFrontScreenTimer(CountTick));
    PumpFor(400);
    int ticks = TickCount.load();
    EXPECT_GE(ticks, 3); // about every 32 ms
    TickKeepsFront = 0;  // the front screen is no longer the target: the next tick is the last
    PumpFor(200);
    int after = TickCount.load();
    EXPECT_GE(after, ticks + 1);
    PumpFor(200);
    EXPECT_EQ(after, TickCount.load());
    EXPECT_FALSE(KillTimer(window, WINDOW_FRONT_SCREEN_TIMER_ID));
}

TEST_F(WindowTest, Shutdown_ClosesTheWindowAndUnregistersTheClass)
{
    EXPECT_EQ(0, Window_Shutdown());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, Window.MainWindow);
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), TestTitle, &info));
}

TEST_F(WindowTest, ChangeWindowMode_AfterStartupRestylesBothWays)
{
    // Windows adds WS_CLIPSIBLINGS to every top-level window; it is not the library's.
    auto style = [this] { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & ~DWORD(WS_CLIPSIBLINGS); };
    const DWORD windowedStyle = style();
    EXPECT_EQ(0x80CA0000u | WS_VISIBLE, windowedStyle);
    EXPECT_EQ(0, ChangeWindowMode(0));
    EXPECT_EQ(DWORD(WS_POPUP), style() & ~DWORD(WS_VISIBLE));
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), rect.right - rect.left);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), rect.bottom - rect.top);
    EXPECT_EQ(0, Window.Run.ChangingMode);

    EXPECT_EQ(0, ChangeWindowMode(1));
    EXPECT_EQ(windowedStyle, style());
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    GetClientRect(window, &rect);
    EXPECT_EQ(640, rect.right);
    EXPECT_EQ(480, rect.bottom);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, Window.Run.ClipRect.left);
    EXPECT_EQ(origin.y, Window.Run.ClipRect.top);
}

// The user's close is the usual way a run ends, so shutdown finds the window gone and must
// still stop the loading threads, end the file layer and give back the timer period.
TEST_F(WindowTest, Shutdown_AfterTheUserClosedTheWindowStillEndsLoaderAndTimer)
{
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(-1, Window_PumpBody());
    ASSERT_EQ(nullptr, Window.MainWindow);
    int lines = CountInLog("ウィンドウ関連の終了処理... 完了");
    EXPECT_EQ(0, Window_Shutdown());
    EXPECT_EQ(0, Window.Run.AsyncStarted);
    EXPECT_EQ(0u, Window.Run.TimerPeriod);
    EXPECT_EQ(lines + 1, CountInLog("ウィンドウ関連の終了処理... 完了"));
    // The loader's bookkeeping was ended: it can be started again.
    EXPECT_EQ(0, InitializeAsyncLoad(GetCurrentThreadId()));
    EXPECT_EQ(0, TerminateAsyncLoad());
    // Nothing is left to end, so a second call does nothing.
    EXPECT_EQ(0, Window_Shutdown());
    EXPECT_EQ(lines + 1, CountInLog("ウィンドウ関連の終了処理... 完了"));
}

TEST(WindowStartup, DoubleStart_RefusedWhileAWindowOfTheClassExists)
{
    ResetLibraryFlags();
    Window_SetTitle(TestTitle);
    Window.Set.Windowed = 1;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = TestTitle;
    ASSERT_NE(0, RegisterClassExW(&wc));
    HWND other = CreateWindowExW(0, TestTitle, L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(1, Window_IsAnotherInstanceRunning());

    int refusals = CountInLog("二重起動されています、ソフトを終了します");
    EXPECT_EQ(-1, Window_Startup());
    EXPECT_EQ(1, System.EndFlag);
    EXPECT_EQ(1, System.QuitFlag);
    EXPECT_EQ(nullptr, Window.MainWindow);
    EXPECT_EQ(refusals + 1, CountInLog("二重起動されています、ソフトを終了します"));

    DestroyWindow(other);
    UnregisterClassW(TestTitle, wc.hInstance);
    EXPECT_EQ(0, Window_IsAnotherInstanceRunning());
    Window_Shutdown();
    ResetLibraryFlags();
}

// Touch points come in hundredths of a pixel; the record holds at most 16 of them.
TEST(WindowTouch, TouchRecord_CopiesAtMostSixteenPointsAndSkipsLifts)
{
    WindowRuntime saved = Window.Run;
    int windowed = Window.Set.Windowed;
    Window.Set.Windowed = 1;
    Window.Run.ClipRect = {100, 50, 740, 530};
    static const struct
    {
        int Count;
        int LiftEvery; // 0: no lifts
        int Expected;
    } cases[] = {{3, 0, 3}, {3, 2, 2}, {16, 0, 16}, {40, 0, 16}, {40, 3, 16}, {0, 0, 0}};
    for (const auto &c : cases)
    {
        TOUCHINPUT inputs[40] = {};
        for (int i = 0; i < c.Count; ++i)
        {
            inputs[i].x = (100 + i) * 100;
            inputs[i].y = (50 + 2 * i) * 100;
            inputs[i].dwID = 1000 + i;
            inputs[i].dwTime = 7;
            inputs[i].dwFlags = c.LiftEvery && i % c.LiftEvery == 1 ? TOUCHEVENTF_UP : TOUCHEVENTF_DOWN;
        }
        struct
        {
            InputTouchRecord Record;
            unsigned char Guard[256];
        } out;
        memset(&out, 0xCD, sizeof out);
        Window_BuildTouchRecord(inputs, c.Count, &out.Record);
        EXPECT_EQ(c.Expected, out.Record.PointNum) << c.Count;
        for (unsigned char b : out.Guard) ASSERT_EQ(0xCD, b) << "written past the record";
        for (int i = 0, p = 0; p < out.Record.PointNum; ++i)
        {
            if (inputs[i].dwFlags & TOUCHEVENTF_UP) continue;
            EXPECT_EQ(1000 + i, out.Record.Point[p].ID);
            EXPECT_EQ(i, out.Record.Point[p].X);
            EXPECT_EQ(2 * i, out.Record.Point[p].Y);
            ++p;
        }
        if (c.Count)
        {
            EXPECT_EQ(7000, out.Record.Time);
        }
    }
    Window.Run = saved;
    Window.Set.Windowed = windowed;
}

TEST(WindowMode, ToScreenPoint_UndoesTheExtendRate)
{
    WindowRuntime saved = Window.Run;
    WindowSettings savedSet = Window.Set;
    Window.Set.Windowed = 1;
    Window.Run.ClipRect = {200, 100, 1160, 820};
    static const struct
    {
        double Rate;
        int X, Y, OutX, OutY;
    } cases[] = {{1.0, 200, 100, 0, 0}, {1.0, 839, 579, 639, 479}, {1.5, 350, 175, 100, 50}, {0.0, 210, 120, 10, 20}};
    for (const auto &c : cases)
    {
        Window.Set.ExtendRateX = Window.Set.ExtendRateY = c.Rate;
        int x = -1, y = -1;
        EXPECT_EQ(0, Window_ToScreenPoint(c.X, c.Y, &x, &y));
        EXPECT_EQ(c.OutX, x) << c.Rate;
        EXPECT_EQ(c.OutY, y) << c.Rate;
    }
    Window.Run = saved;
    Window.Set = savedSet;
}

TEST(WindowMode, CentreInWorkArea_KeepsClearOfTheTaskbar)
{
    static const RECT display = {0, 0, 1920, 1080};
    static const struct
    {
        const char *Where;
        int HasTaskbar;
        RECT Taskbar;
        int X, Y;
    } cases[] = {
        {"none", 0, {}, 637, 285},
        {"bottom", 1, {0, 1040, 1920, 1080}, 637, 265},
        {"top", 1, {0, 0, 1920, 40}, 637, 305},
        {"left", 1, {0, 0, 60, 1080}, 667, 285},
        {"right", 1, {1860, 0, 1920, 1080}, 607, 285},
        {"floating", 1, {500, 500, 600, 600}, 637, 285},
    };
    for (const auto &c : cases)
    {
        int x = 0, y = 0;
        Window_CentreInWorkArea(&display, c.HasTaskbar ? &c.Taskbar : nullptr, 646, 509, &x, &y);
        EXPECT_EQ(c.X, x) << c.Where;
        EXPECT_EQ(c.Y, y) << c.Where;
    }
    RECT second = {1920, 0, 3840, 1080};
    int x = 0, y = 0;
    Window_CentreInWorkArea(&second, nullptr, 646, 509, &x, &y);
    EXPECT_EQ(1920 + 637, x);
}
