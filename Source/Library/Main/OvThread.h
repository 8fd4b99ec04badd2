// Locks, threads, wake events and clocks: the portable face of the thread layer. The
// Windows side (Windows/OvThreadWin.cpp) fills these in through the Windows API table.
#pragma once

#include "OvCompiler.h"

// A recursive lock that remembers who took it last. The Windows critical section lives in
// opaque storage so that this header needs no Windows header.
struct LockRecord
{
    alignas(8) unsigned char Section[64]; // CRITICAL_SECTION (40 bytes on x64)
    char File[512];                       // source file of the last acquirer, NUL-terminated
    int Line;                             // source line of the last acquirer
    std::uint32_t ThreadID;               // thread id of the last acquirer
};

int Lock_Initialize(LockRecord *lock);
int Lock_Delete(LockRecord *lock);
int Lock_Enter(LockRecord *lock, const char *file, int line);
int Lock_Leave(LockRecord *lock);
#define LOCK_ENTER(lock) Lock_Enter((lock), __FILE__, __LINE__)

// An event handle (a Windows HANDLE); null when absent.
typedef void *OvEvent;
OvEvent Event_Create(int manualReset, int initialState);
int Event_Set(OvEvent ev);
int Event_Reset(OvEvent ev);
// Waits up to milliseconds (-1 / 0xFFFFFFFF: no time-out); 0 when signalled, 1 on time-out, -1 on error.
int Event_Wait(OvEvent ev, std::uint32_t milliseconds);
int Event_Close(OvEvent ev);

// A thread that runs its function only after the first Thread_Wake. Each thread owns a
// wake event, so a wake that comes before the thread reaches its sleep is kept, not lost.
struct ThreadRecord;
typedef void (*ThreadFunction)(ThreadRecord *thread, void *userData);
struct ThreadRecord
{
    ThreadFunction Function;
    void *UserData;
    void *Handle;          // Windows thread handle; null when there is no thread
    std::uint32_t ThreadID;
    OvEvent WakeEvent;     // auto-reset; set by Thread_Wake, waited on by Thread_SuspendCurrent
    volatile int Sleeping; // 1 while the thread waits on its wake event
};

int Thread_Start(ThreadRecord *thread, ThreadFunction function, void *userData);
// Wakes the thread; 1 when it was sleeping (suspended), 0 when it was running.
int Thread_Wake(ThreadRecord *thread);
int Thread_SetPriorityLevel(ThreadRecord *thread, int level);
// Closes the handle and the wake event; does not wait for the thread.
int Thread_Close(ThreadRecord *thread);
int Thread_HasHandle(const ThreadRecord *thread);
// Puts the calling library thread to sleep until its next Thread_Wake (a wake that came
// earlier ends the sleep at once). Must be called from a thread started by Thread_Start.
int Thread_SuspendCurrent();
// Waits until the thread has ended (milliseconds as Event_Wait); 0 when it has.
int Thread_Join(ThreadRecord *thread, std::uint32_t milliseconds);
void Thread_SleepMs(int milliseconds);
std::uint32_t Thread_CurrentId();

// Clocks.
int Time_MilliCount();                          // 31-bit millisecond clock; -1 without winmm
std::uint64_t Time_PerfCount();                 // performance counter
std::uint64_t Time_PerfFrequency();             // counts per second (1000 when timeGetTime stands in)
std::uint64_t Time_MilliToPerf(std::uint64_t milliseconds);
std::uint64_t Time_MulDiv128(std::uint64_t a, std::uint64_t b, std::uint64_t divisor);

struct DateRecord
{
    int Year, Mon, Day, Hour, Min, Sec;
};
int Time_LocalDate(DateRecord *date);
int Time_FileTimeToDate(std::uint64_t fileTime, DateRecord *date);
