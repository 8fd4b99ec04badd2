// The library's main window as the rest of the library sees it: start-up and shutdown, the
// message pump, the window's scale and mouse points, the front-screen timer. Implemented in
// OvWindow.cpp, OvWindowProc.cpp and OvWindowMode.cpp; portable code may include this file.
#pragma once

#include "OvCompiler.h"

// Lifecycle, run only by the library's start-up and shutdown sequences.
int Com_Startup();      // 0; -1 when COM was already started
int Com_Shutdown();     // 0; -1 when COM was not started
int Window_Startup();   // 0, or -1 with the end and quit flags set
int Window_Shutdown();  // 0; safe to call again, and when the window is already gone
// The body of PumpMessages: 0 to go on, -1 once the application is to end.
int Window_PumpBody();
// Drawing functions call this first: while the window is inactive or minimized it keeps
// pumping (and serving the loading threads) until the window is back or the end is near.
int Window_WaitWhileInactive();
// 1 when a top-level window of the class this process would register already exists. Cheap,
// and usable before start-up: the log asks it before creating Log.txt, so that a refused
// second start appends to the running instance's log instead of truncating it.
int Window_IsAnotherInstanceRunning();

// Settings taken before start-up (no public setter; tests and later features use them).
int Window_SetTitle(const OvWChar *title); // also names the class when set before start-up
// The picture (a Graph, -1 for none, the default) shown over the last frame while the window
// waits inactive; Window_PausedScreen_Begin / _End bracket such a wait.
int Window_SetPausePicture(int graph);
int Window_PausedScreen_Begin();
int Window_PausedScreen_End();

// Queries for other modules.
void *Window_GetMainWindow();   // HWND, null when there is none
int Window_IsActive();          // 1 while the window is active and not minimized
int Window_IsWindowed();
std::uint32_t Window_GetMainThreadId();

// Sizing and coordinates.
int Window_ApplyStyle(int reposition);
int Window_FitSize();
int Window_SetExtendRate(double rateX, double rateY);
void Window_GetExtendRate(double *rateX, double *rateY);
int Window_SetPosition(int x, int y);
int Window_ToScreenPoint(int x, int y, int *outX, int *outY);
int Window_GetMousePoint(int *outX, int *outY);
int Window_SetCursorVisible(int flag); // -1 re-applies the stored value
int Window_IsCursorInClient();
int Window_RefreshDragAccept();

// The front screen's 32 ms timer. The graphics core arms it when the front screen becomes
// the draw target; each tick runs `tick`, which repaints as it sees fit and returns 1 while
// the front screen is still the target. The timer re-arms only then.
typedef int (*WindowTimerTick)();
int Window_StartFrontScreenTimer(WindowTimerTick tick);
#define WINDOW_FRONT_SCREEN_TIMER_ID 32767
#define WINDOW_FRONT_SCREEN_TIMER_MS 32

// ---------------------------------------------------------------------------------------
// What the window needs from other modules. Each is defined by its own module.

// Files.
int InitializeFile();
int TerminateFile();

// Graphics core: screen size and colour depth, the repaint, the current draw target, the
// vertical-blank switch around a repaint, and whether a restore function is registered.
int QueryScreenSize(int *width, int *height);
int QueryColorDepth();
int RepaintScreen();
int Graphics_GetTargetScreen();              // slot 0's target value
int Graphics_SetNoVSyncWait(int flag);       // returns the previous setting
int Graphics_IsStartingOrPresenting();       // 1 inside graphics start-up or a present
int Graphics_HasRestoreFunction();

// Displays: the display the window lives on, and full-screen support.
struct WindowDisplayArea
{
    int Left, Top, Right, Bottom; // desktop coordinates
    int DpiX, DpiY;               // 0 when unknown
    int FullScreenWidth, FullScreenHeight;
};
int Graphics_GetTargetDisplay(WindowDisplayArea *area); // -1 without display information
int Graphics_RefreshDisplayInfo();
int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate, int force2);
int ScreenPointFromWindowPoint(int x, int y, int *outX, int *outY);

// Screen mask.
int Mask_GetUse();
int Mask_SetUse(int use);

// Keyboard, mouse and touch.
struct InputTouchPoint
{
    int Device, ID, X, Y;
};
#define INPUT_TOUCH_POINT_MAX 16
struct InputTouchRecord
{
    std::int64_t Time; // the first point's milliseconds x 1000
    int PointNum;
    InputTouchPoint Point[INPUT_TOUCH_POINT_MAX];
};
int Input_PushChar(OvWChar unit);            // -1 when the buffer is full
int Input_IsCharBufferFull();
int Input_GetIMEInputFlag();
int Input_GetTextInputFlag();
int Input_RefreshTextInputState();
int Input_StoreClick(int button, int x, int y);
int Input_StoreButton(int button, int x, int y, int released);
int Input_StoreTouch(const InputTouchRecord *record);
int Input_UpdateKeyboard(int pump);
int Input_ReacquireDevices();

// Joypads.
int Joypad_Reset();
int Joypad_UpdateVibration();
int Joypad_RefreshEffects();
