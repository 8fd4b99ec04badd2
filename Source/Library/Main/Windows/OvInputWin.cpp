// Input start-up and shutdown on Windows: XInput from the system directory, DirectInput 8 with
// its mouse and keyboard devices (or the multimedia-joystick fallback), the per-frame
// keyboard update and the re-acquisition on activation changes. Called by the library's
// start-up and shutdown sequences and by the window's pump.
#include "OvInputWin.h"
#include "OvInput.h"
#include "OvJoypad.h"
#include "OvSystem.h"
#include "OvLog.h"
#include "OvThread.h"
#include <cstring>

// Starts and stops input and keeps the key and mouse-button state in Input.Run current.
// Input_Startup loads XInput and then takes one of two routes: DirectInput with its pads, mouse
// and keyboard, or the multimedia joysticks when DirectInput is disabled or cannot be created.
// Input_UpdateKeyboard afterwards reads either the window's key state or the DirectInput keyboard.
// InputWin holds the interfaces and handles shared with the joypad code, so Input_Shutdown lets
// the pads go first and clears the structure last.
InputWinState InputWin;

#define INPUT_KEYBOARD_BUFFER_SIZE 100
#define INPUT_RIGHT_SHIFT_CODE 54

// Newest first: each later name is an older redistributable of the same interface.
static const char *const Input_XInputLibraries[] = {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"};

// Keeps the first library that loads. With none, the module and both procedure pointers stay null
// from the clearing in Input_Startup, and the joypad code tests the pointers before calling
// through them.
static void Input_LoadXInput()
{
    Log_AddText(OV_T("XInput DLL の読み込み中... "));
    for (const char *name : Input_XInputLibraries)
    {
        // Only the system directory: a copy beside the executable must not be picked up.
        HMODULE module = WinAPI_LoadSystemLibrary(name);
        if (!module)
            continue;
        Log_AddText(OV_T("成功\n"));
        // XInput runs a thread of its own inside the library once it is used, and that
        // thread does not end when the library is freed: unloading it would leave the
        // thread running unmapped code. Pinned, the shutdown's FreeLibrary only drops our
        // reference and a later start-up finds the same library and thread.
        HMODULE pinned = nullptr;
        // A module handle is the library's base address, so it can serve as the address that
        // FROM_ADDRESS looks up.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(module), &pinned);
        InputWin.XInputModule = module;
        InputWin.XInputGetState = reinterpret_cast<InputXInputGetStateProc>(reinterpret_cast<void (*)()>(GetProcAddress(module, "XInputGetState")));
        InputWin.XInputSetState = reinterpret_cast<InputXInputSetStateProc>(reinterpret_cast<void (*)()>(GetProcAddress(module, "XInputSetState")));
        return;
    }
    Log_AddText(OV_T("失敗、XInputは使用しません\n"));
}

// 0 with a live, initialised DirectInput object, -1 (logged, nothing held) otherwise.
static int Input_CreateDirectInput()
{
    Log_AddText(OV_T("DirectInput関係初期化処理\n"));
    Log_TabIn();
    Log_AddText(OV_T("DirectInput8 の取得を試みます..."));
    IDirectInput8W *directInput = nullptr;
    // An object made through CoCreateInstance is not ready until Initialize has run, hence the
    // separate step below. Where the COM function is not available, E_FAIL leads down the same
    // path as a refused creation.
    HRESULT hr = WINAPI_HAS(CoCreateInstance)
                     ? WINAPI_PROC(CoCreateInstance)(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W,
                                                     reinterpret_cast<void **>(&directInput))
                     : E_FAIL;
    if (FAILED(hr) || !directInput)
    {
        Log_AddText(OV_T("取得に失敗。"));
        Log_AddText(OV_T("DirectInput を使用しません。\n"));
        Log_TabOut();
        return -1;
    }
    Log_AddText(OV_T("成功\n"));
    Log_TabIn();
    Log_AddText(OV_T("引き続き初期化処理... "));
    hr = directInput->Initialize(WINAPI_PROC(GetModuleHandleW)(nullptr), 0x0800);
    if (FAILED(hr))
    {
        Log_AddText(OV_T("初期化に失敗。"));
        directInput->Release();
        Log_AddText(OV_T("DirectInput を使用しません。\n"));
        // Both levels opened above end here, so the fallback starts where this block began.
        Log_TabOut();
        Log_TabOut();
        return -1;
    }
    Log_AddText(OV_T("初期化成功\n"));
    // Closes the inner of two log levels; Input_Startup closes the outer one after the device
    // set-up.
    Log_TabOut();
    InputWin.DirectInput = directInput;
    return 0;
}

// A missing mouse does not stop the start-up: InputWin.Mouse stays null, which Input_Shutdown
// checks for.
static void Input_SetupMouse(HWND window)
{
    Log_AddText(OV_T("マウスデバイスの初期化... "));
    IDirectInputDevice8W *mouse = nullptr;
    if (FAILED(InputWin.DirectInput->CreateDevice(GUID_SysMouse, &mouse, nullptr)) || !mouse)
    {
        Log_AddText(OV_T("マウスデバイスの取得に失敗しました\n"));
        return;
    }
    if (FAILED(mouse->SetDataFormat(&c_dfDIMouse)) ||
        FAILED(mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)))
    {
        mouse->Release();
        Log_AddText(OV_T("マウスデバイスの取得に失敗しました\n"));
        return;
    }
    InputWin.Mouse = mouse;
    Log_AddText(OV_T("初期化成功\n"));
}

// The keyboard device, or null (with what went wrong logged).
static IDirectInputDevice8W *Input_CreateKeyboard(HWND window)
{
    IDirectInputDevice8W *keyboard = nullptr;
    if (FAILED(InputWin.DirectInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) || !keyboard)
        return nullptr;
    if (FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard)))
    {
        keyboard->Release();
        return nullptr;
    }
    // Exclusive access is tried when the setting asks for it. Without it, or when it is refused,
    // the keyboard is shared and readable in the background. The level must be settled before
    // Acquire.
    if (!Input.Set.KeyboardExclusive || FAILED(keyboard->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
        keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);

    DIPROPDWORD size = {};
    size.diph.dwSize = sizeof size;
    size.diph.dwHeaderSize = sizeof size.diph;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = INPUT_KEYBOARD_BUFFER_SIZE;
    // A refusal is only logged, because Input_ReadDirectInputMode reads the immediate state with
    // GetDeviceState and does not depend on the buffer.
    if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph)))
        Log_AddText(OV_T("キーボードのプロパティ設定に失敗しました\n"));

    // Manual reset: the event stays signalled until Input_ReadDirectInputMode has read the
    // keyboard and resets it. It is stored in InputWin at once, so after a later failure here
    // Input_SetupKeyboard closes it.
    InputWin.KeyboardEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT hr = InputWin.KeyboardEvent ? keyboard->SetEventNotification(InputWin.KeyboardEvent) : E_FAIL;
    if (hr != DI_OK && hr != DI_POLLEDDEVICE)
    {
        Log_AddText(OV_T("キーボードイベントのセットアップが失敗しました\n"));
        keyboard->Release();
        return nullptr;
    }
    if (FAILED(keyboard->Acquire()) && FAILED(keyboard->Acquire()))
    {
        keyboard->SetEventNotification(nullptr);
        keyboard->Release();
        return nullptr;
    }
    return keyboard;
}

static void Input_SetupKeyboard(HWND window)
{
    if (Input.Set.KeyboardDisabled)
        return;
    Log_AddText(OV_T("キーボードデバイスの初期化... "));
    InputWin.Keyboard = Input_CreateKeyboard(window);
    if (InputWin.Keyboard)
    {
        Log_AddText(OV_T("初期化成功\n"));
        return;
    }
    if (InputWin.KeyboardEvent)
        CloseHandle(InputWin.KeyboardEvent);
    InputWin.KeyboardEvent = nullptr;
    Log_AddText(OV_T("キーボードデバイスの取得に失敗しました\n"));
}

// Without DirectInput the pads are XInput's and the multimedia joysticks.
static void Input_StartMultimediaMode()
{
    Log_TabIn();
    Window_PumpBody();
    // Passes its DirectInput check because the caller has just set DirectInputDisabled. It must
    // come before the multimedia joysticks are added, since it empties the pad table.
    Joypad_Setup();
    Joypad_AddMultimediaJoysticks();
    Log_Printf(OV_T("パッドの数は %d 個です"), Joypad.Count);
    Log_TabOut();
    InputWin.MultimediaMode = 1;
    Log_AddText(OV_T("入力関連の初期化をしました\n"));
}

int Input_Startup()
{
    if (Input.Run.Started)
        return 0;
    WinAPI_EnsureLoaded();
    Input_ClearRuntime();
    Input.Run.Started = 1;
    Input_EnsureDefaultDeadZone();
    std::memset(&InputWin, 0, sizeof InputWin);

    // XInput comes first because Joypad_Setup, reached on both routes, looks for controllers
    // through the pointer loaded here.
    if (!Input.Set.XInputDisabled)
        Input_LoadXInput();
    if (Input.Set.DirectInputDisabled || Input_CreateDirectInput() != 0)
    {
        // Set after a failed creation too, so that Joypad_Setup and Input_UseKeyboardState see one
        // flag for both cases. Input_Shutdown leaves it set.
        Input.Set.DirectInputDisabled = 1;
        Input_StartMultimediaMode();
    }
    else
    {
        HWND window = static_cast<HWND>(Window_GetMainWindow());
        Window_PumpBody();
        Joypad_Setup();
        Input_SetupMouse(window);
        Input.Run.LastPollTime = static_cast<int>(WINAPI_PROC(timeGetTime)());
        Input_SetupKeyboard(window);
        Log_TabOut();
        Log_AddText(OV_T("DirectInput 関連の初期化は正常に終了しました\n"));
    }
    Input_SetDefaultKeyAssignments();
    return 0;
}

// The pads go first: Joypad_ReleaseAll may still stop motors through the XInput pointer, and their
// devices came from the DirectInput object. A call without a start-up does nothing.
int Input_Shutdown()
{
    if (!Input.Run.Started)
        return 0;
    if (InputWin.MultimediaMode)
    {
        Log_AddText(OV_T("入力関連の終了処理... 完了\n"));
        Joypad_ReleaseAll();
        InputWin.MultimediaMode = 0;
    }
    else if (InputWin.DirectInput)
    {
        Log_AddText(OV_T("DirectInput 関連の終了処理... 完了\n"));
        Joypad_ReleaseAll();
        if (InputWin.Keyboard)
        {
            InputWin.Keyboard->SetEventNotification(nullptr);
            InputWin.Keyboard->Unacquire();
            InputWin.Keyboard->Release();
        }
        if (InputWin.KeyboardEvent)
            CloseHandle(InputWin.KeyboardEvent);
        if (InputWin.Mouse)
        {
            InputWin.Mouse->Unacquire();
            InputWin.Mouse->Release();
        }
        InputWin.DirectInput->Release();
    }
    if (InputWin.XInputModule)
        FreeLibrary(InputWin.XInputModule);
    std::memset(&InputWin, 0, sizeof InputWin);
    Input.Run.Started = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------
// The keyboard update

static int Input_UseKeyboardState()
{
    // The window's key state serves when there is no usable DirectInput keyboard, and also on
    // systems newer than XP unless DirectInputKeyboard asks for the device.
    return Input.Set.DirectInputDisabled || !InputWin.Keyboard || Input.Set.KeyboardDisabled ||
           (System.WindowsVersion > WINDOWS_VERSION_XP && !Input.Set.DirectInputKeyboard);
}

static int Input_ReadKeyboardStateMode(int pump)
{
    // GetKeyboardState reports the calling thread's own key table, which follows the messages that
    // thread has taken from its queue, so another thread would not see the window's keys.
    if (Thread_CurrentId() != Window_GetMainThreadId())
        return 0;
    int now = static_cast<int>(WINAPI_PROC(timeGetTime)());
    // A second call within the same millisecond keeps what the first one stored.
    if (now == Input.Run.LastPollTime)
        return 0;
    Input.Run.LastPollTime = now;
    if (pump && Window_PumpBody() != 0)
        return 0;
    BYTE keys[256];
    if (!WINAPI_PROC(GetKeyboardState)(keys))
        return 0;
    Input_StoreVirtualKeyState(keys, Input.Run.KeyState);
    static const int buttons[INPUT_MOUSE_BUTTON_NUM] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    int count = System.WindowsVersion >= WINDOWS_VERSION_VISTA ? 5 : 3;
    for (int i = 0; i < count; ++i)
        Input.Run.MouseButton[i] = (keys[buttons[i]] & 0x80) ? 1 : 0;
    return 1;
}

static int Input_ReadDirectInputMode(int pump)
{
    int now = static_cast<int>(WINAPI_PROC(timeGetTime)());
    // The zero timeout tests the event without waiting. A signalled event means the keyboard has
    // changed, so the read goes ahead even within the same millisecond.
    int signalled = InputWin.KeyboardEvent && WaitForSingleObject(InputWin.KeyboardEvent, 0) == WAIT_OBJECT_0;
    if (now == Input.Run.LastPollTime && !signalled)
        return 0;
    if (pump && Window_PumpBody() != 0)
        return 0;
    IDirectInputDevice8W *keyboard = InputWin.Keyboard;
    // Access to the device can be lost, so a failed read is followed by one Acquire and a second
    // try. If that fails too, LastPollTime and the event are left alone and the next call can try
    // again at once.
    if (FAILED(keyboard->GetDeviceState(INPUT_KEY_NUM, Input.Run.KeyState)))
    {
        keyboard->Acquire();
        if (FAILED(keyboard->GetDeviceState(INPUT_KEY_NUM, Input.Run.KeyState)))
            return 0;
    }
    Input.Run.LastPollTime = now;
    if (signalled)
        ResetEvent(InputWin.KeyboardEvent);
    // DirectInput misses the right Shift key on some keyboards; the window's state has it.
    BYTE keys[256];
    if (WINAPI_PROC(GetKeyboardState)(keys))
    {
        // Both tables mark a held key with 0x80, so the byte is copied as it is.
        Input.Run.KeyState[INPUT_RIGHT_SHIFT_CODE] = keys[VK_RSHIFT];
        Input.Run.MouseButton[0] = (keys[VK_LBUTTON] & 0x80) ? 1 : 0;
        Input.Run.MouseButton[1] = (keys[VK_RBUTTON] & 0x80) ? 1 : 0;
        Input.Run.MouseButton[2] = (keys[VK_MBUTTON] & 0x80) ? 1 : 0;
    }
    return 1;
}

int Input_UpdateKeyboard(int pump)
{
    // UpdateBusy keeps updates from nesting: the read may pump window messages, and an update
    // called from there returns 0 at once.
    if (Input.Run.UpdateBusy || !Input.Run.Started)
        return 0;
    WinAPI_EnsureLoaded();
    Input.Run.UpdateBusy = 1;
    int result = Input_UseKeyboardState() ? Input_ReadKeyboardStateMode(pump) : Input_ReadDirectInputMode(pump);
    Input.Run.UpdateBusy = 0;
    return result;
}

// Moves the pads between exclusive and shared access to suit the window's activation. Pads without
// a DirectInput device are skipped.
int Input_ReacquireDevices()
{
    if (!InputWin.DirectInput || InputWin.MultimediaMode)
        return 0;
    HWND window = static_cast<HWND>(Window_GetMainWindow());
    int exclusive = Window_IsActive() && !Input.Set.NonExclusivePads;
    for (int i = 0; i < Joypad.Count; ++i)
    {
        IDirectInputDevice8W *device = JoypadWin[i].Device;
        if (!device)
            continue;
        // The cooperative level has to be set while the device is not acquired, so it is let go
        // first.
        device->Unacquire();
        if (!exclusive || FAILED(device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
            Joypad_SetBackgroundLevel(device);
        // Foreground access is refused while the window is not in front; the pad then falls back
        // to shared background access.
        if (FAILED(device->Acquire()))
        {
            Joypad_SetBackgroundLevel(device);
            device->Acquire();
        }
    }
    if (InputWin.Keyboard)
    {
        InputWin.Keyboard->Unacquire();
        InputWin.Keyboard->Acquire();
    }
    return 0;
}
