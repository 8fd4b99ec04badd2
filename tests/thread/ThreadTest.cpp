// Locks, self-suspending threads and their wake events, and the clocks' arithmetic.
#include <gtest/gtest.h>
#include "OvSystem.h"
#include "OvThread.h"
#include "OvWinAPI.h"
#include <atomic>
#include <cstring>
#include <string>

// Tests recursive locking, threads that stay asleep until woken, and 64-bit scaling of clock
// values. The thread bodies are lambdas without captures, so test and thread talk through static
// variables, which are reset first because they outlive a test run. A started thread runs its body
// only after Thread_Wake; then come Thread_Join, with a 10-second limit, and Thread_Close.
// WaitUntil gives up silently after 10000 rounds, so code that depends on the value must check it.
static void WaitUntil(const std::atomic<int> &flag, int value)
{
    for (int i = 0; i < 10000 && flag.load() != value; ++i)
        Thread_SleepMs(1);
}

TEST(Lock, Lock_ReentersForItsOwnerAndRecordsTheLastAcquirer)
{
    static LockRecord lock;
    Lock_Initialize(&lock);
    Lock_Enter(&lock, "first.cpp", 10);
    // The owner's second entry doesn't block, and it replaces the file and line of the first: the
    // record names the latest entry, not the outermost.
    Lock_Enter(&lock, "second.cpp", 20);
    EXPECT_STREQ("second.cpp", lock.File);
    EXPECT_EQ(20, lock.Line);
    EXPECT_EQ(Thread_CurrentId(), lock.ThreadID);
    Lock_Leave(&lock);
    Lock_Leave(&lock);

    // Left as often as entered: another thread gets in at once.
    static std::atomic<int> entered;
    entered = 0;
    ThreadRecord other;
    ASSERT_EQ(0, Thread_Start(&other, [](ThreadRecord *, void *) {
        Lock_Enter(&lock, "other.cpp", 30);
        entered = 1;
        Lock_Leave(&lock);
    }, nullptr));
    // The result goes unchecked: the thread may or may not have reached its first sleep yet, and
    // the wake counts either way.
    Thread_Wake(&other);
    EXPECT_EQ(0, Thread_Join(&other, 10000));
    EXPECT_EQ(1, entered.load());
    EXPECT_STREQ("other.cpp", lock.File);
    Thread_Close(&other);
    Lock_Delete(&lock);
}

TEST(Lock, Lock_LongFileNameIsCutTo511Bytes)
{
    static LockRecord lock;
    Lock_Initialize(&lock);
    std::string name(600, 'n');
    Lock_Enter(&lock, name.c_str(), 1);
    Lock_Leave(&lock);
    EXPECT_EQ(std::string(511, 'n'), std::string(lock.File));
    Lock_Delete(&lock);
}

TEST(Lock, Lock_NameEndingAtAnUnreadablePageIsCopiedWhole)
{
    // The name is read a word at a time: no read may reach past its page into an unmapped one.
    // Names of 0 to 20 bytes end at the last byte of a page followed by an inaccessible page.
    char *pages = static_cast<char *>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(nullptr, pages);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old));
    static LockRecord lock;
    Lock_Initialize(&lock);
    for (int length = 0; length <= 20; ++length)
    {
        // The terminator lands on offset 4095, the page's last byte: length 20 starts at offset
        // 4075, and length 0 is the terminator alone. The 21 lengths give the start every
        // alignment within a word.
        char *name = pages + 4096 - 1 - length;
        std::memset(name, 'a' + length, static_cast<std::size_t>(length));
        name[length] = 0;
        Lock_Enter(&lock, name, length);
        Lock_Leave(&lock);
        EXPECT_EQ(std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length)), std::string(lock.File)) << length;
    }
    Lock_Delete(&lock);
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(Thread, Thread_RunsOnlyAfterTheFirstWake)
{
    static std::atomic<int> ran;
    ran = 0;
    ThreadRecord thread;
    ASSERT_EQ(0, Thread_Start(&thread, [](ThreadRecord *, void *) { ran = 1; }, nullptr));
    // Let it reach its sleep, then wake it: it was sleeping, and now it runs.
    for (int i = 0; i < 10000 && !thread.Sleeping; ++i)
        Thread_SleepMs(1);
    // The extra 20 ms give a body that started too early time to show itself in ran.
    Thread_SleepMs(20);
    EXPECT_EQ(0, ran.load());
    EXPECT_EQ(1, Thread_Wake(&thread));
    EXPECT_EQ(0, Thread_Join(&thread, 10000));
    EXPECT_EQ(1, ran.load());
    Thread_Close(&thread);
    EXPECT_EQ(0, Thread_HasHandle(&thread));
}

TEST(Thread, Thread_WakeBeforeSuspendIsNotLost)
{
    // The thread is woken while it is still running, before it suspends itself again; the
    // wake must end that later sleep at once instead of being dropped.
    static std::atomic<int> stage;
    stage = 0;
    ThreadRecord thread;
    ASSERT_EQ(0, Thread_Start(&thread, [](ThreadRecord *, void *) {
        stage = 1;
        WaitUntil(stage, 2);
        Thread_SuspendCurrent();
        stage = 3;
    }, nullptr));
    Thread_Wake(&thread);
    WaitUntil(stage, 1);
    ASSERT_EQ(1, stage.load());
    EXPECT_EQ(0, Thread_Wake(&thread)); // running, not sleeping
    // Lets the thread go on to suspend itself, after the wake above. If that wake weren't
    // remembered, stage would stay at 2 and the join would time out.
    stage = 2;
    EXPECT_EQ(0, Thread_Join(&thread, 10000)) << "the early wake was lost";
    EXPECT_EQ(3, stage.load());
    Thread_Close(&thread);
}

TEST(Thread, Thread_PriorityLevelsMapAndUnknownLevelsChangeNothing)
{
    static std::atomic<int> release;
    release = 0;
    ThreadRecord thread;
    ASSERT_EQ(0, Thread_Start(&thread, [](ThreadRecord *, void *) { WaitUntil(release, 1); }, nullptr));
    HANDLE handle = static_cast<HANDLE>(thread.Handle);
    // The index is the level: 2 is normal, and 3 jumps to highest, leaving out above-normal.
    static const int expected[4] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                    THREAD_PRIORITY_HIGHEST};
    for (int level = 0; level < 4; ++level)
    {
        Thread_SetPriorityLevel(&thread, level);
        EXPECT_EQ(expected[level], GetThreadPriority(handle)) << level;
    }
    // Both neighbours of the range 0 to 3 must be ignored, so the priority from level 3 stays.
    Thread_SetPriorityLevel(&thread, 4);
    Thread_SetPriorityLevel(&thread, -1);
    EXPECT_EQ(THREAD_PRIORITY_HIGHEST, GetThreadPriority(handle));
    release = 1;
    Thread_Wake(&thread);
    EXPECT_EQ(0, Thread_Join(&thread, 10000));
    Thread_Close(&thread);
}

TEST(Time, Time_MulDiv128UsesTheFullProduct)
{
    struct Case
    {
        std::uint64_t A, B, Divisor, Quotient;
    };
    // Rows 2 to 6 have products beyond 64 bits whose quotients still fit: 10^7 × 10^15 is 10^22,
    // and dividing by 1000 gives 10^19, below 2^64. Quotients are rounded down.
    static const Case cases[] = {
        {10000000, 1000, 1000, 10000000},
        {0xFFFFFFFFFFFFFFFFull, 1000, 1000, 0xFFFFFFFFFFFFFFFFull},
        {10000000, 1000000000000000ull, 1000, 10000000000000000000ull},
        {3000000000000000000ull, 7000, 10000, 0x1d24b2dfac520000ull},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
        // A divisor above 2^63: the remainder overflows 64 bits while dividing.
        {0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull, 0x8000000000000003ull, 0xFFFFFFFFFFFFFFFBull},
        {0, 123, 7, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Quotient, Time_MulDiv128(c.A, c.B, c.Divisor)) << c.A << " x " << c.B << " / " << c.Divisor;
}

TEST(Time, Time_MilliToPerfScalesByTheCounterFrequency)
{
    std::int64_t savedFrequency = System.PerfFrequency;
    int savedAvailable = System.PerfAvailable;
    // A fixed 10 MHz makes the results independent of the machine: 1000 ms × 10000000 / 1000 gives
    // 10000000 ticks. System is shared, so both fields are restored below.
    System.PerfFrequency = 10000000;
    System.PerfAvailable = 1;
    EXPECT_EQ(10000000u, Time_MilliToPerf(1000));
    EXPECT_EQ(10000000000000000000ull, Time_MilliToPerf(1000000000000000ull));
    System.PerfFrequency = savedFrequency;
    System.PerfAvailable = savedAvailable;
}

TEST(Time, Time_ClocksRunForward)
{
    int firstMilli = Time_MilliCount();
    std::uint64_t firstPerf = Time_PerfCount();
    Thread_SleepMs(30);
    int elapsed = Time_MilliCount() - firstMilli;
    EXPECT_GE(firstMilli, 0);
    // The limit of 20 for a 30 ms sleep allows for coarse clock steps, the one of 5000 for a busy
    // machine.
    EXPECT_GE(elapsed, 20);
    EXPECT_LT(elapsed, 5000);
    std::uint64_t perfElapsed = Time_PerfCount() - firstPerf;
    EXPECT_GE(perfElapsed, Time_MilliToPerf(20));
}
