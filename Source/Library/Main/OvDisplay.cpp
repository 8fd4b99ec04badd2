// Displays and screen modes: the display list and its log lines, the mode queries, the
// full-screen layout, window points to screen pixels, and the screen mode change with its
// fallbacks. Called by the window (display area, ChangeWindowMode), the graphics core's
// shutdown, the back end's present, and applications through Orvex.h.
#include "OvDisplay.h"
#include "OvApiCheck.h"
#include "OvDisplayPlatform.h"
#include "OvGraphics.h"
#include "OvASyncLoad.h"
#include "OvLog.h"
#include "OvMask.h"
#include "OvMemImg.h"
#include "OvSystem.h"
#include "OvThread.h"
#include "Windows/OvWindow.h"

DisplayState Display;

static const DisplayModeInfo Display_NoMode = {-1, -1, -1, -1};

// ---------------------------------------------------------------------------------------
// Display list

int Display_AddDistinctMode(DisplayModeInfo *modes, int *count, int capacity, const DisplayModeInfo *mode)
{
    for (int i = 0; i < *count; ++i)
    {
        const DisplayModeInfo &m = modes[i];
        if (m.Width == mode->Width && m.Height == mode->Height && m.ColorBitDepth == mode->ColorBitDepth &&
            m.RefreshRate == mode->RefreshRate)
            return 0;
    }
    if (*count >= capacity) return 0;
    modes[(*count)++] = *mode;
    return 1;
}

static void Display_LogRecord(int index, const DisplayInfo &d, int withDpi)
{
    if (withDpi)
        Log_Printf(OV_T("No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi"), index, d.Name, d.DesktopWidth,
                   d.DesktopHeight, d.ColorBitDepth, d.RefreshRate, d.DpiX, d.DpiY);
    else
        Log_Printf(OV_T("No.%d  モニター名：%s　%dx%d　%dbit　%dHz"), index, d.Name, d.DesktopWidth, d.DesktopHeight,
                   d.ColorBitDepth, d.RefreshRate);
}

static int Display_SameName(const OvWChar *a, const OvWChar *b)
{
    for (; *a && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// The modes of one record: counted first, so that the list is exactly as long as the
// system says, and filled second without ever writing past that count (the system may
// answer differently the second time).
static int Display_ReadModes(DisplayInfo *record, const OvWChar *device)
{
    DisplayModeInfo mode;
    int capacity = 0;
    for (int i = 0; DisplayPlatform_GetDeviceMode(device, i, &mode) == 0; ++i)
        if (mode.ColorBitDepth > 15) ++capacity;
    if (capacity == 0) return 0;
    record->Modes = static_cast<DisplayModeInfo *>(DisplayPlatform_HeapAlloc(sizeof(DisplayModeInfo) * capacity));
    if (!record->Modes) return -1;
    record->ModeNum = 0;
    for (int i = 0; DisplayPlatform_GetDeviceMode(device, i, &mode) == 0; ++i)
        if (mode.ColorBitDepth > 15) Display_AddDistinctMode(record->Modes, &record->ModeNum, capacity, &mode);
    return 0;
}

static int Display_ReadAllModes(int single, int deviceNum)
{
    OvWChar device[DISPLAY_NAME_UNITS];
    for (int d = 0; d < deviceNum; ++d)
    {
        if (DisplayPlatform_GetDeviceName(d, device, DISPLAY_NAME_UNITS) < 0) break;
        DisplayInfo *record = nullptr;
        if (single)
            record = &Display.Displays[0];
        else
            for (int i = 0; i < Display.DisplayNum && !record; ++i)
                if (Display_SameName(Display.Displays[i].Name, device)) record = &Display.Displays[i];
        if (!record || record->Modes) continue;
        if (Display_ReadModes(record, device) < 0) return -1;
        if (single) break;
    }
    return 0;
}

int Graphics_SetupDisplayList()
{
    if (Display.Displays) return 0;
    Log_Printf(OV_T("ディスプレイ情報のセットアップ開始"));
    Log_TabIn();
    int single = !DisplayPlatform_HasMonitorList();
    int monitorNum = single ? 1 : DisplayPlatform_CountMonitors();
    int deviceNum = single ? 1 : DisplayPlatform_CountDevices();
    Log_Printf(OV_T("モニターの数：%d  ディスプレイデバイスの数：%d"), monitorNum, deviceNum);

    int capacity = monitorNum > 0 ? monitorNum : 1;
    Display.Displays = static_cast<DisplayInfo *>(DisplayPlatform_HeapAlloc(sizeof(DisplayInfo) * capacity));
    if (!Display.Displays)
    {
        Log_Printf(OV_T("[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました"));
        Log_TabOut();
        return -1;
    }
    Display.DisplayCapacity = capacity;
    Display.PrimaryIndex = 0;
    int withDpi = 0;
    if (single)
    {
        DisplayPlatform_FillScreen(&Display.Displays[0]);
        Display.DisplayNum = 1;
    }
    else
    {
        // A monitor plugged in between the count and this pass finds no room: the list
        // keeps the size it was made with.
        Display.DisplayNum = DisplayPlatform_FillMonitors(Display.Displays, capacity, &Display.PrimaryIndex);
        withDpi = DisplayPlatform_HasDpiQuery();
    }
    for (int i = 0; i < Display.DisplayNum; ++i) Display_LogRecord(i, Display.Displays[i], withDpi);

    if (Display_ReadAllModes(single, deviceNum) < 0)
    {
        Log_TabOut();
        Graphics_ReleaseDisplayList();
        return -1;
    }
    Log_TabOut();
    Log_Printf(OV_T("ディスプレイ情報のセットアップ完了"));
    return 0;
}

int Graphics_ReleaseDisplayList()
{
    if (!Display.Displays) return 0;
    for (int i = 0; i < Display.DisplayCapacity; ++i)
        if (Display.Displays[i].Modes) DisplayPlatform_HeapFree(Display.Displays[i].Modes);
    DisplayPlatform_HeapFree(Display.Displays);
    Display.Displays = nullptr;
    Display.DisplayNum = 0;
    Display.DisplayCapacity = 0;
    Display.PrimaryIndex = 0;
    return 0;
}

int Graphics_RefreshDisplayInfo()
{
    if (!Display.Displays) return 0;
    for (int i = 0; i < Display.DisplayNum; ++i) DisplayPlatform_RefreshMonitor(&Display.Displays[i]);
    return 0;
}

static const DisplayInfo *Display_Get(int index)
{
    if (!Display.Displays && Graphics_SetupDisplayList() < 0) return nullptr;
    if (index < 0 || index >= Display.DisplayNum) return nullptr;
    return &Display.Displays[index];
}

static const DisplayInfo *Display_Primary() { return Display_Get(Display.PrimaryIndex); }

int QueryDisplayModeCount(int displayIndex)
{
    const DisplayInfo *d = Display_Get(displayIndex);
    return d ? d->ModeNum : Api_RefuseArgument(OV_T("QueryDisplayModeCount"), OV_T("displayIndex"), OV_T("%d"), displayIndex);
}

DisplayModeInfo QueryDisplayModeInfo(int modeIndex, int displayIndex)
{
    const DisplayInfo *d = Display_Get(displayIndex);
    if (!d)
    {
        Api_RefuseArgument(OV_T("QueryDisplayModeInfo"), OV_T("displayIndex"), OV_T("%d"), displayIndex);
        return Display_NoMode;
    }
    if (modeIndex < 0 || modeIndex >= d->ModeNum)
    {
        Api_RefuseArgument(OV_T("QueryDisplayModeInfo"), OV_T("modeIndex"), OV_T("%d (モードの数は %d)"), modeIndex, d->ModeNum);
        return Display_NoMode;
    }
    return d->Modes[modeIndex];
}

int Display_GetConfiguredColorBitDepth() { return Graphics.ColorBitDepth ? Graphics.ColorBitDepth : 16; }

// The display the window lives on: always the primary one.
int Graphics_GetTargetDisplay(WindowDisplayArea *area)
{
    const DisplayInfo *d = Display_Primary();
    if (!d) return -1;
    Graphics_SelectFullScreenMode();
    area->Left = d->RectLeft;
    area->Top = d->RectTop;
    area->Right = d->RectRight;
    area->Bottom = d->RectBottom;
    area->DpiX = d->DpiX;
    area->DpiY = d->DpiY;
    area->FullScreenWidth = Display.FullScreenDisplayMode.Width;
    area->FullScreenHeight = Display.FullScreenDisplayMode.Height;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Full-screen layout

int Graphics_SelectFullScreenMode()
{
    if (Graphics.MainWidth == 0 || Graphics.MainHeight == 0) Graphics_SetMainScreenSize(640, 480);
    const DisplayInfo *d = Display_Primary();
    if (Graphics.ColorBitDepth == 0)
    {
        Graphics.ColorBitDepth = 16;
        MemImg_SetDefaultColorType(0);
    }
    if (d)
        Display.FullScreenDisplayMode = DisplayModeInfo{d->CurrentWidth, d->CurrentHeight, d->ColorBitDepth, d->RefreshRate};
    else
        DisplayPlatform_GetScreenMode(&Display.FullScreenDisplayMode);
    return 0;
}

void Display_ComputeFitRect(int displayWidth, int displayHeight, int screenWidth, int screenHeight, int rect[4])
{
    const int a = displayWidth, b = displayHeight, w = screenWidth, h = screenHeight;
    int e = b * w / h;
    int f = e < a ? b : a * h / w;
    if (e > a) e = a;
    rect[0] = (a - e) / 2;
    rect[2] = rect[0] + e;
    rect[1] = (b - f) / 2;
    rect[3] = rect[1] + f;
}

int Graphics_CalcFitRect()
{
    DisplayModeInfo screen;
    const DisplayInfo *d = Display_Primary();
    if (d)
        screen = DisplayModeInfo{d->CurrentWidth, d->CurrentHeight, 0, 0};
    else
        DisplayPlatform_GetScreenMode(&screen);
    if (Graphics.MainWidth == 0 || Graphics.MainHeight == 0)
        Graphics_SetMainScreenSize(Graphics.MainWidth ? Graphics.MainWidth : 640, Graphics.MainHeight ? Graphics.MainHeight : 480);
    if (screen.Width <= 0 || screen.Height <= 0) return -1;
    Display_ComputeFitRect(screen.Width, screen.Height, Graphics.MainWidth, Graphics.MainHeight, Display.FitRect);
    return 0;
}

int ScreenPointFromWindowPoint(int x, int y, int *outX, int *outY)
{
    if (Graphics_CalcFitRect() < 0) return -1;
    const int *fit = Display.FitRect;
    int fitWidth = fit[2] - fit[0], fitHeight = fit[3] - fit[1];
    if (fitWidth <= 0 || fitHeight <= 0) return -1;
    if (outX) *outX = (x - fit[0]) * Graphics.MainWidth / fitWidth;
    if (outY) *outY = (y - fit[1]) * Graphics.MainHeight / fitHeight;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Screen mode change

int Display_IsChangingScreenMode() { return Display.Changing; }

static void Display_StoreMode(int width, int height, int depth, int refresh)
{
    Graphics_SetMainScreenSize(width, height);
    Graphics.ColorBitDepth = depth;
    Graphics.RefreshRate = refresh;
    MemImg_SetDefaultColorType(depth == 32 ? 1 : 0);
}

// A change rebuilds the graphics objects that loading threads may be filling: they finish first.
static void Display_WaitAsyncLoads()
{
    int sleepMs = System.ProcessorCount == 1 ? 2 : 0;
    while (GetAsyncLoadNum() > 0)
    {
        ProcessAsyncMainRequests();
        Thread_SleepMs(sleepMs);
    }
}

// The fallback chain after a refused start: each step stores other settings and tries again.
static int Display_StartWithFallbacks(int width, int height, int oldWidth, int oldHeight, int oldDepth, int oldRefresh)
{
    if (Graphics_StartUp() == 0) return 0;
    if (width == 320 && height == 240)
    {
        Graphics_SetMainScreenSize(640, 480);
        if (!System.Initialized)
        {
            Display.Emulate320x240 = 1;
            int depth = Graphics.ColorBitDepth ? Graphics.ColorBitDepth : 16;
            // The presents read the flag and show the 320 x 240 screen at 640 x 480.
            if (depth == 8 || depth == 16 || depth == 32) Display_StoreMode(320, 240, depth, Graphics.RefreshRate);
        }
        if (Graphics_StartUp() == 0) return 0;
    }
    Display_StoreMode(oldWidth, oldHeight, oldDepth, oldRefresh);
    if (Graphics_StartUp() == 0) return 0;
    Display_StoreMode(640, 480, 16, 0);
    if (Graphics_StartUp() == 0) return 0;
    Display_StoreMode(640, 480, 32, 0);
    return Graphics_StartUp();
}

// Before the window is made at the stored screen size: a size no device makes (stored by
// SetScreenMode before start-up, when there was no device to ask) falls back to 640 x 480 at
// the stored depth, as the screen mode change falls back, instead of making a window that big.
void Display_CheckStoredScreen()
{
    int maxWidth, maxHeight;
    Graphics_LargestScreen(&maxWidth, &maxHeight);
    if (Graphics.MainWidth <= maxWidth && Graphics.MainHeight <= maxHeight) return;
    Log_Printf(OV_T("画面の大きさ %d x %d は作れる大きさ %d x %d を超えています。640 x 480 で始めます"), Graphics.MainWidth, Graphics.MainHeight, maxWidth,
               maxHeight);
    Display_StoreMode(640, 480, Graphics.ColorBitDepth, Graphics.RefreshRate);
}

// The library start-up's graphics: settings the device refuses fall back like a screen mode
// change, so that start-up ends with a screen that draws, or fails; the window follows the
// screen that runs.
int Display_StartUpGraphics()
{
    int width = Graphics.MainWidth ? Graphics.MainWidth : 640, height = Graphics.MainHeight ? Graphics.MainHeight : 480;
    if (Display_StartWithFallbacks(width, height, width, height, Graphics.ColorBitDepth, Graphics.RefreshRate) < 0) return -1;
    if (Graphics.MainWidth != width || Graphics.MainHeight != height) Window_FitSize();
    return 0;
}

// The Direct3D 11 back end can keep its device over a change that only needs new screen
// buffers; the full rebuild with its fallbacks runs when it cannot.
static int Display_TryKeepDevice(int width, int height, int depth, int refresh, int windowModeChange)
{
    if (!Display.KeepDeviceOnChange || !Graphics.Started || Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11) return -1;
    // The back end sizes its new buffers from the stored settings.
    int oldWidth = Graphics.MainWidth, oldHeight = Graphics.MainHeight;
    int oldDepth = Graphics.ColorBitDepth, oldRefresh = Graphics.RefreshRate;
    Display_StoreMode(width, height, depth, refresh);
    if (DisplayPlatform_D3D11_ChangeScreenMode(width, height, depth, refresh, windowModeChange) < 0)
    {
        Display_StoreMode(oldWidth, oldHeight, oldDepth, oldRefresh);
        return -1;
    }
    Graphics_ResetDrawSettings();
    return 0;
}

int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate, int force2)
{
    Display.Changing = 1;
    Graphics_FlushBatch();
    int oldWidth = Graphics.MainWidth ? Graphics.MainWidth : 640, oldHeight = Graphics.MainHeight ? Graphics.MainHeight : 480;
    int oldDepth = Graphics.ColorBitDepth, oldRefresh = Graphics.RefreshRate;
    if (width == -1) width = oldWidth;
    if (height == -1) height = oldHeight;
    if (colorBits == -1) colorBits = oldDepth;
    if (refreshRate == -1) refreshRate = oldRefresh;
    if (width == oldWidth && height == oldHeight && colorBits == oldDepth && refreshRate == oldRefresh && !force && !force2)
    {
        Display.Changing = 0;
        return 0;
    }

    Log_AddText(OV_T("画面モード変更処理を開始します\n"));
    Log_TabIn();
    Display.SizeBeforeChangeWidth = oldWidth;
    Display.SizeBeforeChangeHeight = oldHeight;
    Display_WaitAsyncLoads();

    // The window mode changes with every value kept: ChangeWindowMode's call.
    int windowModeChange = force && width == oldWidth && height == oldHeight;
    if (Display_TryKeepDevice(width, height, colorBits, refreshRate, windowModeChange) < 0)
    {
        if (Graphics.Started) Graphics_ShutDown();
        Display_StoreMode(width, height, colorBits, refreshRate);
        if (Display_StartWithFallbacks(width, height, oldWidth, oldHeight, oldDepth, oldRefresh) < 0)
        {
            Log_AddText(OV_T("予期せぬ画面モード変更不能現象が起きました2\n"));
            Display.Changing = 0;
            return -1;
        }
    }

    // The screen mask's device objects and size follow the new screen.
    Mask_RestoreScreen();

    // A fallback that started the graphics in other settings than the requested ones is a
    // failure for the caller, even though a screen runs.
    int reached = Graphics.MainWidth == width && Graphics.MainHeight == height && Graphics.ColorBitDepth == colorBits &&
                  Graphics.RefreshRate == refreshRate;
    Window_FitSize();
    Log_TabOut();
    Log_AddText(OV_T("画面モード変更処理は正常に終了しました\n"));
    Window_PumpBody();

    GraphicsTargetSlot slot0 = Graphics.TargetScreen[0];
    SelectRenderTarget(0, slot0.Target, slot0.Surface, slot0.Mip);
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11)
        for (int i = 1; i < Graphics.Caps.RenderTargetNum && i < GRAPHICS_TARGET_SLOT_NUM; ++i) SelectRenderTarget(i, -1, 0, 0);
    Window_RefreshDragAccept();
    Display.Changing = 0;
    return reached ? 0 : -1;
}

int SetScreenMode(int width, int height, int colorBits, int refreshRate)
{
    if (Display.Emulate320x240)
    {
        width = 320;
        height = 240;
    }
    else if (width <= 0)
        return Api_RefuseArgument(OV_T("SetScreenMode"), OV_T("width"), OV_T("%d"), width);
    else if (height <= 0)
        return Api_RefuseArgument(OV_T("SetScreenMode"), OV_T("height"), OV_T("%d"), height);
    int requestedDepth = colorBits;
    if (colorBits == 0) colorBits = 16;
    if (colorBits != 8 && colorBits != 16 && colorBits != 32)
        return Api_RefuseArgument(OV_T("SetScreenMode"), OV_T("colorBitDepth"), OV_T("%d"), requestedDepth);

    if (!System.Initialized)
    {
        Graphics_SetMainScreenSize(width, height);
        Graphics.ColorBitDepth = colorBits;
        Graphics.RefreshRate = refreshRate;
        MemImg_SetDefaultColorType(requestedDepth == 32 ? 1 : 0);
        return 0;
    }

    // A size the device cannot make is refused before anything is released: the running
    // screen and its Graphs stay.
    int maxWidth, maxHeight;
    Graphics_LargestScreen(&maxWidth, &maxHeight);
    if (width > maxWidth)
        return Api_RefuseArgument(OV_T("SetScreenMode"), OV_T("width"), OV_T("%d (作れる画面の幅は %d まで)"), width, maxWidth);
    if (height > maxHeight)
        return Api_RefuseArgument(OV_T("SetScreenMode"), OV_T("height"), OV_T("%d (作れる画面の高さは %d まで)"), height, maxHeight);

    int oldWidth = Graphics.MainWidth, oldHeight = Graphics.MainHeight;
    int oldDepth = Graphics.ColorBitDepth, oldRefresh = Graphics.RefreshRate;
    Graphics_ChangeScreenMode(width, height, colorBits, 0, refreshRate, 0);
    int w = Graphics.MainWidth, h = Graphics.MainHeight, depth = Graphics.ColorBitDepth, refresh = Graphics.RefreshRate;
    if (w == width && h == height && depth == colorBits && refresh == refreshRate) return 0;
    if (w == oldWidth && h == oldHeight && depth == oldDepth && refresh == oldRefresh) return -1;
    if (w == 640 && h == 480 && depth == 16 && refresh == 0) return -2;
    return -1;
}

int Display_GetFullScreenDestRect(int rect[4])
{
    if (Window_IsWindowed() || Graphics_CalcFitRect() < 0) return -1;
    for (int i = 0; i < 4; ++i) rect[i] = Display.FitRect[i];
    return 0;
}
