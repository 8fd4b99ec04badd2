// Joypads: the table of controllers found at input start-up and on device changes, their
// vibration slots and timers, axis scaling with the dead zone, and the public pad functions.
// Finding and driving the devices (XInput, DirectInput 8, the multimedia joystick functions)
// is Windows/OvJoypadWin.cpp's part, reached through the JoypadPlatform_ functions below.
#pragma once

#include "OvCompiler.h"
#include "OvInput.h"

#define JOYPAD_NAME_UNITS 260
#define JOYPAD_POWER_MAX 10000

enum JoypadKind
{
    JOYPAD_KIND_XINPUT,
    JOYPAD_KIND_DIRECTINPUT,
    JOYPAD_KIND_MULTIMEDIA,
};

// One motor (XInput: slot 0 left, 1 right) or one force-feedback effect (0 sine, 1 constant).
struct JoypadVibration
{
    int On;
    int Power;          // 0 to 10000
    int PlayTime;       // ms; below 0 plays until stopped
    int StartTime;      // ms, Time_MilliCount
    int Elapsed;        // ms played, gathered by the per-frame update
    int LastPower;      // what the device was last told
    int LastState;      // 1 when the effect was last left running
    int LastSendTime;
};

struct JoypadEntry
{
    int Kind;
    int XInputIndex;     // 0 to 3 for an XInput controller, -1 otherwise
    int MultimediaID;    // joystick id for the multimedia functions, -1 otherwise
    unsigned char InstanceGuid[16], ProductGuid[16];
    OvWChar InstanceName[JOYPAD_NAME_UNITS], ProductName[JOYPAD_NAME_UNITS];
    int DeadZone16;
    double DeadZone;
    int ButtonNum;
    unsigned int CapsFlags;
    int CanVibrate;
    JoypadVibration Vibration[2];
};

struct JoypadState
{
    int Count;
    JoypadEntry Pad[INPUT_PAD_MAX];
};
extern JoypadState Joypad;

// A pad's state as its device reports it, before the library's scaling.
struct JoypadRawState
{
    unsigned int Buttons;    // PAD_ bits
    int Axis[4];             // X, Y, Rx, Ry
    int AxisMin, AxisMax;    // range of Axis
    int DeadZoneApplied;     // 1 when the device already applied the dead zone (DirectInput)
    int Trigger[2];          // 0..255
};

// Lifecycle and per-frame steps (the window procedure and the pump call the ones declared
// in OvWindow.h: Joypad_Reset, Joypad_UpdateVibration, Joypad_RefreshEffects).
int Joypad_Setup();
int Joypad_ReleaseAll();
int Joypad_StopVibration(int index, int motor); // index from 0; motor 0, 1 or -1 for both

// Adds an entry (cleared, default dead zone, vibration off at full power); its index, or -1
// when the table is full.
int Joypad_AddEntry(int kind);

// Maps `value` of [min, max] to -1000..1000 with the centre band of `deadZone16` / 65536 of
// the half range reading 0, and the rest stretched to the full range (as DirectInput does).
int Joypad_ScaleAxis(int value, int min, int max, int deadZone16);
// A raw state as the public record.
void Joypad_ScaleState(const JoypadRawState *raw, int deadZone16, struct OrvexPadState *out);

// What the portable part needs from the platform.
int JoypadPlatform_ReadState(int index, JoypadRawState *raw); // 0, or -1 when the device fails
