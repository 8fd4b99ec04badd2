// The frame clock: microseconds since start-up, the time between presents and the pacing of
// PresentScreen to a frame rate. Started and ended by the library's sequences; the present
// flow calls Frame_AfterPresent once per presented frame.
#pragma once

#include "OvCompiler.h"

struct FrameState
{
    // Settings: kept over a shutdown and the next start-up.
    int FrameRate;                 // frames per second; 0 does not wait

    // Run-time state: rebuilt by every start-up.
    int Started;
    std::uint64_t StartCount;      // performance counter at start-up
    std::uint64_t Deadline;        // when the next paced present may return; 0 = not yet set
    std::uint64_t LastPresent;     // performance counter when the last present returned
    double FrameSeconds;           // between the last two presents
    std::uint64_t TimerLate;       // how late the timer has woken lately, in counts
};
extern FrameState Frame;

int Frame_Startup();
int Frame_Shutdown();
// Waits for the frame rate's next moment and records the frame time. Called after a present.
void Frame_AfterPresent();
// The wait of the pacing alone, for a frame that ends at `now`: how long (performance counts)
// the caller should wait, with the deadline moved on. Frames a little late keep the beat (the
// next ones wait less); one more than four periods late starts a new beat instead of
// rushing the next frames to catch up.
std::uint64_t Frame_NextWait(std::uint64_t *deadline, std::uint64_t now, std::uint64_t period);
