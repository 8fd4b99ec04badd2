// Window start-up: memory report, timer choice, the double-start refusal, class registration,
// creation of the main window, and COM start and end. Run by the library's start-up
// sequence on the thread that becomes the main thread.
#include "OvWindowState.h"
#include "OvSystem.h"
#include "OvLog.h"
#include "OvString.h"
#include "OvThread.h"
#include "OvASyncLoad.h"
#include <objbase.h>

WindowState Window;

// 0x80CA0000 is WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; 0x100 WS_EX_WINDOWEDGE,
// 0x80 WS_EX_TOOLWINDOW; 5 SW_SHOW, 3 SW_MAXIMIZE.
static const WindowStyleRow Window_StyleTable[WINDOW_STYLE_NUM] = {
    {0x80CA0000, 0x100, 5}, {0x80080000, 0x100, 5}, {0x80080000, 0x000, 5}, {0x80CA0000, 0x080, 5},
    {0x80080000, 0x080, 5}, {0x80C80000, 0x100, 5}, {0x80CA0000, 0x100, 5}, {0x80CB0000, 0x100, 5},
    {0x81CB0000, 0x100, 3}, {0x80CA0000, 0x100, 5}, {0x80CB0000, 0x100, 5}, {0x80C00000, 0x100, 5},
};

const WindowStyleRow &Window_StyleRow()
{
    int index = Window.Set.StyleIndex;
    return Window_StyleTable[index >= 0 && index < WINDOW_STYLE_NUM ? index : 0];
}

static void Window_CopyText(OvWChar *dest, int units, const OvWChar *src)
{
    int i = 0;
    for (; i < units - 1 && src[i]; ++i) dest[i] = src[i];
    dest[i] = 0;
}

void Window_ChooseClassName(OvWChar *out, int units)
{
    if (Window.Set.ClassName[0])
        Window_CopyText(out, units, Window.Set.ClassName);
    else
        Window_CopyText(out, units, Window.Set.TitleSet ? Window.Set.Title : WINDOW_DEFAULT_CLASS_NAME);
}

int Window_IsAnotherInstanceRunning()
{
    WinAPI_EnsureLoaded();
    OvWChar className[WINDOW_TEXT_UNITS];
    Window_ChooseClassName(className, WINDOW_TEXT_UNITS);
    HWND found = WinAPI_FindWindowW(className, nullptr);
    return found != nullptr && found != Window.MainWindow;
}

int Window_SetTitle(const OvWChar *title)
{
    Window_CopyText(Window.Set.Title, WINDOW_TEXT_UNITS, title);
    Window.Set.TitleSet = 1;
    return 0;
}

void *Window_GetMainWindow() { return Window.MainWindow; }
int Window_IsActive() { return Window.Run.Active && !Window.Run.Minimized; }
int Window_IsWindowed() { return Window.Set.Windowed; }
std::uint32_t Window_GetMainThreadId() { return Window.Run.MainThreadId; }

void Window_GetDrawScreenSize(int *width, int *height)
{
    *width = 640;
    *height = 480;
    QueryScreenSize(width, height);
}

// ---------------------------------------------------------------------------------------
// COM

int Com_Startup()
{
    if (Window.ComStarted) return -1;
    WinAPI_EnsureLoaded();
    Log_AddText(OV_T("ＣＯＭの初期化... "));
    if (!WINAPI_HAS(CoInitializeEx) || FAILED(WINAPI_PROC(CoInitializeEx)(nullptr, COINIT_APARTMENTTHREADED)))
    {
        Log_AddText(OV_T("失敗\n"));
        return -1;
    }
    Log_AddText(OV_T("成功\n"));
    Window.ComStarted = 1;
    return 0;
}

int Com_Shutdown()
{
    if (!Window.ComStarted) return -1;
    WinAPI_EnsureLoaded();
    if (WINAPI_HAS(CoUninitialize)) WINAPI_PROC(CoUninitialize)();
    Log_AddText(OV_T("ＣＯＭを終了... 完了\n"));
    Window.ComStarted = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Start-up steps

static void Window_ReportMemory()
{
    static const double MiB = 1048576.0;
    int reported = 0;
    if (System.WindowsVersion >= 262)
    {
        // GlobalMemoryStatusEx is missing before Windows 2000, so it is looked up, not linked.
        HMODULE kernel = WinAPI_LoadSystemLibrary("Kernel32.dll");
        typedef BOOL(WINAPI * StatusExProc)(LPMEMORYSTATUSEX);
        StatusExProc statusEx = kernel ? reinterpret_cast<StatusExProc>(
                                             reinterpret_cast<void *>(GetProcAddress(kernel, "GlobalMemoryStatusEx")))
                                       : nullptr;
        MEMORYSTATUSEX status = {};
        status.dwLength = 64;
        if (statusEx && statusEx(&status))
        {
            Log_Printf(OV_T("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB "), status.ullTotalPhys / MiB, status.ullAvailPhys / MiB);
            Window.Run.TotalMemory = status.ullTotalPhys;
            Window.Run.AvailableMemory = status.ullAvailPhys;
            reported = 1;
        }
        if (kernel) FreeLibrary(kernel);
    }
    if (reported || !WINAPI_HAS(GlobalMemoryStatus)) return;
    MEMORYSTATUS status = {};
    status.dwLength = sizeof status;
    WINAPI_PROC(GlobalMemoryStatus)(&status);
    Log_Printf(OV_T("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB "), status.dwTotalPhys / MiB, status.dwAvailPhys / MiB);
    OvWChar text[64];
    FormatWText(text, 64, OV_T("%.2fMB\n"), status.dwAvailPhys / MiB);
    WinAPI_OutputDebugStringW(text);
    Window.Run.TotalMemory = status.dwTotalPhys;
    Window.Run.AvailableMemory = status.dwAvailPhys;
}

// Counts how often each clock changes within a second (or until one has changed 60 times)
// and keeps the performance counter only when it is at least as fine as timeGetTime.
static void Window_TestTimer(UINT minimumPeriod)
{
    if (!System.PerfAvailable || !WINAPI_HAS(timeGetTime) || !WINAPI_HAS(QueryPerformanceCounter)) return;
    auto timeGetTimeProc = WINAPI_PROC(timeGetTime);
    auto perfCounter = WINAPI_PROC(QueryPerformanceCounter);
    Log_AddText(OV_T("タイマーの精度を検査します\n"));
    int mm = 0, pc = 0;
    DWORD lastMilli = timeGetTimeProc();
    LARGE_INTEGER lastPerf, now;
    perfCounter(&lastPerf);
    DWORD start = timeGetTimeProc();
    while (mm != 60 && pc != 60)
    {
        if (timeGetTimeProc() - start >= 1000) break;
        perfCounter(&now);
        if (now.QuadPart != lastPerf.QuadPart) { ++pc; lastPerf = now; }
        DWORD milli = timeGetTimeProc();
        if (milli != lastMilli) { ++mm; lastMilli = milli; }
    }
    Log_Printf(OV_T("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d"), mm, pc);
    Log_AddTextDefault(" ");
    if (mm > pc)
    {
        Log_Printf(OV_T("Multi Media Timer を使用します Timer 精度 : %d.00 ms "), static_cast<int>(minimumPeriod));
        System.PerfAvailable = 0;
    }
    else
    {
        Log_Printf(OV_T("パフォーマンスカウンターを使用します タイマー精度 : %lf KHz "), System.PerfFrequency / 1000.0);
    }
    Log_AddTextDefault(" \n");
}

static void Window_StartTimerPeriod()
{
    TIMECAPS caps = {};
    if (!WINAPI_HAS(timeGetDevCaps) || !WINAPI_HAS(timeBeginPeriod)) return;
    if (WINAPI_PROC(timeGetDevCaps)(&caps, sizeof caps) != TIMERR_NOERROR) return;
    if (WINAPI_PROC(timeBeginPeriod)(caps.wPeriodMin) == TIMERR_NOERROR) Window.Run.TimerPeriod = caps.wPeriodMin;
}

static int Window_Fail(const OvWChar *text)
{
    if (text) Log_AddError(-1, text);
    System.EndFlag = 1;
    System.QuitFlag = 1;
    return -1;
}

void Window_GetDisplay(WindowDisplayArea *area)
{
    if (Graphics_GetTargetDisplay(area) == 0) return;
    area->Left = area->Top = 0;
    area->Right = area->FullScreenWidth = WINAPI_PROC(GetSystemMetrics)(SM_CXSCREEN);
    area->Bottom = area->FullScreenHeight = WINAPI_PROC(GetSystemMetrics)(SM_CYSCREEN);
    area->DpiX = area->DpiY = 0;
    HDC dc = WINAPI_PROC(GetDC)(nullptr);
    if (!dc) return;
    area->DpiX = WINAPI_PROC(GetDeviceCaps)(dc, LOGPIXELSX);
    area->DpiY = WINAPI_PROC(GetDeviceCaps)(dc, LOGPIXELSY);
    WINAPI_PROC(ReleaseDC)(nullptr, dc);
}

// On a display that is not at 96 DPI the client area grows with it, once: the scaled rates
// are stored as explicit ones, so a later start-up does not scale them again.
static void Window_ScaleRatesForDpi(const WindowDisplayArea *area)
{
    if (Window.Set.ExtendRateSet || area->DpiX <= 0 || area->DpiY <= 0) return;
    if (area->DpiX == 96 && area->DpiY == 96) return;
    double rateX, rateY;
    Window_GetExtendRate(&rateX, &rateY);
    Window_SetExtendRate(rateX * area->DpiX / 96.0, rateY * area->DpiY / 96.0);
}

static HWND Window_CreateWindowed(const OvWChar *className)
{
    Log_AddText(OV_T("ウインドウモード起動用のウインドウを作成します\n"));
    const WindowStyleRow &row = Window_StyleRow();
    DWORD style = row.Style | (Window.Set.ModeChanged ? WS_VISIBLE : 0);
    Window.Run.WindowModeAtCreation = 1;
    WindowDisplayArea display = {};
    Window_GetDisplay(&display);
    Window_ScaleRatesForDpi(&display);

    int drawWidth, drawHeight;
    double rateX, rateY;
    Window_GetDrawScreenSize(&drawWidth, &drawHeight);
    Window_GetExtendRate(&rateX, &rateY);
    int width = static_cast<int>(drawWidth * rateX), height = static_cast<int>(drawHeight * rateY);
    RECT rect;
    Window_AdjustFrame(style, row.ExStyle, width, height, &rect);
    int windowWidth = rect.right - rect.left, windowHeight = rect.bottom - rect.top;
    int dx = (display.Right - display.Left - windowWidth) / 2 + display.Left;
    int dy = (display.Bottom - display.Top - windowHeight) / 2 + display.Top;
    rect.left += dx; rect.right += dx;
    rect.top += dy; rect.bottom += dy;
    Log_Printf(OV_T("ウインドウ矩形 ( %d, %d )-( %d, %d )"), (int)rect.left, (int)rect.top, (int)rect.right, (int)rect.bottom);
    int x = Window.Set.PositionSet ? Window.Set.PositionX : rect.left;
    int y = Window.Set.PositionSet ? Window.Set.PositionY : rect.top;
    return WinAPI_CreateWindowExW(row.ExStyle, className, Window.Set.Title, style, x, y, windowWidth, windowHeight,
                                  nullptr, nullptr, Window.Run.Instance, nullptr);
}

static HWND Window_CreateFullScreen(const OvWChar *className)
{
    Log_AddText(OV_T("フルスクリーンモード用のウインドウを作成します\n"));
    WindowDisplayArea display = {};
    Window_GetDisplay(&display);
    Window_ScaleRatesForDpi(&display);
    Window.Run.WindowModeAtCreation = 0;
    HWND window = WinAPI_CreateWindowExW(WS_EX_TOPMOST, className, Window.Set.Title, WS_POPUP, display.Left, display.Top,
                                         display.FullScreenWidth, display.FullScreenHeight, nullptr, nullptr,
                                         Window.Run.Instance, nullptr);
    Window.Run.ClipRect = {display.Left, display.Top, display.Right, display.Bottom};
    return window;
}

// Everything but the settings, the COM state and the window handle starts again from zero.
static void Window_ResetState()
{
    Window.Run = WindowRuntime();
    Window.Run.InactiveWaitStart = -1;
}

int Window_Startup()
{
    Window_ResetState();
    WinAPI_EnsureLoaded();
    Window.Run.Instance = WinAPI_GetModuleHandleW(nullptr);
    Window.Run.MainThreadId = WINAPI_PROC(GetCurrentThreadId)();

    InitializeAsyncLoad(Window.Run.MainThreadId);
    InitializeFile();
    Window.Run.AsyncStarted = 1;

    OvWChar className[WINDOW_TEXT_UNITS];
    Window_ChooseClassName(className, WINDOW_TEXT_UNITS);
    Window_CopyText(Window.Set.ClassName, WINDOW_TEXT_UNITS, className);

    Window_ReportMemory();
    int drawWidth, drawHeight;
    Window_GetDrawScreenSize(&drawWidth, &drawHeight);
    LARGE_INTEGER frequency = {};
    WINAPI_PROC(QueryPerformanceFrequency)(&frequency);
    System.PerfFrequency = frequency.QuadPart;
    System.PerfAvailable = frequency.QuadPart != 0;
    Window_StartTimerPeriod();
    Window_TestTimer(Window.Run.TimerPeriod);

    WinAPI_SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE);

    Log_AddText(OV_T("ソフトの二重起動検査... "));
    if (WinAPI_FindWindowW(Window.Set.ClassName, nullptr))
    {
        if (!Window.Set.AllowDoubleStart) return Window_Fail(OV_T("二重起動されています、ソフトを終了します\n"));
        Log_AddText(OV_T("二重起動されていますが続行します\n"));
    }
    else
    {
        Log_AddText(OV_T("二重起動はされていませんでした\n"));
    }

    Window.Run.InCreation = 1;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Window_Proc;
    windowClass.hInstance = Window.Run.Instance;
    windowClass.hIcon = WinAPI_LoadIconW(Window.Run.Instance, MAKEINTRESOURCEW(32512));
    windowClass.hCursor = WinAPI_LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = static_cast<HBRUSH>(WINAPI_PROC(GetStockObject)(NULL_BRUSH));
    windowClass.lpszClassName = Window.Set.ClassName;
    Log_AddText(OV_T("ウインドウクラスを登録します... "));
    if (WinAPI_RegisterClassExW(&windowClass))
        Log_AddText(OV_T("登録に成功しました\n"));
    else
        Window_Fail(nullptr);

    if (!Window.Set.TitleSet) Window_CopyText(Window.Set.Title, WINDOW_TEXT_UNITS, WINDOW_DEFAULT_TITLE);
    HWND window = Window.Set.Windowed ? Window_CreateWindowed(Window.Set.ClassName) : Window_CreateFullScreen(Window.Set.ClassName);
    if (!window)
    {
        Window.Run.InCreation = 0;
        return Window_Fail(OV_T("ウインドウの作成に失敗しました\n"));
    }
    Window.MainWindow = window;
    Log_AddText(OV_T("ウインドウの作成に成功しました\n"));

    Log_AddText(OV_T("ウインドウを表示します\n"));
    WINAPI_PROC(ShowWindow)(window, Window_StyleRow().ShowCommand);
    WINAPI_PROC(UpdateWindow)(window);
    if (WINAPI_HAS(RegisterTouchWindow)) WINAPI_PROC(RegisterTouchWindow)(window, 0);

    Window.Run.Closing = 0;
    Window.Run.Destroyed = 0;
    Window.Run.Active = 1;

    Log_AddText(OV_T("ＩＭＥを無効にしました\n"));
    if (WINAPI_HAS(WINNLSEnableIME)) WINAPI_PROC_AS(BOOL(WINAPI *)(HWND, BOOL), WINNLSEnableIME)(window, FALSE);

    if (Window.Set.Windowed) Window_GetClientScreenRect(window, &Window.Run.ClipRect);
    Window_SetCursorVisible(Window.Run.WindowModeAtCreation);
    System.ClosingPhase = 0;

    WINAPI_PROC(BringWindowToTop)(window);
    Window_FitSize();
    Window.Run.InCreation = 0;
    Window.Set.PositionSet = 0;
    Window_RefreshDragAccept();

    if (StartAsyncLoadThreads(System.ProcessorCount) < 0)
        return Window_Fail(OV_T("非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n"));
    return 0;
}

// Steps of the library's start-up sequence.
int Window_ComStart() { return Com_Startup(); }
int Window_ComEnd() { return Com_Shutdown(); }
int Window_Initialize() { return Window_Startup(); }
