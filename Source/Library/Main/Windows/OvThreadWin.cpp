// Windows side of the thread layer: critical sections, events, threads with wake events and
// the clocks, all through the Windows API table. Works before start-up: the log and the
// allocation layer lock long before Orvex_Startup has run.
#include "OvThread.h"
#include <cstring>
#include "OvSystem.h"
#include "OvWinAPI.h"

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(((LockRecord *)0)->Section), "lock storage too small");

static CRITICAL_SECTION *Lock_Section(LockRecord *lock)
{
    return reinterpret_cast<CRITICAL_SECTION *>(lock->Section);
}

int Lock_Initialize(LockRecord *lock)
{
    WinAPI_EnsureLoaded();
    WINAPI_PROC(InitializeCriticalSection)(Lock_Section(lock));
    for (char &c : lock->File)
        c = 0;
    lock->Line = 0;
    lock->ThreadID = 0;
    return 0;
}

int Lock_Delete(LockRecord *lock)
{
    WinAPI_EnsureLoaded();
    WINAPI_PROC(DeleteCriticalSection)(Lock_Section(lock));
    return 0;
}

OV_HOT_PATH int Lock_Enter(LockRecord *lock, const char *file, int line)
{
    WinAPI_EnsureLoaded();
    DWORD threadId = WINAPI_PROC(GetCurrentThreadId)();
    WINAPI_PROC(EnterCriticalSection)(Lock_Section(lock));
    // Every allocation takes this path twice, so the name is copied eight bytes at a time while
    // none of them ends it, in place: a call into the C library would be one more code page for
    // a lock taken after a quiet spell to bring in. A word is read only where it stays within
    // the name's page, so the reads past its end touch nothing that may be unmapped.
    const std::size_t cap = sizeof lock->File - 1;
    std::size_t length = 0;
    if (file)
    {
        const std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        while (length + 8 <= cap && (reinterpret_cast<std::uintptr_t>(file + length) & 4095) <= 4096 - 8)
        {
            std::uint64_t word;
            memcpy(&word, file + length, 8);
            if ((word - ones) & ~word & highs) break; // a zero byte in it
            memcpy(lock->File + length, &word, 8);
            length += 8;
        }
        while (length < cap && file[length])
        {
            lock->File[length] = file[length];
            ++length;
        }
    }
    lock->File[length] = 0;
    lock->Line = line;
    lock->ThreadID = threadId;
    return 0;
}

OV_HOT_PATH int Lock_Leave(LockRecord *lock)
{
    WinAPI_EnsureLoaded();
    WINAPI_PROC(LeaveCriticalSection)(Lock_Section(lock));
    return 0;
}

OvEvent Event_Create(int manualReset, int initialState)
{
    WinAPI_EnsureLoaded();
    return WINAPI_PROC(CreateEventA)(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
}

int Event_Set(OvEvent ev)
{
    WinAPI_EnsureLoaded();
    return WINAPI_PROC(SetEvent)(ev) ? 0 : -1;
}

int Event_Reset(OvEvent ev)
{
    WinAPI_EnsureLoaded();
    return WINAPI_PROC(ResetEvent)(ev) ? 0 : -1;
}

int Event_Wait(OvEvent ev, std::uint32_t milliseconds)
{
    WinAPI_EnsureLoaded();
    DWORD result = WINAPI_PROC(WaitForSingleObject)(ev, milliseconds);
    return result == WAIT_OBJECT_0 ? 0 : result == WAIT_TIMEOUT ? 1 : -1;
}

int Event_Close(OvEvent ev)
{
    WinAPI_EnsureLoaded();
    if (ev)
        WINAPI_PROC(CloseHandle)(ev);
    return 0;
}

// The record of the library thread running on this thread, for Thread_SuspendCurrent.
static thread_local ThreadRecord *Thread_Current = nullptr;

static DWORD WINAPI Thread_Entry(LPVOID param)
{
    ThreadRecord *thread = static_cast<ThreadRecord *>(param);
    WinAPI_EnsureLoaded();
    Thread_Current = thread;
    // Runs the function only after the creator's first wake; a wake that came before this
    // point is kept by the event and ends the sleep at once.
    Thread_SuspendCurrent();
    thread->Function(thread, thread->UserData);
    return 0;
}

int Thread_Start(ThreadRecord *thread, ThreadFunction function, void *userData)
{
    WinAPI_EnsureLoaded();
    thread->Function = function;
    thread->UserData = userData;
    thread->Sleeping = 0;
    thread->Handle = nullptr;
    thread->WakeEvent = Event_Create(0, 0);
    if (!thread->WakeEvent)
        return -1;
    DWORD threadId = 0;
    thread->Handle = WINAPI_PROC(CreateThread)(nullptr, 0, Thread_Entry, thread, 0, &threadId);
    thread->ThreadID = threadId;
    if (!thread->Handle)
    {
        Event_Close(thread->WakeEvent);
        thread->WakeEvent = nullptr;
        return -1;
    }
    return 0;
}

int Thread_Wake(ThreadRecord *thread)
{
    int wasSleeping = thread->Sleeping;
    if (thread->WakeEvent)
        Event_Set(thread->WakeEvent);
    return wasSleeping ? 1 : 0;
}

int Thread_SetPriorityLevel(ThreadRecord *thread, int level)
{
    static const int priorities[4] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                      THREAD_PRIORITY_HIGHEST};
    if (level < 0 || level >= 4 || !thread->Handle)
        return 0;
    WinAPI_EnsureLoaded();
    WINAPI_PROC(SetThreadPriority)(thread->Handle, priorities[level]);
    return 0;
}

int Thread_Close(ThreadRecord *thread)
{
    WinAPI_EnsureLoaded();
    if (thread->Handle)
        WINAPI_PROC(CloseHandle)(thread->Handle);
    thread->Handle = nullptr;
    if (thread->WakeEvent)
        WINAPI_PROC(CloseHandle)(thread->WakeEvent);
    thread->WakeEvent = nullptr;
    return 0;
}

int Thread_HasHandle(const ThreadRecord *thread)
{
    return thread->Handle != nullptr ? 1 : 0;
}

int Thread_SuspendCurrent()
{
    ThreadRecord *thread = Thread_Current;
    if (!thread || !thread->WakeEvent)
        return -1;
    thread->Sleeping = 1;
    Event_Wait(thread->WakeEvent, INFINITE);
    thread->Sleeping = 0;
    return 0;
}

int Thread_Join(ThreadRecord *thread, std::uint32_t milliseconds)
{
    if (!thread->Handle)
        return -1;
    WinAPI_EnsureLoaded();
    return WINAPI_PROC(WaitForSingleObject)(thread->Handle, milliseconds) == WAIT_OBJECT_0 ? 0 : -1;
}

void Thread_SleepMs(int milliseconds)
{
    WinAPI_EnsureLoaded();
    WINAPI_PROC(Sleep)(static_cast<DWORD>(milliseconds));
}

std::uint32_t Thread_CurrentId()
{
    WinAPI_EnsureLoaded();
    return WINAPI_PROC(GetCurrentThreadId)();
}

int Time_MilliCount()
{
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(timeGetTime))
        return -1;
    return static_cast<int>(WINAPI_PROC(timeGetTime)() & 0x7FFFFFFF);
}

// Before start-up has asked for it, the first use of the performance clock asks itself.
static void Time_EnsureFrequency()
{
    if (System.PerfFrequency == 0)
        System_QueryPerformanceFrequency();
}

std::uint64_t Time_PerfCount()
{
    WinAPI_EnsureLoaded();
    Time_EnsureFrequency();
    if (System.PerfAvailable)
    {
        LARGE_INTEGER count;
        WINAPI_PROC(QueryPerformanceCounter)(&count);
        return static_cast<std::uint64_t>(count.QuadPart);
    }
    if (WINAPI_HAS(timeGetTime))
        return WINAPI_PROC(timeGetTime)();
    return 0;
}

std::uint64_t Time_PerfFrequency()
{
    WinAPI_EnsureLoaded();
    Time_EnsureFrequency();
    return System.PerfAvailable ? static_cast<std::uint64_t>(System.PerfFrequency) : 1000;
}

std::uint64_t Time_MilliToPerf(std::uint64_t milliseconds)
{
    return Time_MulDiv128(Time_PerfFrequency(), milliseconds, 1000);
}

// a × b / divisor with the full 128-bit product; the quotient is taken as 64 bits.
std::uint64_t Time_MulDiv128(std::uint64_t a, std::uint64_t b, std::uint64_t divisor)
{
    if (divisor == 0)
        return 0;
    std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    std::uint64_t lowLow = aLow * bLow;
    std::uint64_t highLow = aHigh * bLow;
    std::uint64_t lowHigh = aLow * bHigh;
    std::uint64_t highHigh = aHigh * bHigh;
    std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFFu) + (lowHigh & 0xFFFFFFFFu);
    std::uint64_t productLow = (middle << 32) | (lowLow & 0xFFFFFFFFu);
    std::uint64_t productHigh = highHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32);

    if (productHigh == 0)
        return productLow / divisor;

    // Restoring division, one bit at a time; `carry` is the remainder's bit 64.
    std::uint64_t remainder = 0, quotient = 0;
    for (int bit = 127; bit >= 0; --bit)
    {
        std::uint64_t next = bit >= 64 ? (productHigh >> (bit - 64)) & 1 : (productLow >> bit) & 1;
        std::uint64_t carry = remainder >> 63;
        remainder = (remainder << 1) | next;
        if (carry || remainder >= divisor)
        {
            remainder -= divisor;
            if (bit < 64)
                quotient |= std::uint64_t(1) << bit;
        }
    }
    return quotient;
}

static void Time_CopyDate(DateRecord *date, const SYSTEMTIME *time)
{
    date->Year = time->wYear;
    date->Mon = time->wMonth;
    date->Day = time->wDay;
    date->Hour = time->wHour;
    date->Min = time->wMinute;
    date->Sec = time->wSecond;
}

int Time_LocalDate(DateRecord *date)
{
    WinAPI_EnsureLoaded();
    SYSTEMTIME time;
    WINAPI_PROC(GetLocalTime)(&time);
    Time_CopyDate(date, &time);
    return 0;
}

int Time_FileTimeToDate(std::uint64_t fileTime, DateRecord *date)
{
    WinAPI_EnsureLoaded();
    FILETIME utc, local;
    SYSTEMTIME time;
    utc.dwLowDateTime = static_cast<DWORD>(fileTime);
    utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    WINAPI_PROC(FileTimeToLocalFileTime)(&utc, &local);
    WINAPI_PROC(FileTimeToSystemTime)(&local, &time);
    Time_CopyDate(date, &time);
    return 0;
}
