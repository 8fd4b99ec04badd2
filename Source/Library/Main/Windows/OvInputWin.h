// The Windows side of input, shared by the keyboard and mouse devices (OvInputWin.cpp) and
// the joypads (OvJoypadWin.cpp): the DirectInput object, the XInput library and the devices.
#pragma once

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include "OvWinAPI.h"
#include <dinput.h>
#include <xinput.h>

typedef DWORD(WINAPI *InputXInputGetStateProc)(DWORD userIndex, XINPUT_STATE *state);
typedef DWORD(WINAPI *InputXInputSetStateProc)(DWORD userIndex, XINPUT_VIBRATION *vibration);

// The DirectInput object slot of the Windows side: null when not started, a live object, or
// the multimedia-joystick mode (DirectInput not used).
struct InputWinState
{
    IDirectInput8W *DirectInput;
    int MultimediaMode;
    HMODULE XInputModule;
    InputXInputGetStateProc XInputGetState;
    InputXInputSetStateProc XInputSetState;
    IDirectInputDevice8W *Mouse, *Keyboard;
    HANDLE KeyboardEvent;
};
extern InputWinState InputWin;

// Per joypad: the DirectInput device, its notification event and its two effects.
struct JoypadWinEntry
{
    IDirectInputDevice8W *Device;
    HANDLE Event;
    IDirectInputEffect *Effect[2];
};
extern JoypadWinEntry JoypadWin[16];

// Registers each multimedia joystick (ids 0 to 15, up to the first that fails) as a pad.
int Joypad_AddMultimediaJoysticks();
// The cooperative level of a joypad device without exclusive access.
HRESULT Joypad_SetBackgroundLevel(IDirectInputDevice8W *device);
