// A stand-in for xinput1_4.dll in the input tests: controller 0 is connected and reports the
// state a test sets through StandIn_SetState; the other three are absent. Every
// XInputSetState call is recorded with its time, for StandIn_GetCalls.
#include <windows.h>
#include <xinput.h>

static XINPUT_STATE StandIn_State;
static DWORD StandIn_Packet;

struct StandInCall
{
    int Left, Right;
    DWORD Time;
};
static StandInCall StandIn_Calls[4096];
static int StandIn_CallNum;

extern "C" __declspec(dllexport) DWORD WINAPI XInputGetState(DWORD user, XINPUT_STATE *state)
{
    if (user != 0)
        return ERROR_DEVICE_NOT_CONNECTED;
    if (!state)
        return ERROR_BAD_ARGUMENTS;
    *state = StandIn_State;
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) DWORD WINAPI XInputSetState(DWORD user, XINPUT_VIBRATION *vibration)
{
    if (user != 0)
        return ERROR_DEVICE_NOT_CONNECTED;
    if (!vibration)
        return ERROR_BAD_ARGUMENTS;
    if (StandIn_CallNum < static_cast<int>(sizeof StandIn_Calls / sizeof StandIn_Calls[0]))
        StandIn_Calls[StandIn_CallNum++] = {vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, GetTickCount()};
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) DWORD WINAPI XInputGetCapabilities(DWORD user, DWORD, XINPUT_CAPABILITIES *caps)
{
    if (user != 0)
        return ERROR_DEVICE_NOT_CONNECTED;
    if (!caps)
        return ERROR_BAD_ARGUMENTS;
    ZeroMemory(caps, sizeof *caps);
    caps->Type = XINPUT_DEVTYPE_GAMEPAD;
    caps->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) void WINAPI XInputEnable(BOOL) {}

// The test's side.
extern "C" __declspec(dllexport) void StandIn_SetState(int buttons, int lx, int ly, int rx, int ry, int lt, int rt)
{
    XINPUT_GAMEPAD &g = StandIn_State.Gamepad;
    g.wButtons = static_cast<WORD>(buttons);
    g.sThumbLX = static_cast<SHORT>(lx);
    g.sThumbLY = static_cast<SHORT>(ly);
    g.sThumbRX = static_cast<SHORT>(rx);
    g.sThumbRY = static_cast<SHORT>(ry);
    g.bLeftTrigger = static_cast<BYTE>(lt);
    g.bRightTrigger = static_cast<BYTE>(rt);
    StandIn_State.dwPacketNumber = ++StandIn_Packet;
}

// Copies up to `max` recorded calls (left, right, tick) and returns how many there are.
extern "C" __declspec(dllexport) int StandIn_GetCalls(int *left, int *right, unsigned int *time, int max)
{
    for (int i = 0; i < StandIn_CallNum && i < max; ++i)
    {
        left[i] = StandIn_Calls[i].Left;
        right[i] = StandIn_Calls[i].Right;
        time[i] = StandIn_Calls[i].Time;
    }
    return StandIn_CallNum;
}
