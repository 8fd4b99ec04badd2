// PumpMessages with an empty queue, beside a bare PeekMessageW loop on the same window, in
// the same run: microseconds per call. Rounds alternate between the two so that a busy
// machine slows both alike; the best round of each is printed. Run: wine bench_pump.exe
#include "OvWindowState.h"
#include "OvSystem.h"
#include "../../Source/Library/Include/Orvex.h"
#include <cstdio>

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

int main()
{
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
    for (int r = 0; r < rounds; ++r)
    {
        double b = BareLoopMicros(calls), w = PumpMicros(Window_PumpBody, calls), p = PumpMicros(PumpMessages, calls);
        if (w < 0 || p < 0)
        {
            std::printf("the window went away during the measurement\n");
            return 1;
        }
        if (b < bare) bare = b;
        if (w < body) body = w;
        if (p < pump) pump = p;
    }
    std::printf("Empty queue, %d calls x %d rounds (best round):\n", calls, rounds);
    std::printf("  bare PeekMessageW loop            %8.3f us/call\n", bare);
    std::printf("  pump body (no entry guard)        %8.3f us/call  %.2fx\n", body, body / bare);
    std::printf("  PumpMessages                      %8.3f us/call  %.2fx  (target <= 2.00x)\n", pump, pump / bare);
    Window_Shutdown();
    return 0;
}
