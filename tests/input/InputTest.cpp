// Input: the key table, the character ring, touch records, axis scaling, and, on a real
// window with input started, the start-up log, the window messages that feed the public
// readers, the keyboard update's once-per-tick rule and the vibration timers.
#include <gtest/gtest.h>
#include "OvWindowState.h"
#include "OvInputWin.h"
#include "OvInput.h"
#include "OvJoypad.h"
#include "OvSystem.h"
#include "OvLog.h"
#include "../../Source/Library/Include/Orvex.h"
#include <cstring>
#include <string>
#include <vector>
#include "OvTestLog.h"

// ---------------------------------------------------------------------------------------
// Portable pieces

TEST(InputKeys, VirtualKeyTableGivesTheStandardCodes)
{
    EXPECT_EQ(110, Input_VirtualKeyTableSize());
    static const struct
    {
        int VirtualKey, Code;
    } cases[] = {{'A', 30}, {'B', 48}, {'C', 46}, {VK_F7, 65}, {VK_F11, 87}, {VK_F12, 88},
                 {VK_SPACE, 57}, {VK_LEFT, 203}, {VK_RSHIFT, 54}, {VK_ESCAPE, 1}, {'0', 11}, {VK_NUMPAD2, 80}};
    for (const auto &c : cases)
    {
        unsigned char virtualKeys[256] = {}, keyState[256];
        std::memset(keyState, 0x55, sizeof keyState);
        virtualKeys[c.VirtualKey] = 0x81;
        Input_StoreVirtualKeyState(virtualKeys, keyState);
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(code == c.Code ? 0x81 : 0, keyState[code]) << "virtual key " << c.VirtualKey << ", code " << code;
    }
    // Two virtual keys on one code would make one key hide the other.
    int seen[256] = {};
    for (int i = 0; i < Input_VirtualKeyTableSize(); ++i)
        EXPECT_EQ(1, ++seen[Input_VirtualKeyTable[i].DirectInputKey]) << "code " << Input_VirtualKeyTable[i].DirectInputKey;
}

// Every KEY_CODE_ constant is a key of the table and every key of the table has one.
TEST(InputKeys, KeyCodeConstantsNameEveryKeyOfTheTable)
{
    static const int codes[] = {
    KEY_CODE_ESCAPE, KEY_CODE_BACK, KEY_CODE_TAB, KEY_CODE_RETURN, KEY_CODE_SPACE, KEY_CODE_LSHIFT,
    KEY_CODE_RSHIFT, KEY_CODE_LCONTROL, KEY_CODE_RCONTROL, KEY_CODE_LALT, KEY_CODE_RALT, KEY_CODE_LWIN,
    KEY_CODE_RWIN, KEY_CODE_APPS, KEY_CODE_LEFT, KEY_CODE_UP, KEY_CODE_RIGHT, KEY_CODE_DOWN,
    KEY_CODE_INSERT, KEY_CODE_DELETE, KEY_CODE_HOME, KEY_CODE_END, KEY_CODE_PAGEUP, KEY_CODE_PAGEDOWN,
    KEY_CODE_CAPSLOCK, KEY_CODE_SCROLLLOCK, KEY_CODE_PAUSE, KEY_CODE_PRINTSCREEN, KEY_CODE_NUMLOCK, KEY_CODE_KANA,
    KEY_CODE_KANJI, KEY_CODE_CONVERT, KEY_CODE_NOCONVERT, KEY_CODE_MINUS, KEY_CODE_CARET, KEY_CODE_YEN,
    KEY_CODE_AT, KEY_CODE_LBRACKET, KEY_CODE_RBRACKET, KEY_CODE_SEMICOLON, KEY_CODE_COLON, KEY_CODE_COMMA,
    KEY_CODE_PERIOD, KEY_CODE_SLASH, KEY_CODE_BACKSLASH, KEY_CODE_NUMPAD0, KEY_CODE_NUMPAD1, KEY_CODE_NUMPAD2,
    KEY_CODE_NUMPAD3, KEY_CODE_NUMPAD4, KEY_CODE_NUMPAD5, KEY_CODE_NUMPAD6, KEY_CODE_NUMPAD7, KEY_CODE_NUMPAD8,
    KEY_CODE_NUMPAD9, KEY_CODE_MULTIPLY, KEY_CODE_ADD, KEY_CODE_SUBTRACT, KEY_CODE_DECIMAL, KEY_CODE_DIVIDE,
    KEY_CODE_F1, KEY_CODE_F2, KEY_CODE_F3, KEY_CODE_F4, KEY_CODE_F5, KEY_CODE_F6,
    KEY_CODE_F7, KEY_CODE_F8, KEY_CODE_F9, KEY_CODE_F10, KEY_CODE_F11, KEY_CODE_F12,
    KEY_CODE_F13, KEY_CODE_F14, KEY_CODE_A, KEY_CODE_B, KEY_CODE_C, KEY_CODE_D,
    KEY_CODE_E, KEY_CODE_F, KEY_CODE_G, KEY_CODE_H, KEY_CODE_I, KEY_CODE_J,
    KEY_CODE_K, KEY_CODE_L, KEY_CODE_M, KEY_CODE_N, KEY_CODE_O, KEY_CODE_P,
    KEY_CODE_Q, KEY_CODE_R, KEY_CODE_S, KEY_CODE_T, KEY_CODE_U, KEY_CODE_V,
    KEY_CODE_W, KEY_CODE_X, KEY_CODE_Y, KEY_CODE_Z, KEY_CODE_0, KEY_CODE_1,
    KEY_CODE_2, KEY_CODE_3, KEY_CODE_4, KEY_CODE_5, KEY_CODE_6, KEY_CODE_7,
    KEY_CODE_8, KEY_CODE_9};
    int seen[256] = {};
    for (int code : codes)
    {
        EXPECT_EQ(1, Input_IsTableKey(code)) << "code " << code;
        EXPECT_EQ(1, ++seen[code]) << "code " << code;
    }
    EXPECT_EQ(Input_VirtualKeyTableSize(), static_cast<int>(sizeof codes / sizeof codes[0]));
    EXPECT_EQ(0, Input_IsTableKey(0));
    EXPECT_EQ(0, Input_IsTableKey(0x54));
}

TEST(InputKeys, DefaultAssignmentsServeInputNumberOneOnly)
{
    Input.DefaultsSet = 0;
    Input_SetDefaultKeyAssignments();
    EXPECT_EQ(80, Input.KeyAssign[0][0][0]);  // down: numeric 2 and the arrow
    EXPECT_EQ(208, Input.KeyAssign[0][0][1]);
    EXPECT_EQ(200, Input.KeyAssign[0][3][1]); // up arrow
    EXPECT_EQ(44, Input.KeyAssign[0][4][0]);  // button 1: Z
    EXPECT_EQ(57, Input.KeyAssign[0][13][0]); // button 10: Space
    EXPECT_EQ(-1, Input.KeyAssign[0][14][0]);
    EXPECT_EQ(-1, Input.KeyAssign[1][0][0]);
    // Set once: a change survives a second call.
    Input.KeyAssign[0][0][0] = 7;
    Input_SetDefaultKeyAssignments();
    EXPECT_EQ(7, Input.KeyAssign[0][0][0]);
}

TEST(InputChars, RingHolds1024UnitsInOrderAcrossTheWrap)
{
    Input_ClearRuntime();
    EXPECT_EQ(0, TakeTypedChar());
    // Move the indices near the end first, so that the full ring wraps.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(0, Input_PushChar(static_cast<OvWChar>('x')));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ('x', TakeTypedChar());
    for (int i = 0; i < INPUT_CHAR_BUFFER_UNITS; ++i)
        ASSERT_EQ(0, Input_PushChar(static_cast<OvWChar>(0x3000 + i))) << i;
    EXPECT_EQ(1, Input_IsCharBufferFull());
    EXPECT_EQ(-1, Input_PushChar(OV_T('!')));
    for (int i = 0; i < INPUT_CHAR_BUFFER_UNITS; ++i)
        ASSERT_EQ(0x3000 + i, TakeTypedChar()) << i;
    EXPECT_EQ(0, TakeTypedChar());
}

static InputTouchRecord Touch(std::initializer_list<int> ids)
{
    InputTouchRecord record = {};
    for (int id : ids)
        record.Point[record.PointNum++] = {0, id, id * 10, id * 20};
    return record;
}

static std::vector<int> RingIDs(const InputTouchPointRing &ring)
{
    std::vector<int> ids;
    InputTouchPoint point;
    for (int i = 0; Input_TouchRingPoint(&ring, i, &point) == 0; ++i)
        ids.push_back(point.ID);
    return ids;
}

TEST(InputTouch, DownUpRingsAndPrimaryFollowTheRecords)
{
    Input_ClearRuntime();
    static const struct
    {
        std::initializer_list<int> Record;
        std::vector<int> Down, Up;
        int PrimaryID, PrimaryIndex;
    } steps[] = {
        {{5, 6}, {5, 6}, {}, 5, 0},       // first record: every point goes down
        {{6, 5, 7}, {5, 6, 7}, {}, 5, 1}, // the primary keeps its id at a new index
        {{7}, {5, 6, 7}, {6, 5}, 7, 0},   // primary lifted: the first point takes over
        {{}, {5, 6, 7}, {6, 5, 7}, -1, -1},
    };
    for (const auto &step : steps)
    {
        InputTouchRecord record = Touch(step.Record);
        ASSERT_EQ(0, Input_StoreTouch(&record));
        EXPECT_EQ(step.Down, RingIDs(Input.Run.TouchDown));
        EXPECT_EQ(step.Up, RingIDs(Input.Run.TouchUp));
        EXPECT_EQ(step.PrimaryID, Input.Run.PrimaryID);
        EXPECT_EQ(step.PrimaryIndex, Input.Run.PrimaryIndex);
    }
    InputTouchRecord tooMany = Touch({});
    tooMany.PointNum = INPUT_TOUCH_POINT_MAX + 1;
    EXPECT_EQ(-1, Input_StoreTouch(&tooMany));

    // A full ring drops its oldest entry.
    for (int i = 0; i < INPUT_TOUCH_RING_NUM + 3; ++i)
    {
        InputTouchRecord one = Touch({100 + i});
        Input_StoreTouch(&one);
    }
    EXPECT_EQ(INPUT_TOUCH_RING_NUM, Input.Run.TouchHistory.Count);
    std::vector<int> down = RingIDs(Input.Run.TouchDown);
    EXPECT_EQ(100 + 3, down.front());
    EXPECT_EQ(100 + INPUT_TOUCH_RING_NUM + 2, down.back());
}

TEST(Joypad, AxisScalingTakesOutTheDeadZoneAndStretchesTheRest)
{
    static const struct
    {
        int Value, Min, Max, Expected;
    } cases[] = {
        {0, -32768, 32767, 0},       {-1, -32768, 32767, 0},       {11468, -32768, 32767, 0},   // centre, inside 0.35
        {11469 + 300, -32768, 32767, 14},                                                          // just past the edge
        {22118, -32768, 32767, 500}, {-22119, -32768, 32767, -500},                               // halfway out
        {32767, -32768, 32767, 1000}, {-32768, -32768, 32767, -1000},
        {32767, 0, 65535, 0},        {65535, 0, 65535, 1000},       {0, 0, 65535, -1000},          // multimedia range
        {5, 5, 5, 0},                                                                              // empty range
    };
    for (const auto &c : cases)
        EXPECT_NEAR(c.Expected, Joypad_ScaleAxis(c.Value, c.Min, c.Max, INPUT_DEFAULT_DEAD_ZONE16), 1)
            << c.Value << " in " << c.Min << ".." << c.Max;
    EXPECT_NEAR(500, Joypad_ScaleAxis(16384, -32768, 32767, 0), 1); // no dead zone: linear
}

TEST(Joypad, ScaleStateClampsWhatTheDeviceAlreadyScaled)
{
    JoypadRawState raw = {};
    raw.Buttons = PAD_UP | PAD_BUTTON(3);
    raw.Axis[0] = 1500;
    raw.Axis[1] = -1200;
    raw.Axis[2] = 400;
    raw.DeadZoneApplied = 1;
    raw.Trigger[0] = 300;
    raw.Trigger[1] = -4;
    OrvexPadState state;
    Joypad_ScaleState(&raw, INPUT_DEFAULT_DEAD_ZONE16, &state);
    EXPECT_EQ(PAD_UP | PAD_BUTTON(3), state.Buttons);
    EXPECT_EQ(1000, state.X);
    EXPECT_EQ(-1000, state.Y);
    EXPECT_EQ(400, state.Rx);
    EXPECT_EQ(255, state.LeftTrigger);
    EXPECT_EQ(0, state.RightTrigger);
}

// ---------------------------------------------------------------------------------------
// On a real window with input started

static std::vector<std::string> LogLines() { return ReadLogLines(); }
static bool LogContains(const char *text) { return ReadLog().find(text) != std::string::npos; }

static void PumpFor(int milliseconds)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(milliseconds) && Window_PumpBody() == 0)
        Sleep(1);
}

class InputOnWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Log_Start();
        System.WindowsVersion = WINDOWS_VERSION_10; // as the system report finds under the test prefix
        Com_Startup();
        Window_SetTitle(L"OrvexInputTest");
        Window.Set.Windowed = 1;
        Window.Set.ModeChanged = 1;
        Window.Set.PositionSet = 1;
        Window.Set.PositionX = GetSystemMetrics(SM_CXSCREEN) - 40;
        Window.Set.PositionY = GetSystemMetrics(SM_CYSCREEN) - 40;
        started = Window_Startup() == 0 && Input_Startup() == 0;
        Input_ResetCharBuffer();
    }
    static void TearDownTestSuite()
    {
        Input_Shutdown();
        Window_Shutdown();
        Com_Shutdown();
        Log_End();
    }
    void SetUp() override { ASSERT_TRUE(started); }
    static bool started;
};
bool InputOnWindow::started = false;

// The input block of start-up, in order and at its indentation, on a machine without pads.
TEST_F(InputOnWindow, StartupLogsTheInputBlockInOrder)
{
    std::vector<std::string> expected = {
        "XInput DLL の読み込み中... 成功",
        "DirectInput関係初期化処理",
        "\tDirectInput8 の取得を試みます...成功",
        "\t\t引き続き初期化処理... 初期化成功",
        "\tジョイパッドの初期化... ",
        "\t\tXInput 対応コントローラーのチェックを開始します",
    };
    for (int i = 0; i < 4; ++i)
    {
        expected.push_back("\t\t\tXInput 対応コントローラー No." + std::to_string(i) + " をチェック");
        expected.push_back("\t\t\tXInput 対応コントローラー No." + std::to_string(i) + " の接続は確認できませんでした");
    }
    expected.insert(expected.end(), {"\t\tXInput 対応コントローラーのチェック完了", "\t\tDirectInput 対応ジョイパッドの列挙を開始します",
                                     "\t\tDirectInput 対応ジョイパッドの列挙終了", "\tマウスデバイスの初期化... 初期化成功",
                                     "\tキーボードデバイスの初期化... 初期化成功", "DirectInput 関連の初期化は正常に終了しました",
                                     "文字コードバッファの初期化を行います... 完了しました"});
    std::vector<std::string> lines = LogLines();
    std::size_t at = 0;
    for (const std::string &line : expected)
    {
        while (at < lines.size() && lines[at] != line)
            ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << line;
    }
    EXPECT_EQ(0, Log_GetTabCount());
    EXPECT_EQ(0, Input_Startup()); // a second start-up does nothing
    EXPECT_EQ(lines.size(), LogLines().size());
}

TEST_F(InputOnWindow, WindowMessagesReachTheTextAndWheelReaders)
{
    HWND window = Window.MainWindow;
    while (TakeTypedChar()) {}
    TakeMouseWheel();
    // Characters in order; a line feed becomes 13; control characters other than the
    // editing ones are dropped; the arrows arrive as control codes from WM_KEYDOWN.
    const WPARAM typed[] = {'N', 0x3042, 10, 2, 8};
    for (WPARAM ch : typed)
    {
        SendMessageW(window, WM_CHAR, ch, 0);
        Sleep(45); // the same character within 40 ms counts once
    }
    SendMessageW(window, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(window, WM_KEYDOWN, VK_LEFT, 0); // a repeat within 40 ms is ignored
    const int expected[] = {'N', 0x3042, 13, 8, 29};
    for (int unit : expected)
        EXPECT_EQ(unit, TakeTypedChar());
    EXPECT_EQ(0, TakeTypedChar());

    for (int i = 0; i < 3; ++i)
        SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    EXPECT_EQ(3, TakeMouseWheel());
    EXPECT_EQ(0, TakeMouseWheel()); // half a notch waits
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    EXPECT_EQ(1, TakeMouseWheel());
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
    EXPECT_EQ(-2, TakeMouseWheel());

    int before = Input.Run.ClickNum;
    SendMessageW(window, WM_RBUTTONDOWN, 0, MAKELPARAM(30, 40));
    SendMessageW(window, WM_RBUTTONUP, 0, MAKELPARAM(30, 40));
    ASSERT_EQ(before + 1, Input.Run.ClickNum);
    EXPECT_EQ(2, Input.Run.Click[before].Button);
    EXPECT_EQ(30, Input.Run.Click[before].X);
    EXPECT_EQ(40, Input.Run.Click[before].Y);
    EXPECT_EQ(1, Input.Run.Button[Input.Run.ButtonNum - 1].Released);
}

// The key messages feed the press and release counts: the scan code with the extended bit,
// or the key table for a message without one; a held key's repeats are not presses; the
// counts of one pump are readable until the next.
TEST_F(InputOnWindow, KeyMessagesAreCountedUntilTheNextPump)
{
    HWND window = Window.MainWindow;
    Input_LatchKeyEvents();
    const LPARAM a = 0x1E << 16, left = (0x4B << 16) | (1 << 24), alt = 0x38 << 16, repeat = 1 << 30;
    SendMessageW(window, WM_KEYDOWN, 'A', a | 1);
    SendMessageW(window, WM_KEYDOWN, 'A', a | repeat | 1); // held: a repeat
    SendMessageW(window, WM_KEYUP, 'A', a | repeat | (1u << 31));
    SendMessageW(window, WM_KEYDOWN, 'A', a | 1);
    SendMessageW(window, WM_KEYDOWN, VK_LEFT, left);
    SendMessageW(window, WM_SYSKEYDOWN, VK_MENU, alt | (1 << 29));
    SendMessageW(window, WM_SYSKEYUP, VK_MENU, alt | (1 << 29) | repeat | (1u << 31));
    SendMessageW(window, WM_KEYDOWN, VK_SPACE, 0); // sent by a program: no scan code
    EXPECT_EQ(0, CountKeyPresses(KEY_CODE_A)); // not before the pump
    Input_LatchKeyEvents();
    static const struct
    {
        int Code, Presses, Releases;
    } cases[] = {{KEY_CODE_A, 2, 1}, {KEY_CODE_LEFT, 1, 0}, {KEY_CODE_LALT, 1, 1}, {KEY_CODE_SPACE, 1, 0}, {KEY_CODE_B, 0, 0}};
    for (const auto &c : cases)
    {
        EXPECT_EQ(c.Presses, CountKeyPresses(c.Code)) << "code " << c.Code;
        EXPECT_EQ(c.Releases, CountKeyReleases(c.Code)) << "code " << c.Code;
    }
    Input_LatchKeyEvents();
    EXPECT_EQ(0, CountKeyPresses(KEY_CODE_A));
    for (int bad : {-1, 0, 0x54, 256})
    {
        EXPECT_EQ(-1, CountKeyPresses(bad));
        EXPECT_EQ(-1, CountKeyReleases(bad));
    }
    EXPECT_TRUE(LogContains("CountKeyPresses : 引数 scanCode の値 84 が不正です"));
}

// Clicks leave the log oldest first, each once, with the button and the place.
TEST_F(InputOnWindow, TakeMouseClickHandsOutTheClickLogInOrder)
{
    HWND window = Window.MainWindow;
    int button, x, y;
    while (TakeMouseClick(&button, &x, &y) == 0) {}
    static const struct
    {
        UINT Down, Up;
        int Button, X, Y;
    } clicks[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, MOUSE_BUTTON_LEFT, 5, 6},
                  {WM_RBUTTONDOWN, WM_RBUTTONUP, MOUSE_BUTTON_RIGHT, 100, 7},
                  {WM_MBUTTONDOWN, WM_MBUTTONUP, MOUSE_BUTTON_MIDDLE, 8, 200}};
    for (const auto &c : clicks)
    {
        SendMessageW(window, c.Down, 0, MAKELPARAM(c.X, c.Y));
        SendMessageW(window, c.Up, 0, MAKELPARAM(c.X, c.Y));
    }
    for (const auto &c : clicks)
    {
        ASSERT_EQ(0, TakeMouseClick(&button, &x, &y));
        EXPECT_EQ(c.Button, button);
        EXPECT_EQ(c.X, x);
        EXPECT_EQ(c.Y, y);
    }
    EXPECT_EQ(-1, TakeMouseClick(&button, &x, &y));
    SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(-1, TakeMouseClick(nullptr, &x, &y));
    EXPECT_EQ(-1, TakeMouseClick(&button, &x, nullptr));
    EXPECT_EQ(0, TakeMouseClick(&button, &x, &y)); // a refused call takes nothing
    EXPECT_TRUE(LogContains("TakeMouseClick : 引数 button が null です"));
}

// The window's doors: the title reaches the window, the folder is the executable's.
TEST_F(InputOnWindow, WindowDoorsReachTheWindowAndTheExecutable)
{
    wchar_t text[64] = {};
    EXPECT_EQ(0, SetWindowTitle(L"ブロック崩し"));
    GetWindowTextW(Window.MainWindow, text, 64);
    EXPECT_STREQ(L"ブロック崩し", text);
    EXPECT_EQ(-1, SetWindowTitle(nullptr));
    // Given before start-up, the title does not rename the window class that other programs
    // and a second start find the window by.
    OvWChar savedClass[WINDOW_TEXT_UNITS], chosen[WINDOW_TEXT_UNITS];
    std::memcpy(savedClass, Window.Set.ClassName, sizeof savedClass);
    Window.Set.ClassName[0] = 0;
    EXPECT_EQ(0, SetWindowTitle(L"Breakout"));
    Window_ChooseClassName(chosen, WINDOW_TEXT_UNITS);
    EXPECT_STREQ(WINDOW_DEFAULT_CLASS_NAME, chosen);
    std::memcpy(Window.Set.ClassName, savedClass, sizeof savedClass);
    int active = IsWindowActive();
    EXPECT_TRUE(active == 0 || active == 1);

    EXPECT_EQ(0, SetRunWhenInactive(1));
    EXPECT_EQ(1, Window_RunsWhenInactive());
    EXPECT_EQ(0, SetRunWhenInactive(0));
    EXPECT_EQ(-1, SetRunWhenInactive(2));

    wchar_t exe[1024], folder[1024];
    DWORD length = GetModuleFileNameW(nullptr, exe, 1024);
    std::wstring expected(exe, length);
    expected.erase(expected.find_last_of(L'\\') + 1);
    int needed = QueryApplicationFolder(nullptr, 0);
    EXPECT_EQ(static_cast<int>(expected.size()) + 1, needed);
    EXPECT_EQ(needed - 1, QueryApplicationFolder(folder, needed));
    EXPECT_EQ(expected, std::wstring(folder));
    EXPECT_EQ(-1, QueryApplicationFolder(folder, needed - 1));
    EXPECT_EQ(-1, QueryApplicationFolder(folder, 0));
}

TEST_F(InputOnWindow, DeviceChangeSetsThePadsUpAgain)
{
    auto count = [](const char *line) {
        int n = 0;
        for (const std::string &l : LogLines())
            n += l.find(line) != std::string::npos;
        return n;
    };
    const char *done = "ジョイパッドの初期化は正常に終了しました", *checked = "XInput 対応コントローラーのチェック完了";
    int doneBefore = count(done), checkedBefore = count(checked);
    SendMessageW(Window.MainWindow, WM_DEVICECHANGE, 0x8000, 0); // an arrival alone changes nothing
    EXPECT_EQ(doneBefore, count(done));
    SendMessageW(Window.MainWindow, WM_DEVICECHANGE, 7, 0);      // DBT_DEVNODES_CHANGED
    EXPECT_EQ(doneBefore + 1, count(done));
    EXPECT_EQ(checkedBefore + 1, count(checked));
    EXPECT_EQ(0, Log_GetTabCount());
}

TEST_F(InputOnWindow, PublicReadersRefuseBadArguments)
{
    int x = 0;
    EXPECT_EQ(-1, IsKeyDown(-1));
    EXPECT_EQ(-1, IsKeyDown(256));
    EXPECT_EQ(0, IsKeyDown(255));
    EXPECT_EQ(-1, QueryKeyboard(nullptr));
    EXPECT_EQ(-1, QueryMousePosition(nullptr, &x));
    EXPECT_EQ(-1, QueryMousePosition(&x, nullptr));
    EXPECT_EQ(0, QueryMousePosition(&x, &x));
    OrvexPadState pad;
    EXPECT_EQ(-1, QueryPadState(0, &pad));
    EXPECT_EQ(-1, QueryPadState(QueryPadCount() + 1, &pad));
    EXPECT_EQ(-1, SetPadVibration(0, 500, 100));
}

TEST_F(InputOnWindow, KeyboardIsReadOncePerMillisecondTick)
{
    // Two updates within one tick of timeGetTime: only the first reads the keyboard.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        DWORD tick = WINAPI_PROC(timeGetTime)();
        while (WINAPI_PROC(timeGetTime)() == tick) {}
        tick = WINAPI_PROC(timeGetTime)();
        int first = Input_UpdateKeyboard(0), second = Input_UpdateKeyboard(0);
        if (WINAPI_PROC(timeGetTime)() != tick)
            continue; // the tick moved on in between: try again
        EXPECT_EQ(1, first);
        EXPECT_EQ(0, second);
        return;
    }
    FAIL() << "never got two updates into one tick";
}

// A fake XInput motor driver recording what the library sends.
static std::vector<std::pair<int, int>> SentSpeeds;
static DWORD WINAPI FakeSetState(DWORD, XINPUT_VIBRATION *vibration)
{
    SentSpeeds.push_back({vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed});
    return ERROR_SUCCESS;
}

TEST_F(InputOnWindow, VibrationStopsAfterItsTimeAndTheStopIsResentEverySecond)
{
    Joypad_ReleaseAll();
    InputXInputSetStateProc saved = InputWin.XInputSetState;
    InputWin.XInputSetState = FakeSetState;
    int savedRun = Window.Set.RunWhenInactive;
    Window.Set.RunWhenInactive = 1; // the motors run only for an active window otherwise
    int index = Joypad_AddEntry(JOYPAD_KIND_XINPUT);
    Joypad.Pad[index].XInputIndex = 0;
    Joypad.Pad[index].CanVibrate = 1;
    SentSpeeds.clear();

    ASSERT_EQ(0, SetPadVibration(1, 500, 150));
    ASSERT_FALSE(SentSpeeds.empty());
    EXPECT_EQ(std::make_pair(32767, 32767), SentSpeeds.back());
    EXPECT_EQ(-1, SetPadVibration(1, 1001, 150));
    EXPECT_EQ(-1, SetPadVibration(2, 500, 150));

    PumpFor(80);
    EXPECT_EQ(std::make_pair(32767, 32767), SentSpeeds.back()) << "stopped too early";
    PumpFor(200);
    EXPECT_EQ(std::make_pair(0, 0), SentSpeeds.back()) << "still running after its time";

    std::size_t stopped = SentSpeeds.size();
    PumpFor(600);
    EXPECT_EQ(stopped, SentSpeeds.size()) << "resent before a second had passed";
    PumpFor(1500);
    EXPECT_GE(SentSpeeds.size(), stopped + 1);
    EXPECT_EQ(std::make_pair(0, 0), SentSpeeds.back());

    // Motors left running (no time limit) stop when the pads are released, as at shutdown.
    ASSERT_EQ(0, SetPadVibration(1, 1000, -1));
    EXPECT_EQ(std::make_pair(65535, 65535), SentSpeeds.back());
    Joypad_ReleaseAll();
    EXPECT_EQ(std::make_pair(0, 0), SentSpeeds.back());

    InputWin.XInputSetState = saved;
    Window.Set.RunWhenInactive = savedRun;
}
