// PumpMessages with an empty queue, beside a bare PeekMessageW loop on the same window, in
// the same run: microseconds per call, first without input, then with input started (the
// keyboard read once per millisecond tick, the pads' motor refresh). Rounds alternate between
// the loops so that a busy machine slows them alike; the best round of each is printed. Also
// the milliseconds input start-up adds before the first frame. Run: wine bench_pump.exe
#include "OvWindowState.h"
#include "OvSystem.h"
#include "OvInput.h"
#include "OvLog.h"
#include "../../Source/Library/Include/Orvex.h"
#include <cstdio>
#include <cstdlib>

static double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

static double BareLoopMicros(int calls)
{
    MSG msg;
    double start = Seconds();
    for (int i = 0; i < calls; ++i)
    {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return (Seconds() - start) * 1e6 / calls;
}

static double PumpMicros(int (*pump)(), int calls)
{
    double start = Seconds();
    for (int i = 0; i < calls; ++i)
        if (pump() != 0) return -1.0;
    return (Seconds() - start) * 1e6 / calls;
}

static int Measure(int calls, int rounds, double *bare, double *body, double *pump)
{
    for (int r = 0; r < rounds; ++r)
    {
        double b = BareLoopMicros(calls), w = PumpMicros(Window_PumpBody, calls), p = PumpMicros(PumpMessages, calls);
        if (w < 0 || p < 0)
        {
            std::printf("the window went away during the measurement\n");
            std::exit(1);
        }
        if (b < *bare) *bare = b;
        if (w < *body) *body = w;
        if (p < *pump) *pump = p;
    }
    return 0;
}

int main()
{
    Log_Start();
    Window_SetTitle(L"OrvexPumpBench");
    ChangeWindowMode(1);
    if (Window_Startup() != 0)
    {
        std::printf("the window could not be created\n");
        return 1;
    }
    // Let the messages of creation drain before measuring an empty queue.
    for (int i = 0; i < 200; ++i)
    {
        PumpMessages();
        Sleep(1);
    }
    const int calls = 2000, rounds = 7;
    double bare = 1e9, body = 1e9, pump = 1e9;
    Measure(calls, rounds, &bare, &body, &pump);
    std::printf("Empty queue, %d calls x %d rounds (best round):\n", calls, rounds);
    std::printf("  bare PeekMessageW loop            %8.3f us/call\n", bare);
    std::printf("  pump body (no entry guard)        %8.3f us/call  %.2fx\n", body, body / bare);
    std::printf("  PumpMessages                      %8.3f us/call  %.2fx  (target <= 2.00x)\n", pump, pump / bare);

    // Input start-up as the library's start-up runs it (COM is up, the window exists) on the
    // system the project's prefix reports, where the keyboard is read with GetKeyboardState.
    System.WindowsVersion = WINDOWS_VERSION_10;
    Com_Startup();
    double start = Seconds();
    Input_Startup();
    double inputMs = (Seconds() - start) * 1e3;
    double bareIn = 1e9, bodyIn = 1e9, pumpIn = 1e9;
    Measure(calls, rounds, &bareIn, &bodyIn, &pumpIn);
    std::printf("With input started:\n");
    std::printf("  bare PeekMessageW loop            %8.3f us/call\n", bareIn);
    std::printf("  PumpMessages                      %8.3f us/call  %.2fx  (target <= 1.30x)\n", pumpIn, pumpIn / bareIn);
    std::printf("Input start-up (XInput, DirectInput 8, devices, pad search): %.1f ms before the first frame (target <= 100 ms)\n",
                inputMs);
    Input_Shutdown();
    Com_Shutdown();
    Window_Shutdown();
    Log_End();
    return 0;
}
