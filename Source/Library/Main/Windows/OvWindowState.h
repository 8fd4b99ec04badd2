// The window module's state record, shared by its three Windows-side files (start-up, the
// window procedure and pump, window mode and shutdown) and by the window tests.
#pragma once

#include "OvWindow.h"
#include "OvWinAPI.h"

#define WINDOW_DEFAULT_CLASS_NAME L"O123987V"
#define WINDOW_DEFAULT_TITLE L"Orvex"
#define WINDOW_TEXT_UNITS 256
#define WINDOW_ACTIVATE_QUEUE_SIZE 512

// One row of the window style table: styles and show command of a windowed window.
struct WindowStyleRow
{
    DWORD Style;
    DWORD ExStyle;
    int ShowCommand;
};
#define WINDOW_STYLE_NUM 12
// The row of the current style index (an index out of range reads as row 0).
const WindowStyleRow &Window_StyleRow();

// Settings: taken before start-up and kept across a shutdown and a new start-up.
struct WindowSettings
{
    int Windowed;         // 1 windowed, 0 full screen
    int ModeChanged;      // set by a ChangeWindowMode that changed the mode, and by the first fit
    int StyleIndex;       // row of Window_StyleTable
    OvWChar ClassName[WINDOW_TEXT_UNITS];
    OvWChar Title[WINDOW_TEXT_UNITS];
    int TitleSet;
    double ExtendRateX, ExtendRateY; // 0 reads as 1.0
    int ExtendRateSet;
    int PositionSet, PositionX, PositionY;
    int AllowDoubleStart;
    int RunWhenInactive;
    int DragAccept;
};

// An activation change waiting for the pump to finish its passes.
struct WindowActivateRequest
{
    std::uint64_t WParam;
    std::uint64_t LParam;
    int ActivateApp;
    int Menu;
};

// Run-time state: rebuilt by every window start-up.
struct WindowRuntime
{
    HINSTANCE Instance;
    DWORD MainThreadId;
    int FrameLeft, FrameTop, FrameRight, FrameBottom; // non-client borders
    RECT ClipRect;                 // client area in screen coordinates, or the display
    RECT WindowRect;
    int WindowModeAtCreation;
    int InCreation;
    int Active, Minimized, Maximized;
    RECT MaximizedWindowRect, MaximizedClientRect;
    int Closing, Destroyed;
    int InMessageProcessing, InPaint, InActivation, Painted;
    int MenuOrMove;
    int RepaintPending, RepaintTime;
    int InactiveWait, InactiveWaitStart;
    int CursorVisible;
    int CursorSetting;  // the last flag given to Window_SetCursorVisible
    int WheelVertical, WheelHorizontal;
    WindowActivateRequest ActivateQueue[WINDOW_ACTIVATE_QUEUE_SIZE];
    int ActivateCount, ActivateHead, ActivateTail;
    std::uint64_t KeyLastCode;
    int KeyLastTime;
    std::uint64_t TotalMemory, AvailableMemory;
    int ChangingMode;   // ChangeWindowMode is re-styling the window
    int RateChanging;   // Window_SetExtendRate is re-styling the window
    UINT TimerPeriod;   // the period given to timeBeginPeriod; 0 when none is held
    WindowTimerTick FrontScreenTick;
    int AsyncStarted;   // the loader's bookkeeping and the file layer were started here
    // Where the framed window stood when full screen began: back in windowed mode it returns
    // there instead of being centred again.
    RECT WindowedRect;
    int WindowedRectKept;
};

struct WindowState
{
    WindowSettings Set;
    HWND MainWindow;   // kept across start-ups: shutdown clears it once the window is gone
    int ComStarted;
    WindowRuntime Run;
};
extern WindowState Window;

// Shared inside the module.
LRESULT CALLBACK Window_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int Window_PostActivate(std::uint64_t wParam, std::uint64_t lParam, int activateApp, int menu);
int Window_ActivateChange(std::uint64_t wParam, std::uint64_t lParam, int activateApp, int menu);
int Window_Paint(HDC dc, const RECT *paintRect, int forceFill);
// Fills the class name from the title when it is empty (the title names the class when set).
void Window_ChooseClassName(OvWChar *out, int units);
// The display the window lives on: from the display list, else the primary screen.
void Window_GetDisplay(WindowDisplayArea *area);
// The draw screen's size and the client size the window needs for it (rates and maximizing).
void Window_GetDrawScreenSize(int *width, int *height);
// Where a window of the given size goes on a display whose work area a taskbar may cut;
// the taskbar rectangle is relative to the display's origin (null: no taskbar).
void Window_CentreInWorkArea(const RECT *display, const RECT *taskbar, int width, int height, int *x, int *y);
// The window rectangle (relative to the client's origin) around a client area of the given
// size, storing the frame borders it implies.
void Window_AdjustFrame(DWORD style, DWORD exStyle, int clientWidth, int clientHeight, RECT *rect);
// The client area in screen coordinates.
void Window_GetClientScreenRect(HWND window, RECT *rect);
// Shows (display counter 0) or hides (-1) the cursor.
void Window_SettleCursor(int visible);
// Copies at most INPUT_TOUCH_POINT_MAX points that are not lifts into the record.
void Window_BuildTouchRecord(const TOUCHINPUT *inputs, int count, InputTouchRecord *record);
