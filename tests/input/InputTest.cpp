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
