// The window procedure of the library's window class and the body of PumpMessages: message
// pumping, the wait while the window is inactive, deferred activation changes and painting.
// PumpMessages, the shutdown sequence and drawing functions call in here.
#include "OvWindowState.h"
#include "OvSystem.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvThread.h"
#include "OvASyncLoad.h"
#include "OvInput.h"
#include "OvGraph.h"
#include "OvGraphics.h"
#include "../../Include/Orvex.h"

// Virtual keys that WM_KEYDOWN turns into control codes of the character buffer.
static const struct
{
    WPARAM VirtualKey;
    OvWChar Code;
} Window_ControlKeyTable[] = {
    {VK_DELETE, 16}, {VK_LEFT, 29}, {VK_RIGHT, 28}, {VK_UP, 30}, {VK_DOWN, 31},
    {VK_HOME, 26}, {VK_END, 25}, {VK_PRIOR, 23}, {VK_NEXT, 21},
};

// The control characters that WM_CHAR passes on; the others (0-31) are dropped.
static const unsigned int Window_PassedControlChars = (1u << 1) | (1u << 3) | (1u << 8) | (1u << 9) | (1u << 13) |
                                                      (1u << 16) | (1u << 22) | (1u << 24) | (1u << 27);

// Window within which the same key code counts as a repeat and is dropped.
#define WINDOW_KEY_REPEAT_MS 40
#define WINDOW_REPAINT_MS 64
// Limits the passes of one pump call once closing has begun, so that shutdown cannot hang in the
// pump.
#define WINDOW_CLOSING_PASSES 10
#define WINDOW_WINDOWS10 268

// A minimized window counts as inactive even if it still has the activation, unless the
// application asked to run regardless.
static int Window_IsInactive()
{
    return (!Window.Run.Active || Window.Run.Minimized) && !Window.Set.RunWhenInactive;
}

// ---------------------------------------------------------------------------------------
// The paused screen: while the window waits inactive, the pause picture is shown over the
// last frame. The frame is kept in a screen-sized Graph so that it can be put back when the
// wait ends; the application's own drawing then goes on over its own picture.

static struct
{
    int Picture = -1;     // the pause picture; no setting of this system sets one
    int SavedFrame = -1;  // the screen while the picture covers it
} WindowPause;

int Window_SetPausePicture(int graph)
{
    WindowPause.Picture = graph;
    return 0;
}

int Window_PausedScreen_Begin()
{
    // Does nothing if a frame is already saved, no valid picture is set, graphics are not running,
    // or drawing does not go to the back screen. Without these checks a second call would save the
    // pause picture as the frame.
    if (WindowPause.SavedFrame >= 0 || !Graph_Get(WindowPause.Picture) || !Graphics.Started ||
        Graphics_GetTargetScreen() != SCREEN_ID_BACK)
        return 0;
    int width, height, pictureWidth = 0, pictureHeight = 0;
    QueryScreenSize(&width, &height);
    int saved = Graph_CreateScreen(width, height, 0, nullptr);
    if (saved < 0) return -1;
    // A failed copy deletes the new graph, so SavedFrame only ever holds a frame that can be put
    // back.
    if (Graph_CopyFromTarget(0, 0, width, height, saved) < 0)
    {
        DeleteHandle(saved);
        return -1;
    }
    WindowPause.SavedFrame = saved;
    QueryGraphSize(WindowPause.Picture, &pictureWidth, &pictureHeight);
    // Centred: a 200x100 picture on a 640x480 screen goes to (220, 190).
    Graph_PutToTarget(WindowPause.Picture, (width - pictureWidth) / 2, (height - pictureHeight) / 2, 1);
    return RepaintScreen();
}

int Window_PausedScreen_End()
{
    if (WindowPause.SavedFrame < 0) return 0;
    int saved = WindowPause.SavedFrame;
    // Cleared before the handle is deleted, so a later Begin starts afresh. With graphics stopped
    // the frame is dropped without being drawn.
    WindowPause.SavedFrame = -1;
    int result = Graphics.Started ? Graph_PutToTarget(saved, 0, 0, 0) : 0;
    DeleteHandle(saved);
    return result;
}

// ---------------------------------------------------------------------------------------
// The pump

int Window_PumpBody()
{
    WinAPI_EnsureLoaded();
    // While this is set, Window_PostActivate queues activation changes instead of applying them in
    // the middle of message dispatch.
    Window.Run.InMessageProcessing = 1;
    HWND mainWindow = Window.MainWindow;
    if (!mainWindow)
    {
        Window.Run.InMessageProcessing = 0;
        return System.EndFlag ? -1 : 0;
    }
    auto peek = WINAPI_PROC(PeekMessageW);
    auto translate = WINAPI_PROC(TranslateMessage);
    auto dispatch = WINAPI_PROC(DispatchMessageW);
    // The pause picture and the waiting are for the window's own thread; another thread makes a
    // single pass and returns.
    int isMainThread = WINAPI_PROC(GetCurrentThreadId)() == Window.Run.MainThreadId;
    int waitBegun = 0, idle = 0;
    for (int pass = 0;;)
    {
        // A queued activation change counts as busy. Window.Run.Active changes only when the queue
        // is emptied below, so without this the wait would never notice that the window became
        // active again.
        int busy = Window.Run.Closing || Window.Run.ActivateCount != 0 || Window.Set.RunWhenInactive ||
                   (Window.Run.Active && !Window.Run.Minimized);
        // Leaves only after a pass that dispatched nothing, so a busy window drains its queue
        // first. Once EndFlag is set it does not wait for that.
        if (busy && (idle || System.EndFlag)) break;
        int inactive = Window_IsInactive();
        if (inactive && !waitBegun)
        {
            waitBegun = 1;
            Window.Run.InactiveWaitStart = Time_MilliCount();
            Window.Run.InactiveWait = 1;
            if (isMainThread) Window_PausedScreen_Begin();
        }
        idle = 1;
        if (inactive)
        {
            Thread_SleepMs(1);
            int now = Time_MilliCount();
            // Window_Paint leaves a partial repaint pending; here it is carried out after the
            // burst has settled.
            if (Window.Run.RepaintPending && now - Window.Run.RepaintTime > WINDOW_REPAINT_MS)
            {
                RepaintScreen();
                Window.Run.RepaintTime = now;
                Window.Run.RepaintPending = 0;
            }
        }
        // One peek that removes: a queue with nothing for any window of this thread has
        // nothing for the thread itself or the main window either.
        MSG msg;
        while (peek(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_ACTIVATEAPP) Window.Run.Active = LOWORD(msg.wParam) != 0;
            // A dispatched message such as WM_DESTROY may have set EndFlag, so the message just
            // taken is dropped and both loops are left at once.
            if (System.EndFlag) goto passesDone;
            if (msg.message == WM_QUIT)
            {
                System.EndFlag = 1;
                System.QuitFlag = 1;
            }
            translate(&msg);
            dispatch(&msg);
            idle = 0;
        }
        // Asynchronous requests that need this thread go on being served while the window waits;
        // the sleep keeps the wait from using a full processor core.
        if (Window_IsInactive())
        {
            MemUpdateHeapTime();
            ProcessAsyncMainRequests();
            Thread_SleepMs(1);
        }
        if (System.EndFlag || !isMainThread) break;
        ++pass;
        if (System.ClosingPhase != 0 && pass >= WINDOW_CLOSING_PASSES) break;
    }
passesDone:
    // The saved frame goes back before control returns to the application, so its drawing
    // continues over its own picture.
    if (waitBegun) Window_PausedScreen_End();
    // The queue is a ring: head and count move before each change is applied, so the entry is
    // already free if applying it queues another. While the window is closing, queued changes are
    // left unapplied.
    if (!Window.Run.Closing)
    {
        while (Window.Run.ActivateCount > 0)
        {
            WindowActivateRequest request = Window.Run.ActivateQueue[Window.Run.ActivateHead];
            Window.Run.ActivateHead = (Window.Run.ActivateHead + 1) % WINDOW_ACTIVATE_QUEUE_SIZE;
            --Window.Run.ActivateCount;
            Window_ActivateChange(request.WParam, request.LParam, request.ActivateApp, 0);
        }
    }
    // No more requests are started once the end has been flagged.
    if (!System.EndFlag) ProcessAsyncMainRequests();
    Input_UpdateKeyboard(0);
    Joypad_UpdateVibration();
    MemUpdateHeapTime();
    Window.Run.InMessageProcessing = 0;
    return System.EndFlag ? -1 : 0;
}

// Blocks the caller until the window is active again or the pump reports the end. It returns at
// once during painting, graphics startup or presenting, where pumping messages would re-enter that
// work.
int Window_WaitWhileInactive()
{
    if (Graphics_IsStartingOrPresenting() || Window.Run.InPaint || Window_IsActive() || Window.Set.RunWhenInactive ||
        System.EndFlag || !Window.MainWindow)
        return 0;
    Window.Run.InactiveWaitStart = Time_MilliCount();
    Window.Run.InactiveWait = 1;
    while (Window_PumpBody() == 0 && !Window_IsActive()) {}
    return 0;
}

// Steps of the library's sequences that reach the pump.
int Window_ProcessMessages() { return Window_PumpBody(); }
int Window_IsDestroyed() { return Window.Run.Destroyed; }

// ---------------------------------------------------------------------------------------
// Activation

int Window_PostActivate(std::uint64_t wParam, std::uint64_t lParam, int activateApp, int menu)
{
    // Applied at once outside the pump, during creation, or when the queue is full, so that no
    // change is lost for lack of room. Otherwise the request waits until the pump has finished
    // dispatching.
    if (!Window.Run.InMessageProcessing || Window.Run.InCreation || Window.Run.ActivateCount >= WINDOW_ACTIVATE_QUEUE_SIZE)
        return Window_ActivateChange(wParam, lParam, activateApp, menu);
    WindowActivateRequest &request = Window.Run.ActivateQueue[Window.Run.ActivateTail];
    request.WParam = wParam;
    request.LParam = lParam;
    request.ActivateApp = activateApp;
    request.Menu = menu;
    Window.Run.ActivateTail = (Window.Run.ActivateTail + 1) % WINDOW_ACTIVATE_QUEUE_SIZE;
    ++Window.Run.ActivateCount;
    return 0;
}

int Window_ActivateChange(std::uint64_t wParam, std::uint64_t, int, int)
{
    WinAPI_EnsureLoaded();
    Window.Run.InActivation = 1;
    // During creation only the flag is recorded; the display and input steps below are left out.
    if (Window.Run.InCreation)
    {
        Window.Run.Active = LOWORD(wParam) != 0;
        Window.Run.InActivation = 0;
        return 0;
    }
    // An activation with the minimized flag in the high word does not count as active.
    int active = wParam >= 1 && wParam <= 0xFFFF;
    // Device and window order work is done only on a real change, so the several messages Windows
    // sends for one switch cost nothing extra. As an example of the test above, 1 and 2 are
    // active, while 0x10001 (active but minimized) is not.
    if (active != Window.Run.Active)
    {
        Window.Run.Active = active;
        // With these flags SetWindowPos changes only the stacking order, not position, size or
        // activation.
        UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE;
        if (active)
        {
            Input_RefreshTextInputState();
            Graphics_RefreshDisplayInfo();
            // A full-screen window is topmost only while active. Losing the activation removes
            // that state, so other programs can come in front of it.
            if (!Window.Set.Windowed && Window.MainWindow)
                WINAPI_PROC(SetWindowPos)(Window.MainWindow, HWND_TOPMOST, 0, 0, 0, 0, flags);
            Input_ReacquireDevices();
        }
        else
        {
            Input_ReacquireDevices();
            if (!Window.Set.Windowed && Window.MainWindow)
                WINAPI_PROC(SetWindowPos)(Window.MainWindow, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
        }
        Joypad_RefreshEffects();
    }
    Window.Run.InActivation = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Painting

int Window_Paint(HDC dc, const RECT *paintRect, int forceFill)
{
    WinAPI_EnsureLoaded();
    Window.Run.Painted = 1;
    // The background colour has no setter and stays black, so the fill needs no brush of its own.
    if (!System.Initialized || forceFill)
        WINAPI_PROC(FillRect)(dc, paintRect, static_cast<HBRUSH>(WINAPI_PROC(GetStockObject)(BLACK_BRUSH)));
    // Before the library is initialized, or when drawing goes elsewhere than to the back screen,
    // there is no finished picture to show again.
    if (!System.Initialized || Graphics_GetTargetScreen() != SCREEN_ID_BACK) return 0;

    // Repaints made while handling a message should not wait for the vertical blank. The earlier
    // setting is put back at the end.
    int previousNoWait = Graphics_SetNoVSyncWait(1);
    RECT client = {};
    if (Window.MainWindow) WINAPI_PROC(GetClientRect)(Window.MainWindow, &client);
    int now = Time_MilliCount();
    // When the whole client area is invalid the picture is shown at once, with no limit on the
    // rate.
    if (paintRect->left == client.left && paintRect->top == client.top && paintRect->right == client.right &&
        paintRect->bottom == client.bottom)
    {
        RepaintScreen();
    }
    else if (!Window.Run.RepaintPending)
    {
        // A partial repaint (a window dragged across ours) comes in bursts: repaint at most
        // every 64 ms and leave the last one to the pump.
        Window.Run.RepaintPending = 1;
        Window.Run.RepaintTime = now;
    }
    else if (now - Window.Run.RepaintTime > WINDOW_REPAINT_MS)
    {
        RepaintScreen();
        Window.Run.RepaintTime = now;
    }
    Graphics_SetNoVSyncWait(previousNoWait);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Window procedure helpers

static void Window_ApplyCursorRule()
{
    // The cursor shows if the application wants it or, in windowed mode, if it is outside the
    // client area. SetCursor(nullptr) removes the image at once, and the counter keeps it hidden.
    int visible = Window.Run.CursorVisible || (Window.Set.Windowed && !Window_IsCursorInClient());
    if (!visible) WINAPI_PROC(SetCursor)(nullptr);
    Window_SettleCursor(visible);
}

static void Window_OnMouseButton(UINT message, LPARAM lParam)
{
    static const struct
    {
        UINT Message;
        int Button, Released, Click;
    } buttons[] = {
        {WM_LBUTTONDOWN, 1, 0, 1}, {WM_LBUTTONUP, 1, 1, 0}, {WM_RBUTTONDOWN, 2, 0, 1},
        {WM_RBUTTONUP, 2, 1, 0},   {WM_MBUTTONDOWN, 4, 0, 1}, {WM_MBUTTONUP, 4, 1, 0},
    };
    int x, y;
    // Mouse messages carry client coordinates, but Window_ToScreenPoint expects desktop ones and
    // subtracts ClipRect itself, so its corner is added first. The halves are signed: a drag past
    // the left edge gives negative values.
    Window_ToScreenPoint(static_cast<short>(LOWORD(lParam)) + Window.Run.ClipRect.left,
                         static_cast<short>(HIWORD(lParam)) + Window.Run.ClipRect.top, &x, &y);
    for (const auto &b : buttons)
    {
        // WM_MOUSEMOVE also comes here but matches no row, so it stores nothing. A press is stored
        // as both a click and a button event, a release only as the latter.
        if (b.Message != message) continue;
        if (b.Click) Input_StoreClick(b.Button, x, y);
        Input_StoreButton(b.Button, x, y, b.Released);
    }
}

// Compares with the last accepted code and time, shared by WM_KEYDOWN and WM_CHAR. A dropped
// repeat returns before Window_RememberKey, so the time runs from the accepted one: after 1000 ms,
// a repeat at 1040 is dropped and one at 1041 passes, with a limit of 40.
static int Window_IsRepeatedKey(std::uint64_t code, int within)
{
    int now = Time_MilliCount();
    return System.WindowsVersion >= WINDOW_WINDOWS10 && Window.Run.KeyLastCode == code && now - Window.Run.KeyLastTime <= within;
}

static void Window_RememberKey(std::uint64_t code)
{
    Window.Run.KeyLastCode = code;
    Window.Run.KeyLastTime = Time_MilliCount();
}

static void Window_OnKeyDown(WPARAM key)
{
    // A full buffer drops the key before it is remembered, so it does not make the next press look
    // like a repeat.
    if (Input_IsCharBufferFull()) return;
    if (System.WindowsVersion >= WINDOW_WINDOWS10 && Input_GetIMEInputFlag()) return;
    for (const auto &row : Window_ControlKeyTable)
    {
        if (row.VirtualKey != key) continue;
        // The control code is compared, not the virtual key, because that is what
        // Window_RememberKey stores.
        if (Window_IsRepeatedKey(row.Code, WINDOW_KEY_REPEAT_MS)) return;
        Window_RememberKey(row.Code);
        Input_PushChar(row.Code);
        return;
    }
}

static void Window_OnChar(WPARAM ch)
{
    if (System.WindowsVersion >= WINDOW_WINDOWS10)
    {
        // During IME input nothing is taken from here. During text input the printable characters
        // are dropped, while control characters such as backspace still pass.
        if (Input_GetIMEInputFlag() || (Input_GetTextInputFlag() && ch > 31)) return;
        if (Window_IsRepeatedKey(ch, WINDOW_KEY_REPEAT_MS - 1)) return;
    }
    Window_RememberKey(ch);
    // A line feed becomes a carriage return, so the buffer knows only one code for a new line.
    if (ch == 10) ch = 13;
    if (ch > 31)
        Input_PushChar(static_cast<OvWChar>(ch & 0xFFFF));
    else if (Window_PassedControlChars & (1u << ch))
        Input_PushChar(static_cast<OvWChar>(ch));
}

// Presses and releases for CountKeyPresses. The key code is the scan code of the message with
// the extended-key bit as bit 7, which is what DirectInput's key codes are; a message without
// a scan code (sent by a program) goes through the key table by its virtual key instead.
static void Window_OnKeyMessage(UINT message, WPARAM key, LPARAM lParam)
{
    int released = message == WM_KEYUP || message == WM_SYSKEYUP;
    // Right arrow has scan code 0x4D and the extended bit, which gives 0x4D | 0x80 = 0xCD,
    // DirectInput's code for that key. Without the extended bit, 0x4D is the 6 on the number pad.
    int code = static_cast<int>((lParam >> 16) & 0x7F) | (((lParam >> 24) & 1) ? 0x80 : 0);
    if ((code & 0x7F) == 0)
    {
        code = 0;
        for (int i = 0; i < Input_VirtualKeyTableSize(); ++i)
            if (Input_VirtualKeyTable[i].VirtualKey == key) code = Input_VirtualKeyTable[i].DirectInputKey;
    }
    // Bit 30 says the key was already down, so a press with it set is passed on as an automatic
    // repeat.
    Input_StoreKeyMessage(code, released, !released && ((lParam >> 30) & 1));
}

static void Window_OnWheel(int *accumulator, WPARAM wParam)
{
    // The high word is signed: turning the other way gives a negative delta. With 60 gathered, a
    // delta of -120 leaves -120, not -60.
    int delta = static_cast<short>(HIWORD(wParam));
    // A turn against the gathered direction starts over rather than cancelling it out.
    if (delta != 0 && *accumulator != 0 && (delta < 0) != (*accumulator < 0))
        *accumulator = delta;
    else
        *accumulator += delta;
}

#define WINDOW_WHEEL_NOTCH 120

// Hands out whole notches and keeps the rest for the next call. 300 gives 2 and leaves 60; -150
// gives -1 and leaves -30, since the division rounds toward zero.
int Window_TakeWheel(int vertical)
{
    int &accumulator = vertical ? Window.Run.WheelVertical : Window.Run.WheelHorizontal;
    int notches = accumulator / WINDOW_WHEEL_NOTCH;
    accumulator -= notches * WINDOW_WHEEL_NOTCH;
    return notches;
}

int Window_RunsWhenInactive() { return Window.Set.RunWhenInactive; }

void Window_BuildTouchRecord(const TOUCHINPUT *inputs, int count, InputTouchRecord *record)
{
    // dwTime is in milliseconds and is stored in microseconds. An empty list gives time 0, because
    // inputs[0] must not be read then.
    record->Time = count > 0 ? static_cast<std::int64_t>(inputs[0].dwTime) * 1000 : 0;
    record->PointNum = 0;
    for (int i = 0; i < count && record->PointNum < INPUT_TOUCH_POINT_MAX; ++i)
    {
        // A finger just lifted is left out, so the record holds only the points still touching.
        if (inputs[i].dwFlags & TOUCHEVENTF_UP) continue;
        int x, y;
        // Touch positions come in hundredths of a desktop pixel, so 12345 is pixel 123.
        Window_ToScreenPoint(inputs[i].x / 100, inputs[i].y / 100, &x, &y);
        InputTouchPoint &point = record->Point[record->PointNum++];
        point.Device = 0;
        point.ID = static_cast<int>(inputs[i].dwID);
        point.X = x;
        point.Y = y;
    }
}

static void Window_OnTouch(WPARAM wParam, LPARAM lParam)
{
    if (!WINAPI_HAS(GetTouchInputInfo)) return;
    int count = LOWORD(wParam);
    TOUCHINPUT local[INPUT_TOUCH_POINT_MAX];
    TOUCHINPUT *inputs = local;
    // The usual number of points fits on the stack, and more go to the heap. All are read even
    // though the record keeps at most INPUT_TOUCH_POINT_MAX, since lifted ones are skipped later.
    // If the allocation fails, count becomes 0 and nothing is read or freed.
    if (count > INPUT_TOUCH_POINT_MAX)
    {
        inputs = static_cast<TOUCHINPUT *>(OV_ALLOC(sizeof(TOUCHINPUT) * count));
        if (!inputs) count = 0;
    }
    HTOUCHINPUT handle = reinterpret_cast<HTOUCHINPUT>(lParam);
    if (count > 0 && WINAPI_PROC(GetTouchInputInfo)(handle, count, inputs, sizeof(TOUCHINPUT)))
    {
        InputTouchRecord record;
        Window_BuildTouchRecord(inputs, count, &record);
        Input_StoreTouch(&record);
    }
    if (WINAPI_HAS(CloseTouchInputHandle)) WINAPI_PROC(CloseTouchInputHandle)(handle);
    if (inputs != local && inputs) OV_FREE(inputs);
}

static void Window_OnFrontScreenTimer(HWND window)
{
    // The timer is stopped before the tick runs and started again only when the tick returns 1, so
    // a slow tick does not collect further timer messages.
    WINAPI_PROC(KillTimer)(window, WINDOW_FRONT_SCREEN_TIMER_ID);
    WindowTimerTick tick = Window.Run.FrontScreenTick;
    if (tick && tick() == 1 && window == Window.MainWindow)
        WINAPI_PROC(SetTimer)(window, WINDOW_FRONT_SCREEN_TIMER_ID, WINDOW_FRONT_SCREEN_TIMER_MS, nullptr);
}

int Window_StartFrontScreenTimer(WindowTimerTick tick)
{
    WinAPI_EnsureLoaded();
    // The tick is stored even when there is no window yet, in which case the call still returns
    // -1. Starting again with the same timer ID replaces the running timer.
    Window.Run.FrontScreenTick = tick;
    if (!Window.MainWindow) return -1;
    return WINAPI_PROC(SetTimer)(Window.MainWindow, WINDOW_FRONT_SCREEN_TIMER_ID, WINDOW_FRONT_SCREEN_TIMER_MS, nullptr) ? 0 : -1;
}

static void Window_UpdateClipFromClient()
{
    // A minimized window has no useful client area, so the last rectangle is kept.
    if (!Window.Run.Minimized && Window.MainWindow) Window_GetClientScreenRect(Window.MainWindow, &Window.Run.ClipRect);
}

static void Window_OnSize(HWND window, WPARAM type)
{
    WINAPI_PROC(GetWindowRect)(window, &Window.Run.WindowRect);
    if (type == SIZE_MAXIMIZED)
    {
        if (!Window.Run.Maximized)
        {
            // Coming back from minimized straight to maximized keeps the rectangles recorded
            // earlier. Window_FitSize and the mouse conversion depend on them.
            if (!Window.Run.Minimized)
            {
                Window.Run.MaximizedWindowRect = Window.Run.WindowRect;
                WINAPI_PROC(GetClientRect)(window, &Window.Run.MaximizedClientRect);
            }
            Window.Run.Maximized = 1;
        }
        Window.Run.Minimized = 0;
    }
    else
    {
        Window.Run.Maximized = 0;
        Window.Run.Minimized = type == SIZE_MINIMIZED;
    }
    // Runs after the Minimized flag is settled, because the update is skipped for a minimized
    // window.
    Window_UpdateClipFromClient();
}

static void Window_OnMove(HWND window, LPARAM lParam)
{
    // During a mode change the style code sets ClipRect itself, and in-between positions must not
    // overwrite it.
    if (Window.Run.ChangingMode) return;
    WINAPI_PROC(GetWindowRect)(window, &Window.Run.WindowRect);
    RECT client = {};
    if (Window.MainWindow) WINAPI_PROC(GetClientRect)(Window.MainWindow, &client);
    // WM_MOVE gives the client corner as signed 16-bit values; on a monitor left of the main one x
    // is negative.
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    Window.Run.ClipRect = {x, y, x + client.right - client.left, y + client.bottom - client.top};
    // The mask follows the window only while drawing goes straight to the front screen.
    if (Graphics_GetTargetScreen() == SCREEN_ID_FRONT)
    {
        int use = Mask_GetUse();
        Mask_SetUse(0);
        Mask_SetUse(use);
    }
}

static void Window_OnDisplayChange(WPARAM colorBits)
{
    if (Window.Run.ChangingMode) return;
    int bits = static_cast<int>(colorBits);
    // With a restore function, a change from 32 to 16 bits is accepted, but 8 or 24 bits still
    // closes the window. Without one, any change of depth closes it.
    if (bits == QueryColorDepth() || (Graphics_HasRestoreFunction() && bits != 8 && bits != 24)) return;
    Log_AddText(OV_T("復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n"));
    if (!Window.Run.Closing && Window.MainWindow)
    {
        Window.Run.Closing = 1;
        WinAPI_PostMessageW(Window.MainWindow, WM_CLOSE, 0, 0);
    }
}

// Holding a menu or dragging the frame counts as inactive until it ends.
static void Window_EnterMenuOrMove()
{
    if (Window.Run.MenuOrMove) return;
    Window.Run.MenuOrMove = 1;
    // Applied directly, not queued: Windows runs its own message loop while a menu or a drag is
    // held, so the pump could not reach its queue until that had ended.
    Window_ActivateChange(0, 0, 0, 1);
}

static void Window_LeaveMenuOrMove()
{
    if (!Window.Run.MenuOrMove) return;
    Window.Run.MenuOrMove = 0;
    // Queued when the pump is running, so the window becomes active once dispatching has finished.
    Window_PostActivate(1, 0, 0, 1);
}

// ---------------------------------------------------------------------------------------
// The window procedure

LRESULT CALLBACK Window_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WinAPI_EnsureLoaded();
    // A case that breaks goes on to DefWindowProcW at the end; one that returns keeps the message
    // from it.
    switch (message)
    {
    case WM_DESTROY:
        Log_AddText(OV_T("ウインドウが破棄されようとしています\n"));
        Window.Run.Destroyed = 1;
        WINAPI_PROC(PostQuitMessage)(0);
        // The flags are set directly so the pump stops without waiting for WM_QUIT to arrive.
        System.EndFlag = 1;
        System.QuitFlag = 1;
        Log_AddText(OV_T("ソフトを終了する準備が整いました\n"));
        break;
    case WM_NCDESTROY:
        // The last message a window gets. Clearing the handle makes every later check of
        // Window.MainWindow see that it is gone.
        if (window == Window.MainWindow) Window.MainWindow = nullptr;
        break;
    case WM_MOVE:
        Window_OnMove(window, lParam);
        break;
    case WM_SIZE:
        Window_OnSize(window, wParam);
        break;
    case WM_ACTIVATE:
        Window_PostActivate(wParam, static_cast<std::uint64_t>(lParam), 0, 0);
        break;
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        // BeginPaint validates the invalid area; without it Windows would keep sending WM_PAINT.
        HDC dc = WINAPI_PROC(BeginPaint)(window, &paint);
        if (dc)
        {
            Window.Run.InPaint = 1;
            Window_Paint(dc, &paint.rcPaint, 0);
            Window.Run.InPaint = 0;
        }
        WINAPI_PROC(EndPaint)(window, &paint);
        break;
    }
    case WM_CLOSE:
        Log_AddText(OV_T("ウインドウを閉じようとしています\n"));
        WINAPI_PROC(DestroyWindow)(window);
        if (System.ClosingPhase == 0) System.ClosingPhase = 4;
        // Returning 0 keeps DefWindowProcW from calling DestroyWindow a second time.
        return 0;
    case WM_ACTIVATEAPP:
        // Only the loss of activation is taken from here; gaining it comes through WM_ACTIVATE.
        if (wParam == 0) Window_PostActivate(0, static_cast<std::uint64_t>(lParam), 1, 0);
        break;
    case WM_SETCURSOR:
        // Ends a menu or move state also when no exit message came, for instance after a right
        // press on the frame that opened no menu.
        Window_LeaveMenuOrMove();
        Window_ApplyCursorRule();
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        Window_OnMouseButton(message, lParam);
        Window_ApplyCursorRule();
        break;
    case WM_DISPLAYCHANGE:
        Window_OnDisplayChange(wParam);
        break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        Window_EnterMenuOrMove();
        break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        Window_LeaveMenuOrMove();
        break;
    case WM_KEYDOWN:
        Window_OnKeyMessage(message, wParam, lParam);
        Window_OnKeyDown(wParam);
        break;
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        Window_OnKeyMessage(message, wParam, lParam);
        break;
    case WM_CHAR:
        Window_OnChar(wParam);
        break;
    case WM_SYSCHAR:
        return 0; // the window has no menu, so Alt with a key would only beep
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off before
        // comparing.
        switch (wParam & 0xFFF0)
        {
        case SC_MOVE: Window_EnterMenuOrMove(); break;
        case SC_SCREENSAVE:
        // Returning here keeps the message from DefWindowProcW, so neither the screen saver nor
        // monitor power saving starts while this window is in front.
        case SC_MONITORPOWER: return 1;
        }
        break;
    case WM_MOUSEWHEEL:
        Window_OnWheel(&Window.Run.WheelVertical, wParam);
        break;
    case WM_MOUSEHWHEEL:
        Window_OnWheel(&Window.Run.WheelHorizontal, wParam);
        break;
    case WM_MOVING:
        WINAPI_PROC(GetWindowRect)(window, &Window.Run.WindowRect);
        break;
    case WM_DEVICECHANGE:
        if (wParam == 7) Joypad_Reset(); // DBT_DEVNODES_CHANGED
        break;
    case WM_TOUCH:
        Window_OnTouch(wParam, lParam);
        break;
    case WM_TIMER:
        if (wParam != WINDOW_FRONT_SCREEN_TIMER_ID) break;
        Window_OnFrontScreenTimer(window);
        return 0;
    }
    return WinAPI_DefWindowProcW(window, message, wParam, lParam);
}
