// The shape of the main window once it exists: windowed or full screen (ChangeWindowMode),
// re-styling and centring, fitting the client area to the draw screen, window points to
// draw-screen points, the cursor, and the window shutdown run by the library's shutdown.
#include "OvWindowState.h"
#include "OvSystem.h"
#include "OvLog.h"
#include "OvThread.h"
#include "OvASyncLoad.h"
#include "../../Include/Orvex.h"

// A zero or negative rate reads as 1.0. The setter stores through it and the getter reads through
// it, so a rate field still at 0 means unscaled and Window_ToScreenPoint does not divide by zero.
static double Window_ReadRate(double rate) { return rate <= 0.0 ? 1.0 : rate; }

// While maximized the draw screen is fitted into the maximized client area, keeping its aspect.
static void Window_GetFittedRates(double *rateX, double *rateY)
{
    if (!Window.Run.Maximized)
    {
        Window_GetExtendRate(rateX, rateY);
        return;
    }
    int drawWidth, drawHeight;
    Window_GetDrawScreenSize(&drawWidth, &drawHeight);
    const RECT &client = Window.Run.MaximizedClientRect;
    // The smaller of the two rates wins so that both sides fit. A 1920x1017 client with a 640x480
    // draw screen gives 1919/640 = 2.998 and 1016/480 = 2.117; at 2.117 the picture is about
    // 1354x1016, with margins left and right.
    double x = (client.right - client.left - 1) / static_cast<double>(drawWidth);
    double y = (client.bottom - client.top - 1) / static_cast<double>(drawHeight);
    *rateX = *rateY = x < y ? x : y;
}

// Starts from a client area at the origin and lets Windows grow it by the frame, so left and top
// come back negative. A 640x480 client may give (-8, -31, 648, 488), which is stored as frame
// widths 8, 31, 8 and 8. The style passed in must be the one the window really has, and FALSE says
// there is no menu bar.
void Window_AdjustFrame(DWORD style, DWORD exStyle, int clientWidth, int clientHeight, RECT *rect)
{
    *rect = {0, 0, clientWidth, clientHeight};
    WINAPI_PROC(AdjustWindowRectEx)(rect, style, FALSE, exStyle);
    Window.Run.FrameLeft = -rect->left;
    Window.Run.FrameTop = -rect->top;
    Window.Run.FrameRight = rect->right - clientWidth;
    Window.Run.FrameBottom = rect->bottom - clientHeight;
}

void Window_GetClientScreenRect(HWND window, RECT *rect)
{
    // GetClientRect reports left and top as 0, so right and bottom are the size. Only the origin
    // needs converting to desktop coordinates.
    RECT client;
    WINAPI_PROC(GetClientRect)(window, &client);
    POINT topLeft = {0, 0};
    WINAPI_PROC(ClientToScreen)(window, &topLeft);
    *rect = {topLeft.x, topLeft.y, topLeft.x + client.right, topLeft.y + client.bottom};
}

// ---------------------------------------------------------------------------------------
// Mode and style

int ChangeWindowMode(int windowed)
{
    Log_AddText(OV_T("ChangeWindowMode実行 \n"));
    // Asking for the mode already set ends here, before ModeChanged is touched.
    if (windowed == Window.Set.Windowed) return 0;
    Window.Set.ModeChanged = 1;
    WinAPI_EnsureLoaded();
    int previous = Window.Set.Windowed;
    Window.Set.Windowed = windowed;
    Log_AddText(windowed ? OV_T("ウインドウモードフラグが立てられました\n") : OV_T("ウインドウモードフラグが倒されました\n"));
    // Without a window the flag alone is stored, and the code that later styles the window reads
    // it.
    if (!Window.MainWindow) return 0;
    // The rectangle has to be read before the style changes, since going full screen moves and
    // resizes the window. Window_ApplyWindowedStyle uses it once on the way back.
    if (previous && !windowed)
        Window.Run.WindowedRectKept = WINAPI_PROC(GetWindowRect)(Window.MainWindow, &Window.Run.WindowedRect) ? 1 : 0;
    // While this is set, Window_OnMove and Window_OnDisplayChange ignore their messages, and
    // Window_ApplyWindowedStyle computes a fresh size instead of keeping the full-screen one. It
    // must be cleared on the failure path too, which is why both paths meet below.
    Window.Run.ChangingMode = 1;
    Window_ApplyStyle(1);
    int result = Graphics_ChangeScreenMode(-1, -1, -1, 1, -1, 0);
    if (result < 0)
    {
        // The screen could not be rebuilt for the new mode: the window goes back to the mode
        // that ran, and the caller hears of the failure.
        Window.Set.Windowed = previous;
        // The flag is restored first because Window_ApplyStyle chooses by it. If going full screen
        // failed, the rectangle kept above is still unused and puts the window back where it
        // stood.
        Window_ApplyStyle(1);
        Graphics_ChangeScreenMode(-1, -1, -1, 1, -1, 0);
    }
    Window.Run.ChangingMode = 0;
    return result;
}

// Centres a window in the display area left over by the taskbar, which is recognised by the edge
// it spans. On a 1920x1080 display with a taskbar at (0, 1040, 1920, 1080), an 800x600 window gets
// left = (1920 - 800) / 2 = 560 and top = (1040 - 600) / 2 = 220. With no taskbar, or one that
// matches no edge, the whole display is used and top is 240.
void Window_CentreInWorkArea(const RECT *display, const RECT *taskbar, int width, int height, int *x, int *y)
{
    int w = display->right - display->left, h = display->bottom - display->top;
    int left = (w - width) / 2, top = (h - height) / 2;
    if (taskbar)
    {
        const RECT &t = *taskbar;
        if (t.left <= 0 && t.top <= 0 && t.right >= w)
            top = t.bottom + (h - t.bottom - height) / 2; // along the top
        else if (t.left > 0 && t.top <= 0 && t.right >= w && t.bottom >= h)
            left = (t.left - width) / 2; // along the right
        else if (t.left <= 0 && t.top > 0 && t.right >= w && t.bottom >= h)
            top = (t.top - height) / 2; // along the bottom
        else if (t.left <= 0 && t.top <= 0 && t.bottom >= h && t.right < w)
            left = t.right + (w - t.right - width) / 2; // along the left
    }
    *x = left + display->left;
    *y = top + display->top;
}

// A rate counts as unscaled when it is 1.0 or exactly the display's DPI ratio, such as 1.5 on both
// axes at 144 DPI. The comparison allows a tiny difference because the rates are computed doubles.
static int Window_RatesUnscaled(double rateX, double rateY, const WindowDisplayArea *display)
{
    static const double epsilon = 1e-7;
    auto same = [](double a, double b) { return a - b < epsilon && b - a < epsilon; };
    if (same(rateX, 1.0) && same(rateY, 1.0)) return 1;
    return same(rateX, display->DpiX / 96.0) && same(rateY, display->DpiY / 96.0);
}

static void Window_ApplyWindowedStyle(HWND window, int reposition)
{
    Log_AddText(OV_T("ウインドウスタイルをウインドウモード用に変更します... "));
    const WindowStyleRow &row = Window_StyleRow();
    // Until a mode change or the first Window_FitSize has set ModeChanged, the style is written
    // without WS_VISIBLE.
    DWORD style = row.Style | (Window.Set.ModeChanged ? WS_VISIBLE : 0);
    WinAPI_SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(row.ExStyle));
    WinAPI_SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style));

    WindowDisplayArea display = {};
    Window_GetDisplay(&display);
    double rateX, rateY;
    Window_GetExtendRate(&rateX, &rateY);
    // Judged on the rate that was set, before the next call overwrites it with the fitted one.
    // Otherwise a maximized window would look scaled merely because its picture is stretched.
    int unscaled = Window_RatesUnscaled(rateX, rateY, &display);
    Window_GetFittedRates(&rateX, &rateY);
    int drawWidth, drawHeight;
    Window_GetDrawScreenSize(&drawWidth, &drawHeight);
    int clientWidth = static_cast<int>(drawWidth * rateX), clientHeight = static_cast<int>(drawHeight * rateY);

    RECT rect;
    Window_AdjustFrame(style, row.ExStyle, clientWidth, clientHeight, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    RECT current;
    WINAPI_PROC(GetWindowRect)(window, &current);
    // An unscaled window keeps the outer size it has now. A mode change must not, since that size
    // is the full screen's, and neither must a rate change: going from 2.0 back to 1.0 is unscaled
    // and would leave the window at double size.
    if (unscaled && !Window.Run.ChangingMode && !Window.Run.RateChanging)
    {
        width = current.right - current.left;
        height = current.bottom - current.top;
    }

    int x = current.left, y = current.top;
    if (reposition && Window.Run.WindowedRectKept)
    {
        // Back from full screen: where the window stood before.
        x = Window.Run.WindowedRect.left;
        y = Window.Run.WindowedRect.top;
        Window.Run.WindowedRectKept = 0;
    }
    else if (reposition)
    {
        RECT displayRect = {display.Left, display.Top, display.Right, display.Bottom};
        HWND taskbarWindow = WinAPI_FindWindowW(L"Shell_TrayWnd", nullptr);
        RECT taskbar;
        // When the taskbar window is not found or its rectangle cannot be read, a null pointer is
        // passed and the whole display is used for centring.
        int hasTaskbar = taskbarWindow && WINAPI_PROC(GetWindowRect)(taskbarWindow, &taskbar);
        Window_CentreInWorkArea(&displayRect, hasTaskbar ? &taskbar : nullptr, width, height, &x, &y);
    }
    // A position set by the caller overrides both the remembered and the centred one.
    if (Window.Set.PositionSet)
    {
        x = Window.Set.PositionX;
        y = Window.Set.PositionY;
    }
    auto setWindowPos = WINAPI_PROC(SetWindowPos);
    // Two calls are needed: the first takes away the topmost state that full screen gave the
    // window, the second raises it to the top of the ordinary windows.
    setWindowPos(window, HWND_NOTOPMOST, x, y, width, height, 0);
    setWindowPos(window, HWND_TOP, x, y, width, height, 0);

    // A caption pushed above or left of the desktop cannot be grabbed again: move it back.
    Window_GetClientScreenRect(window, &Window.Run.ClipRect);
    RECT &clip = Window.Run.ClipRect;
    // With clip.left at -20 the window moves 20 to the right, and ClipRect moves along so that
    // mouse conversion stays correct. A position the caller set is left alone, even off the
    // desktop.
    if (!Window.Set.PositionSet && (clip.left < 0 || clip.top < 0))
    {
        int dx = clip.left < 0 ? -clip.left : 0, dy = clip.top < 0 ? -clip.top : 0;
        x += dx;
        y += dy;
        clip.left += dx; clip.right += dx;
        clip.top += dy; clip.bottom += dy;
        setWindowPos(window, HWND_TOP, x, y, width, height, 0);
    }
    Window_SetCursorVisible(Window.Run.WindowModeAtCreation);
}

static void Window_ApplyFullScreenStyle(HWND window)
{
    Log_AddText(OV_T("ウインドウスタイルをフルスクリーンモード用に変更します... "));
    WinAPI_SetWindowLongW(window, GWL_EXSTYLE, WS_EX_TOPMOST);
    WinAPI_SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    WindowDisplayArea display = {};
    Window_GetDisplay(&display);
    // A WS_POPUP window has no frame, so the client area is taken to be the whole display.
    Window.Run.ClipRect = {display.Left, display.Top, display.Right, display.Bottom};
    WINAPI_PROC(ShowWindow)(window, SW_SHOW);
    WINAPI_PROC(UpdateWindow)(window);
    WINAPI_PROC(SetWindowPos)(window, HWND_TOPMOST, display.Left, display.Top, display.FullScreenWidth,
                              display.FullScreenHeight, SWP_NOREDRAW);
    Window_SetCursorVisible(0);
}

// Applies the style for the mode in Window.Set.Windowed, then the steps both modes share. It does
// nothing without a window; reposition matters only in windowed mode.
int Window_ApplyStyle(int reposition)
{
    HWND window = Window.MainWindow;
    if (!window) return 0;
    WinAPI_EnsureLoaded();
    if (Window.Set.Windowed)
        Window_ApplyWindowedStyle(window, reposition);
    else
        Window_ApplyFullScreenStyle(window);
    Log_AddText(OV_T("完了\n"));
    WINAPI_PROC(SetActiveWindow)(window);
    // Writing GWL_EXSTYLE replaced the whole extended style, including the bit DragAcceptFiles
    // sets, so file dropping has to be switched on again.
    Window_RefreshDragAccept();
    // Posted so that the window procedure applies its cursor rule to the new mode.
    WinAPI_PostMessageW(window, WM_SETCURSOR, 0, 0);
    return 0;
}

int Window_FitSize()
{
    WinAPI_EnsureLoaded();
    HWND window = Window.MainWindow;
    if (!window) return 0;
    int wantWidth, wantHeight;
    if (Window.Set.Windowed)
    {
        double rateX, rateY;
        Window_GetFittedRates(&rateX, &rateY);
        Window_GetDrawScreenSize(&wantWidth, &wantHeight);
        wantWidth = static_cast<int>(wantWidth * rateX);
        wantHeight = static_cast<int>(wantHeight * rateY);
    }
    else
    {
        WindowDisplayArea display = {};
        Window_GetDisplay(&display);
        wantWidth = display.Right - display.Left;
        wantHeight = display.Bottom - display.Top;
    }
    RECT windowRect, client;
    WINAPI_PROC(GetWindowRect)(window, &windowRect);
    WINAPI_PROC(GetClientRect)(window, &client);
    Window.Run.ClipRect.right = Window.Run.ClipRect.left + client.right;
    Window.Run.ClipRect.bottom = Window.Run.ClipRect.top + client.bottom;
    // Outer size minus client size is the frame, which is added to the wanted client size. For 800
    // wanted, a 656 wide window with a 640 wide client gives 800 + 656 - 640 = 816.
    int width = wantWidth + (windowRect.right - windowRect.left) - client.right;
    int height = wantHeight + (windowRect.bottom - windowRect.top) - client.bottom;

    int x = windowRect.left, y = windowRect.top;
    if (Window.Set.PositionSet)
    {
        x = Window.Set.PositionX;
        y = Window.Set.PositionY;
        // After startup a set position is used once; kept any longer, it would pull the window
        // back at every later fit.
        if (!Window.Run.InCreation && !System.StartupInProgress) Window.Set.PositionSet = 0;
    }
    else if (Window.Run.Maximized)
    {
        x = Window.Run.MaximizedWindowRect.left;
        y = Window.Run.MaximizedWindowRect.top;
    }
    WINAPI_PROC(MoveWindow)(window, x, y, width, height, TRUE);

    if (Window.Set.Windowed && !Window.Set.ModeChanged)
    {
        // Set before the call because Window_ApplyWindowedStyle adds WS_VISIBLE by it. It also
        // keeps this first styling from running again.
        Window.Set.ModeChanged = 1;
        Window_ApplyStyle(1);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Scale and position

int Window_SetExtendRate(double rateX, double rateY)
{
    // A missing vertical rate follows the horizontal one, so (1.5, 0) means 1.5 both ways.
    if (rateY <= 0.0) rateY = rateX;
    if (rateX == Window.Set.ExtendRateX && rateY == Window.Set.ExtendRateY) return 0;
    Window.Set.ExtendRateSet = 1;
    Window.Set.ExtendRateX = Window_ReadRate(rateX);
    Window.Set.ExtendRateY = Window_ReadRate(rateY);
    if (Window.Set.Windowed)
    {
        // Makes Window_ApplyWindowedStyle compute the size even if the new rate counts as
        // unscaled. In full screen the rate is only stored.
        Window.Run.RateChanging = 1;
        Window_ApplyStyle(1);
        Window.Run.RateChanging = 0;
    }
    return 0;
}

// Either pointer may be null when the caller needs one rate only.
void Window_GetExtendRate(double *rateX, double *rateY)
{
    if (rateX) *rateX = Window_ReadRate(Window.Set.ExtendRateX);
    if (rateY) *rateY = Window_ReadRate(Window.Set.ExtendRateY);
}

// The position is stored before the fit, which reads it. Without a window it stays stored for
// later.
int Window_SetPosition(int x, int y)
{
    Window.Set.PositionX = x;
    Window.Set.PositionY = y;
    Window.Set.PositionSet = 1;
    Window_FitSize();
    return 0;
}

int Window_ToScreenPoint(int x, int y, int *outX, int *outY)
{
    if (!Window.Set.Windowed)
    {
        // A result of 0 means the conversion succeeded; otherwise the point is handed back
        // unchanged.
        if (ScreenPointFromWindowPoint(x, y, outX, outY) == 0) return 0;
        *outX = x;
        *outY = y;
        return 0;
    }
    double rateX, rateY;
    Window_GetFittedRates(&rateX, &rateY);
    // Takes desktop coordinates, not client ones. With ClipRect.left at 100 and a rate of 2.0, x =
    // 300 becomes (300 - 100) / 2 = 100. Points outside the client area are not clamped, so
    // results can be negative or beyond the draw screen.
    double px = x - Window.Run.ClipRect.left, py = y - Window.Run.ClipRect.top;
    if (Window.Run.Maximized)
    {
        int drawWidth, drawHeight;
        Window_GetDrawScreenSize(&drawWidth, &drawHeight);
        const RECT &client = Window.Run.MaximizedClientRect;
        // The fitted picture sits in the middle of the maximized client area, so half of the
        // unused space is taken off before scaling.
        px -= ((client.right - client.left) - drawWidth * rateX) / 2;
        py -= ((client.bottom - client.top) - drawHeight * rateY) / 2;
    }
    *outX = static_cast<int>(px / rateX);
    *outY = static_cast<int>(py / rateY);
    return 0;
}

int Window_GetMousePoint(int *outX, int *outY)
{
    WinAPI_EnsureLoaded();
    POINT point = {};
    WINAPI_PROC(GetCursorPos)(&point);
    return Window_ToScreenPoint(point.x, point.y, outX, outY);
}

// ---------------------------------------------------------------------------------------
// Cursor and drag-and-drop

int Window_IsCursorInClient()
{
    POINT point;
    if (!WINAPI_PROC(GetCursorPos)(&point)) return 0;
    const RECT &clip = Window.Run.ClipRect;
    // Right and bottom are exclusive, as usual for a RECT. A failed GetCursorPos counts as
    // outside.
    return point.x >= clip.left && point.x < clip.right && point.y >= clip.top && point.y < clip.bottom;
}

// ShowCursor moves a display counter. Settling it at exactly 0 (shown) or -1 (hidden) keeps
// the cursor messages, which come with every mouse move, from driving it ever further.
void Window_SettleCursor(int visible)
{
    auto showCursor = WINAPI_PROC(ShowCursor);
    int goal = visible ? 0 : -1;
    // ShowCursor returns the new count, so the first call both moves and reads it. To show a
    // cursor already at 0, it goes to 1 and the loop brings it back to 0; to hide one at 2, it
    // goes 1, 0, -1. The loop limit guards against a counter that never reaches the goal.
    int count = showCursor(visible ? TRUE : FALSE);
    for (int i = 0; i < 256 && count != goal; ++i) count = showCursor(count < goal ? TRUE : FALSE);
}

// Flag -1 keeps the stored setting but applies it again, skipping the early return for an
// unchanged state. Of the other values only 1 shows the cursor.
int Window_SetCursorVisible(int flag)
{
    WinAPI_EnsureLoaded();
    if (flag != -1) Window.Run.CursorSetting = flag;
    int visible = Window.Run.CursorSetting == 1;
    if (flag != -1 && visible == Window.Run.CursorVisible) return 0;
    // A hidden cursor is still shown while it is outside the client area, so it does not vanish
    // over other windows.
    Window_SettleCursor(visible || !Window_IsCursorInClient());
    if (Window.MainWindow) WinAPI_PostMessageW(Window.MainWindow, WM_SETCURSOR, 0, 0);
    Window.Run.CursorVisible = visible;
    return 0;
}

int Window_RefreshDragAccept()
{
    WinAPI_EnsureLoaded();
    if (Window.MainWindow && WINAPI_HAS(DragAcceptFiles))
        WINAPI_PROC(DragAcceptFiles)(Window.MainWindow, Window.Set.DragAccept ? TRUE : FALSE);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Shutdown

// The window's own steps: they need the window, which the user has usually closed by now.
static void Window_CloseMainWindow(HWND window)
{
    if (WINAPI_HAS(WINNLSEnableIME)) WINAPI_PROC_AS(BOOL(WINAPI *)(HWND, BOOL), WINNLSEnableIME)(window, TRUE);
    Window_SetCursorVisible(1);
    // Closing may already be set by Window_OnDisplayChange, which posts WM_CLOSE itself; a second
    // one is not sent.
    if (!Window.Run.Closing)
    {
        Window.Run.Closing = 1;
        WinAPI_PostMessageW(window, WM_CLOSE, 0, 0);
    }
    // WM_CLOSE was only posted, so the pump has to run for the window procedure to see it. The
    // wait ends when the window is destroyed or the pump reports the end.
    while (!Window.Run.Destroyed && WINAPI_PROC(IsWindow)(window))
        if (Window_PumpBody() != 0) break;
}

int Window_Shutdown()
{
    HWND window = Window.MainWindow;
    // Returns early when there is nothing to undo. The steps below clear these states, so a second
    // call after a completed shutdown does nothing.
    if (!window && !Window.Run.AsyncStarted && !Window.Run.TimerPeriod) return 0;
    Log_AddText(OV_T("ウィンドウ関連の終了処理... "));
    WinAPI_EnsureLoaded();
    WinAPI_SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
    if (window)
        Window_CloseMainWindow(window);
    else
        Window_SetCursorVisible(1);
    // Windows refuses to unregister a class that still has a window, so this follows the close.
    // Window_ShutdownCleanup tries once more.
    WinAPI_UnregisterClassW(Window.Set.ClassName, Window.Run.Instance);

    if (Window.Run.AsyncStarted)
    {
        // The loading threads are closed before TerminateFile and TerminateAsyncLoad run.
        CloseAsyncLoadThreads();
        TerminateFile();
        TerminateAsyncLoad();
        Window.Run.AsyncStarted = 0;
    }
    // timeEndPeriod must be given the same value that timeBeginPeriod got; clearing it afterwards
    // keeps the pair from being ended twice.
    if (Window.Run.TimerPeriod && WINAPI_HAS(timeEndPeriod))
        WINAPI_PROC(timeEndPeriod)(Window.Run.TimerPeriod);
    Window.Run.TimerPeriod = 0;
    Log_AddText(OV_T("完了\n"));
    return 0;
}

// The tail of the library's shutdown: the class goes, and so does a main window that is
// somehow still there.
int Window_ShutdownCleanup()
{
    WinAPI_EnsureLoaded();
    WinAPI_UnregisterClassW(Window.Set.ClassName, Window.Run.Instance);
    for (;;)
    {
        HWND found = WinAPI_FindWindowW(Window.Set.ClassName, nullptr);
        // Another program's window of the same class name is not touched. DestroyWindow runs
        // Window_Proc, whose WM_NCDESTROY clears Window.MainWindow, so the next round ends the
        // loop.
        if (!found || found != Window.MainWindow) break;
        WINAPI_PROC(DestroyWindow)(found);
        Thread_SleepMs(100);
    }
    return 0;
}

int Window_Terminate() { return Window_Shutdown(); }
