// Keyboard, mouse, text entry and touch: the portable state the window procedure and the
// keyboard update fill, and the readers behind the public input functions. The devices
// themselves (DirectInput 8, GetKeyboardState, XInput) live in Windows/OvInputWin.cpp.
#pragma once

#include "OvCompiler.h"
#include "OvWindow.h" // touch records and the window procedure's input entries

#define INPUT_KEY_NUM 256
#define INPUT_MOUSE_BUTTON_NUM 5          // left, right, middle, X1, X2
#define INPUT_LOG_MAX 64                  // click and button log entries
#define INPUT_CHAR_BUFFER_UNITS 1024      // units the character ring holds
#define INPUT_TOUCH_RING_NUM 120
#define INPUT_PAD_MAX 16
#define INPUT_KEY_ASSIGN_NUM 32           // down, left, right, up, then buttons 1 to 28
#define INPUT_DEFAULT_DEAD_ZONE 0.35
#define INPUT_DEFAULT_DEAD_ZONE16 22937   // 0.35 x 65536, truncated

struct InputClick
{
    int X, Y, Button;
};
struct InputButtonEvent
{
    int Released, Button, X, Y, Extra;
};
struct InputTouchRing
{
    int Start, Count;
    InputTouchRecord Record[INPUT_TOUCH_RING_NUM];
};
struct InputTouchPointRing
{
    int Start, Count;
    InputTouchPoint Point[INPUT_TOUCH_RING_NUM];
};

// Settings: no public setter; they start at 0 and survive a shutdown and a new start-up.
struct InputSettings
{
    int XInputDisabled;
    int DirectInputDisabled;  // also set when DirectInput 8 cannot be created
    int KeyboardDisabled;
    int KeyboardExclusive;
    int DirectInputKeyboard;  // read the keyboard through DirectInput on Vista and later
    int NonExclusivePads;     // pads without exclusive access and without force feedback
    int KeepXInputTwins;
    int TextInput, IMEInput;  // read by the window procedure's character rules
};

// Run-time state: cleared by every start-up.
struct InputRuntime
{
    int Started;
    unsigned char KeyState[INPUT_KEY_NUM]; // bit 7 while the key with that DirectInput code is down
    unsigned char MouseButton[INPUT_MOUSE_BUTTON_NUM];
    int LastPollTime;
    int UpdateBusy;
    int ClickNum;
    InputClick Click[INPUT_LOG_MAX];
    int ButtonNum;
    InputButtonEvent Button[INPUT_LOG_MAX];
    // The character ring has one slot more than it holds: equal indices mean empty.
    OvWChar CharBuffer[INPUT_CHAR_BUFFER_UNITS + 1];
    int CharWrite, CharRead;
    InputTouchRing TouchHistory;
    InputTouchPointRing TouchDown, TouchUp;
    InputTouchRecord TouchCurrent;
    int PrimaryDevice, PrimaryID, PrimaryIndex;
    // Key presses and releases from the key messages: gathered as they come, and made
    // readable by each PumpMessages, so that a tap shorter than a frame is still counted.
    unsigned short KeyPressGathered[INPUT_KEY_NUM], KeyReleaseGathered[INPUT_KEY_NUM];
    unsigned short KeyPressCount[INPUT_KEY_NUM], KeyReleaseCount[INPUT_KEY_NUM];
};

struct InputState
{
    InputSettings Set;
    int DefaultsSet;                 // key assignments filled (once per process)
    int DeadZoneSet;
    double DeadZone;
    int DeadZone16;
    // Per joypad input number: 32 pairs of DirectInput key codes (-1: none).
    short KeyAssign[INPUT_PAD_MAX][INPUT_KEY_ASSIGN_NUM][2];
    InputRuntime Run;
};
extern InputState Input;

// Lifecycle (start-up step 17 and shutdown step 7). Input_Startup is 0 also when already started.
int Input_Startup();
int Input_Shutdown();
int Input_ResetCharBuffer();

// Portable steps of the start-up.
void Input_ClearRuntime();              // clears everything but the settings and key assignments
void Input_EnsureDefaultDeadZone();     // 0.35 / 22937, the first time it is needed
void Input_SetDefaultKeyAssignments();  // the first time only

// The virtual-key to DirectInput key-code table (110 rows) and the copy of a 256-byte
// GetKeyboardState result into the key state through it.
struct InputVirtualKeyRow
{
    unsigned short VirtualKey, DirectInputKey, FunctionKey;
};
extern const InputVirtualKeyRow Input_VirtualKeyTable[];
int Input_VirtualKeyTableSize();
void Input_StoreVirtualKeyState(const unsigned char virtualKeys[256], unsigned char keyState[INPUT_KEY_NUM]);

// A key message (WM_KEYDOWN and the like) for DirectInput key code `scanCode`; a held key's
// repeats are not presses. The window procedure calls it.
void Input_StoreKeyMessage(int scanCode, int released, int repeated);
// Makes the presses gathered since the last call readable (PumpMessages calls it).
void Input_LatchKeyEvents();
// 1 when the key code is one of the key table's (the KEY_CODE_ values).
int Input_IsTableKey(int scanCode);

// Touch rings: what Input_StoreTouch fills (for readers and tests).
int Input_TouchRingPoint(const InputTouchPointRing *ring, int index, InputTouchPoint *out);

// What input needs from the window: the wheel accumulators, read and cleared here.
int Window_TakeWheel(int vertical);       // whole notches gathered; the rest of a notch stays
int Window_RunsWhenInactive();            // the run-when-inactive setting
