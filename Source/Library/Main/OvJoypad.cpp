// The portable half of the joypads: the table, axis scaling, vibration timers and the
// public pad functions. The devices are driven by Windows/OvJoypadWin.cpp.
#include "OvJoypad.h"
#include "OvApiCheck.h"
#include "OvThread.h"
#include "../Include/Orvex.h"
#include <cstring>

// Holds the table of pads found and turns their raw readings into the public state, while the
// platform half does the device access. Entries are added first and take their dead zone from the
// input record; public calls number pads from 1 and internal ones from 0. Starting a vibration
// only fills the two motor slots and refreshes the effects, so Joypad_UpdateVibration has to run
// repeatedly for a timed one to end.
JoypadState Joypad;

// Returns the new entry's index, or -1 once INPUT_PAD_MAX pads are held. The entry starts unable
// to vibrate, since the memset clears CanVibrate.
int Joypad_AddEntry(int kind)
{
    if (Joypad.Count >= INPUT_PAD_MAX)
        return -1;
    // Has to come before the dead zone is copied below, or the pad could be given zeros.
    Input_EnsureDefaultDeadZone();
    int index = Joypad.Count++;
    JoypadEntry &pad = Joypad.Pad[index];
    std::memset(&pad, 0, sizeof pad);
    pad.Kind = kind;
    pad.XInputIndex = -1;
    pad.MultimediaID = -1;
    pad.DeadZone16 = Input.DeadZone16;
    pad.DeadZone = Input.DeadZone;
    for (JoypadVibration &slot : pad.Vibration)
        slot.Power = JOYPAD_POWER_MAX;
    return index;
}

// Maps an axis to -1000..1000 with the dead zone cut out, so output rises from 0 at its edge
// instead of jumping. For 0..65535 with dead zone 22937, the value 49151 is about 0.5 from the
// centre, and (0.5 - 0.35) / 0.65 gives 231.
int Joypad_ScaleAxis(int value, int min, int max, int deadZone16)
{
    // An empty or reversed range would make `half` zero or negative, so it reads as centred.
    if (max <= min)
        return 0;
    double half = (static_cast<double>(max) - min) / 2;
    double n = (value - (static_cast<double>(min) + half)) / half;
    if (n > 1) n = 1;
    if (n < -1) n = -1;
    double dead = deadZone16 / 65536.0;
    // A dead zone covering the whole range would make the divisor below zero or less.
    if (dead >= 1) return 0;
    double magnitude = n < 0 ? -n : n;
    if (magnitude <= dead)
        return 0;
    // Rounding is done on the magnitude, so both directions give mirrored values.
    int scaled = static_cast<int>((magnitude - dead) / (1 - dead) * 1000 + 0.5);
    return n < 0 ? -scaled : scaled;
}

void Joypad_ScaleState(const JoypadRawState *raw, int deadZone16, OrvexPadState *out)
{
    out->Buttons = raw->Buttons;
    int *axes[4] = {&out->X, &out->Y, &out->Rx, &out->Ry};
    for (int i = 0; i < 4; ++i)
    {
        int v = raw->Axis[i];
        // These axes already had their dead zone removed, so they are only clamped; scaling again
        // would cut it out twice.
        if (raw->DeadZoneApplied)
            v = v < -1000 ? -1000 : v > 1000 ? 1000 : v;
        else
            v = Joypad_ScaleAxis(v, raw->AxisMin, raw->AxisMax, deadZone16);
        *axes[i] = v;
    }
    out->LeftTrigger = raw->Trigger[0] < 0 ? 0 : raw->Trigger[0] > 255 ? 255 : raw->Trigger[0];
    out->RightTrigger = raw->Trigger[1] < 0 ? 0 : raw->Trigger[1] > 255 ? 255 : raw->Trigger[1];
}

// ---------------------------------------------------------------------------------------
// Vibration

int Joypad_UpdateVibration()
{
    if (!Input.Run.Started)
        return 0;
    int now = Time_MilliCount();
    for (int i = 0; i < Joypad.Count; ++i)
    {
        for (int motor = 0; motor < 2; ++motor)
        {
            JoypadVibration &slot = Joypad.Pad[i].Vibration[motor];
            // A negative play time means no time limit, so that slot runs until it is stopped.
            if (!slot.On || slot.PlayTime < 0)
                continue;
            // Time is added up in steps between calls, and a clock that steps back adds nothing.
            // With a play time of 100 and calls at 40, 80 and 120 ms, the third call stops the
            // motor.
            int step = now - slot.StartTime;
            slot.StartTime = now;
            if (step > 0)
                slot.Elapsed += step;
            if (slot.Elapsed >= slot.PlayTime)
                Joypad_StopVibration(i, motor);
        }
    }
    return Joypad_RefreshEffects();
}

int Joypad_StopVibration(int index, int motor)
{
    Window_WaitWhileInactive();
    if (index < 0 || index >= Joypad.Count)
        return -1;
    // A negative motor stops both, and the result is that of the second.
    if (motor < 0)
    {
        Joypad_StopVibration(index, 0);
        return Joypad_StopVibration(index, 1);
    }
    JoypadEntry &pad = Joypad.Pad[index];
    if (!pad.CanVibrate || motor > 1)
        return -1;
    pad.Vibration[motor].On = 0;
    pad.Vibration[motor].Power = JOYPAD_POWER_MAX;
    return Joypad_RefreshEffects();
}

// ---------------------------------------------------------------------------------------
// Public functions

int QueryPadCount(void)
{
    return Joypad.Count;
}

// Pads are numbered 1 to the count found; the line says how many there are.
static int Joypad_RefusePad(const OvWChar *function, int pad)
{
    return Api_RefuseArgument(function, OV_T("pad"), OV_T("%d (パッドの数は %d)"), pad, Joypad.Count);
}

int QueryPadState(int pad, OrvexPadState *state)
{
    if (!state)
        return Api_RefuseNull(OV_T("QueryPadState"), OV_T("state"));
    if (pad < 1 || pad > Joypad.Count)
        return Joypad_RefusePad(OV_T("QueryPadState"), pad);
    JoypadRawState raw;
    // Both records are zeroed before the read, so a failed one returns a neutral state instead of
    // leftover values.
    std::memset(&raw, 0, sizeof raw);
    std::memset(state, 0, sizeof *state);
    if (JoypadPlatform_ReadState(pad - 1, &raw) != 0)
        return 0; // a pad that stops answering reads as untouched
    Joypad_ScaleState(&raw, Joypad.Pad[pad - 1].DeadZone16, state);
    return 0;
}

int SetPadVibration(int pad, int strength, int milliseconds)
{
    const OvWChar *function = OV_T("SetPadVibration");
    if (pad < 1 || pad > Joypad.Count)
        return Joypad_RefusePad(function, pad);
    if (strength < 0 || strength > 1000)
        return Api_RefuseArgument(function, OV_T("strength"), OV_T("%d"), strength);
    if (milliseconds < -1)
        return Api_RefuseArgument(function, OV_T("milliseconds"), OV_T("%d"), milliseconds);
    JoypadEntry &entry = Joypad.Pad[pad - 1];
    if (!entry.CanVibrate)
        return Api_RefuseArgument(function, OV_T("pad"), OV_T("%d (振動できないパッド)"), pad);
    // Strength 0 is a stop for both motors, whatever the duration.
    if (strength == 0)
        return Joypad_StopVibration(pad - 1, -1) < 0 ? -1 : 0;
    int now = Time_MilliCount();
    for (JoypadVibration &slot : entry.Vibration)
    {
        slot.On = 1;
        // The public 0..1000 becomes ten times as much here, so 500 is stored as 5000. A duration
        // of -1 has no limit, and 0 ends at the next update.
        slot.Power = strength * 10;
        slot.PlayTime = milliseconds;
        slot.StartTime = now;
        slot.Elapsed = 0;
    }
    Joypad_RefreshEffects();
    return 0;
}
