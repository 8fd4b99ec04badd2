// The frame clock and frame pacing behind QueryClock, SetFrameRate, QueryFrameSeconds and
// SetVSync. Pacing keeps an absolute schedule (deadline += period) so that frames do not
// drift over minutes; the sleep itself is the platform's timer, and the last half millisecond
// is waited on the performance counter, which is what makes the frame time steady.
#include "OvFrame.h"
#include "OvFramePlatform.h"
#include "OvApiCheck.h"
#include "OvGraphics.h"
#include "OvSystem.h"
#include "OvThread.h"
#include "../Include/Orvex.h"

FrameState Frame;

#define FRAME_RATE_MAX 1000
// The timer may wake a little late; the last stretch is waited on the counter, giving the
// processor away between looks, since the renderer's own threads may need it.
#define FRAME_SPIN_MICROSECONDS 500
// Timers wake later on some systems than on others (Wine's by a few milliseconds): the wait
// ends earlier by the largest lateness seen lately, up to this much, and the counter does the rest.
#define FRAME_TIMER_LATE_MAX_MICROSECONDS 4000
// Late frames are made up by the following ones (no wait until the beat is reached again), so
// that the mean rate holds on a busy machine; a longer stall (a load, the window dragged)
// starts a new beat instead of a burst of frames.
#define FRAME_CATCH_UP_PERIODS 4

static std::uint64_t Frame_MicroToCount(std::uint64_t microseconds)
{
    return Time_MulDiv128(microseconds, Time_PerfFrequency(), 1000000);
}

int Frame_Startup()
{
    if (Frame.Started) return 0;
    int rate = Frame.FrameRate;
    Frame = FrameState();
    Frame.FrameRate = rate;
    Frame.StartCount = Time_PerfCount();
    Frame.LastPresent = Frame.StartCount;
    FramePlatform_Startup();
    Frame.Started = 1;
    return 0;
}

int Frame_Shutdown()
{
    if (!Frame.Started) return 0;
    FramePlatform_Shutdown();
    Frame.Started = 0;
    return 0;
}

std::uint64_t Frame_NextWait(std::uint64_t *deadline, std::uint64_t now, std::uint64_t period)
{
    if (*deadline == 0 || now > *deadline + (FRAME_CATCH_UP_PERIODS + 1) * period) *deadline = now;
    else *deadline += period;
    return *deadline > now ? *deadline - now : 0;
}

// Keeps the largest recent lateness of the timer: a later wake raises it at once, earlier ones
// let it fall by a sixteenth a frame, so that one stall does not keep the counter busy for good.
static void Frame_NoteTimerLate(std::uint64_t woke, std::uint64_t aim)
{
    std::uint64_t late = woke > aim ? woke - aim : 0;
    std::uint64_t most = Frame_MicroToCount(FRAME_TIMER_LATE_MAX_MICROSECONDS);
    if (late > most) late = most;
    Frame.TimerLate = late > Frame.TimerLate ? late : Frame.TimerLate - Frame.TimerLate / 16;
}

void Frame_AfterPresent()
{
    if (!Frame.Started) return;
    if (Frame.FrameRate > 0)
    {
        std::uint64_t period = Time_PerfFrequency() / static_cast<std::uint64_t>(Frame.FrameRate);
        std::uint64_t now = Time_PerfCount();
        if (Frame_NextWait(&Frame.Deadline, now, period) > 0)
        {
            std::uint64_t margin = Frame_MicroToCount(FRAME_SPIN_MICROSECONDS) + Frame.TimerLate;
            if (Frame.Deadline > now + margin)
            {
                std::uint64_t aim = Frame.Deadline - margin;
                FramePlatform_SleepUntil(Frame.Deadline, margin);
                Frame_NoteTimerLate(Time_PerfCount(), aim);
            }
            while (Time_PerfCount() < Frame.Deadline) Thread_SleepMs(0);
        }
    }
    else
        Frame.Deadline = 0;
    std::uint64_t now = Time_PerfCount();
    Frame.FrameSeconds = static_cast<double>(now - Frame.LastPresent) / static_cast<double>(Time_PerfFrequency());
    Frame.LastPresent = now;
}

// ---------------------------------------------------------------------------------------
// Public doors

long long QueryClock(void)
{
    if (!Frame.Started) return Api_RefuseNotStarted(OV_T("QueryClock"));
    return static_cast<long long>(Time_MulDiv128(Time_PerfCount() - Frame.StartCount, 1000000, Time_PerfFrequency()));
}

int SetFrameRate(int framesPerSecond)
{
    if (framesPerSecond < 0 || framesPerSecond > FRAME_RATE_MAX)
        return Api_RefuseArgument(OV_T("SetFrameRate"), OV_T("framesPerSecond"), OV_T("%d"), framesPerSecond);
    Frame.FrameRate = framesPerSecond;
    Frame.Deadline = 0; // a new rate starts a new schedule
    return 0;
}

float QueryFrameSeconds(void)
{
    if (!Frame.Started) return static_cast<float>(Api_RefuseNotStarted(OV_T("QueryFrameSeconds")));
    return static_cast<float>(Frame.FrameSeconds);
}

int SetVSync(int on)
{
    if (on != 0 && on != 1) return Api_RefuseArgument(OV_T("SetVSync"), OV_T("on"), OV_T("%d"), on);
    // The wait is read by every present, so it may change between any two frames.
    Graphics.NoVSyncWait = on ? 0 : 1;
    return 0;
}
