// What the frame clock needs from the system: a wait that ends close to a given moment of the
// performance counter. Windows/OvFrameWin.cpp provides it with a high-resolution waitable timer.
#pragma once

#include "OvCompiler.h"

int FramePlatform_Startup();  // makes the timer; 0, or -1 when only Sleep can wait
int FramePlatform_Shutdown();
// Sleeps until about `margin` performance counts before `deadline` (nothing when that moment
// has passed). The caller spins the rest, so an early wake is harmless and a late one is not.
void FramePlatform_SleepUntil(std::uint64_t deadline, std::uint64_t margin);
