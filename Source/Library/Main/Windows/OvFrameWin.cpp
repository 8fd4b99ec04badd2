// The frame clock's wait on Windows: a waitable timer, high-resolution where the system has
// one (Windows 10 1803 and later), otherwise an ordinary one, which the timer period that
// start-up sets makes good to about a millisecond.
#include "OvFramePlatform.h"
#include "OvThread.h"
#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

static struct
{
    HANDLE Timer;
} FrameWin;

int FramePlatform_Startup()
{
    if (FrameWin.Timer) return 0;
    FrameWin.Timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!FrameWin.Timer) FrameWin.Timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    return FrameWin.Timer ? 0 : -1;
}

int FramePlatform_Shutdown()
{
    if (FrameWin.Timer) CloseHandle(FrameWin.Timer);
    FrameWin.Timer = nullptr;
    return 0;
}

void FramePlatform_SleepUntil(std::uint64_t deadline, std::uint64_t margin)
{
    std::uint64_t now = Time_PerfCount();
    if (deadline <= now + margin) return;
    // The timer takes relative times in 100 ns units (negative).
    std::uint64_t counts = deadline - margin - now;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(Time_MulDiv128(counts, 10000000, Time_PerfFrequency()));
    if (FrameWin.Timer && SetWaitableTimer(FrameWin.Timer, &due, 0, nullptr, nullptr, FALSE))
    {
        WaitForSingleObject(FrameWin.Timer, INFINITE);
        return;
    }
    Thread_SleepMs(static_cast<int>(-due.QuadPart / 10000));
}
