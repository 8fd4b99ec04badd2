// The input tests' program: starts the library, shows its window and writes what the public
// input functions report to a file, one line per change, until the window is closed.
//   input_probe keys OUT   held keys, mouse position and buttons, wheel notches, typed text
//   input_probe pad OUT    pad count, a table of stand-in controller states as QueryPadState
//                          reads them, then a timed vibration as the stand-in saw it; ends
//                          by itself
//   input_probe frame OUT  a game's frame at 30 frames a second that draws and presents, and
//                          reports each frame's CountKeyPresses/Releases and the clicks
//                          TakeMouseClick returns, then the mean frame time at the end
// The pad mode expects the stand-in xinput1_4.dll of tests/input/standin in the system folder.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "Orvex.h"

static FILE *Out;

static void Line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(Out, format, args);
    va_end(args);
    std::fputc('\n', Out);
    std::fflush(Out);
}

static int RunKeys()
{
    std::string last;
    while (PumpMessages() == 0)
    {
        unsigned char keys[256];
        QueryKeyboard(keys);
        std::string held = "keys";
        for (int i = 0; i < 256; ++i)
            if (keys[i] && IsKeyDown(i) == 1)
                held += " " + std::to_string(i);
        int x = 0, y = 0;
        QueryMousePosition(&x, &y);
        char state[128];
        std::snprintf(state, sizeof state, " | mouse %d %d | buttons %d", x, y, QueryMouseButtons());
        held += state;
        if (held != last)
        {
            Line("%s", held.c_str());
            last = held;
        }
        if (int notches = TakeMouseWheel())
            Line("wheel %d", notches);
        while (int unit = TakeTypedChar())
            Line("char %04X", unit);
        Sleep(5);
    }
    return 0;
}

// Every key the public constants name, as a game would poll them once per frame.
static const int FrameKeys[] = {KEY_CODE_A, KEY_CODE_SPACE, KEY_CODE_LEFT, KEY_CODE_LSHIFT, KEY_CODE_RCONTROL, KEY_CODE_F5};

static int RunFrame()
{
    SetFrameRate(30);
    SelectTargetScreen(SCREEN_ID_BACK);
    double total = 0;
    int frames = 0;
    while (PumpMessages() == 0)
    {
        ClearTargetScreen(nullptr);
        FillRectangle(frames % 600, 10, frames % 600 + 40, 50, 0xFF20A0FF);
        for (int code : FrameKeys)
        {
            if (int n = CountKeyPresses(code)) Line("press %d %d", code, n);
            if (int n = CountKeyReleases(code)) Line("release %d %d", code, n);
        }
        int button, x, y;
        while (TakeMouseClick(&button, &x, &y) == 0) Line("click %d %d %d", button, x, y);
        if (PresentScreen() != 0) break;
        // The first frames include start-up's own work; the pace is measured after them.
        if (++frames > 10) total += QueryFrameSeconds();
    }
    if (frames > 10) Line("frames %d mean %.2f ms", frames - 10, total * 1000.0 / (frames - 10));
    return 0;
}

typedef void (*SetStateProc)(int, int, int, int, int, int, int);
typedef int (*GetCallsProc)(int *, int *, unsigned int *, int);

static void PumpFor(int milliseconds)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    while (static_cast<int>(end - GetTickCount()) > 0 && PumpMessages() == 0)
        Sleep(5);
}

static int RunPad()
{
    Line("padcount %d", QueryPadCount());
    HMODULE standIn = GetModuleHandleW(L"xinput1_4.dll");
    auto setState = reinterpret_cast<SetStateProc>(reinterpret_cast<void (*)()>(GetProcAddress(standIn, "StandIn_SetState")));
    auto getCalls = reinterpret_cast<GetCallsProc>(reinterpret_cast<void (*)()>(GetProcAddress(standIn, "StandIn_GetCalls")));
    if (!setState || !getCalls)
    {
        Line("no stand-in");
        return 1;
    }
    // buttons, left stick, right stick, triggers: the centre, halfway out past the dead
    // zone and inside it, the ends, every button.
    static const int states[][7] = {
        {0x0000, 0, 0, 0, 0, 0, 0},
        {0x1001, 22118, -22119, 0, 11000, 10, 200},
        {0x2008, 32767, 32767, -32768, -32768, 255, 0},
        {0xF3F0, -11000, 0, 0, 0, 0, 0},
    };
    for (const auto &s : states)
    {
        setState(s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
        OrvexPadState pad;
        int result = QueryPadState(1, &pad);
        Line("state %04X %d %d %d %d %d %d -> %d %X %d %d %d %d %d %d", s[0], s[1], s[2], s[3], s[4], s[5], s[6], result,
             pad.Buttons, pad.X, pad.Y, pad.Rx, pad.Ry, pad.LeftTrigger, pad.RightTrigger);
    }
    OrvexPadState pad;
    Line("bad %d %d %d", QueryPadState(0, &pad), QueryPadState(2, &pad), QueryPadState(1, nullptr));

    int before = getCalls(nullptr, nullptr, nullptr, 0);
    DWORD start = GetTickCount();
    Line("vibrate %d", SetPadVibration(1, 500, 300));
    PumpFor(900);
    static int left[4096], right[4096];
    static unsigned int time[4096];
    int n = getCalls(left, right, time, 4096);
    for (int i = before; i < n && i < 4096; ++i)
        Line("call %d %d %d", left[i], right[i], static_cast<int>(time[i] - start));
    // With the motors stopped, the stopped state is still resent about once a second.
    int quietFrom = getCalls(nullptr, nullptr, nullptr, 0);
    PumpFor(2500);
    Line("resent %d", getCalls(nullptr, nullptr, nullptr, 0) - quietFrom);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3 || !(Out = std::fopen(argv[2], "w")))
        return 2;
    ChangeWindowMode(1);
    if (Orvex_Startup() != 0)
    {
        Line("startup failed");
        return 255;
    }
    Line("started");
    int result = std::strcmp(argv[1], "pad") == 0 ? RunPad() : std::strcmp(argv[1], "frame") == 0 ? RunFrame() : RunKeys();
    Orvex_Shutdown();
    Line("ended");
    std::fclose(Out);
    return result;
}
