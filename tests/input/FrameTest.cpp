// The frame clock: the pacing schedule, the clock's start, and the doors' refusals.
#include <gtest/gtest.h>
#include "OvFrame.h"
#include "OvGraphics.h"
#include "OvThread.h"
#include "../../Source/Library/Include/Orvex.h"

// Frames that come early wait for their slot; a frame late by up to four periods keeps the
// schedule (the next ones wait less or not at all); one later than that starts a new one.
TEST(FramePace, ScheduleKeepsItsBeatAndRestartsAfterALongStall)
{
    static const struct
    {
        std::uint64_t Deadline, Now, Period, Wait, NextDeadline;
    } cases[] = {
        {0, 1000, 100, 0, 1000},     // the first frame sets the schedule
        {1000, 1010, 100, 90, 1100}, // early: waits for its slot
        {1100, 1150, 100, 50, 1200},
        {1200, 1330, 100, 0, 1300},  // 30 past its slot: no wait, the beat stays
        {1300, 1700, 100, 0, 1400},  // 300 past its slot: no wait, the next frames catch up
        {1400, 1710, 100, 0, 1500},
        {1500, 2100, 100, 0, 2100},  // 500 past its slot, a stall: starts again
    };
    for (const auto &c : cases)
    {
        std::uint64_t deadline = c.Deadline;
        EXPECT_EQ(c.Wait, Frame_NextWait(&deadline, c.Now, c.Period)) << "now " << c.Now;
        EXPECT_EQ(c.NextDeadline, deadline) << "now " << c.Now;
    }
}

TEST(FrameClock, CountsMicrosecondsFromStartup)
{
    Frame_Shutdown();
    EXPECT_EQ(-1, QueryClock());
    EXPECT_EQ(0, Frame_Startup());
    long long first = QueryClock();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 100000);
    Thread_SleepMs(20);
    long long second = QueryClock();
    EXPECT_GE(second - first, 15000);
    Frame_Shutdown();
}

TEST(FrameClock, SettingsRefuseValuesOutOfRange)
{
    for (int bad : {-1, 1001})
        EXPECT_EQ(-1, SetFrameRate(bad));
    EXPECT_EQ(0, SetFrameRate(1000));
    EXPECT_EQ(1000, Frame.FrameRate);
    EXPECT_EQ(0, SetFrameRate(0));
    EXPECT_EQ(0, SetVSync(0));
    EXPECT_EQ(1, Graphics.NoVSyncWait);
    EXPECT_EQ(0, SetVSync(1));
    EXPECT_EQ(0, Graphics.NoVSyncWait);
    EXPECT_EQ(-1, SetVSync(2));
}
