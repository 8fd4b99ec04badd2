// Windows side of the thread layer: critical sections, threads with wake events, clocks.
// Provisional: calls Windows directly until the Windows API table is in place.
#include "OvThread.h"
#include <windows.h>
#include <cstring>

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(((LockRecord *)0)->Section), "lock storage too small");

int Lock_Initialize(LockRecord *lock)
{
    InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(lock->Section));
    lock->File[0] = 0;
    return 0;
}
int Lock_Delete(LockRecord *lock) { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(lock->Section)); return 0; }
int Lock_Enter(LockRecord *lock, const char *file, int line)
{
    DWORD id = GetCurrentThreadId();
    EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(lock->Section));
    size_t n = file ? strlen(file) : 0;
    if (n > 511) n = 511;
    if (n) memcpy(lock->File, file, n);
    lock->File[n] = 0;
    lock->Line = line;
    lock->ThreadID = id;
    return 0;
}
int Lock_Leave(LockRecord *lock) { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(lock->Section)); return 0; }

OvEvent Event_Create(int manualReset, int initialState) { return CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr); }
int Event_Set(OvEvent ev) { return SetEvent(ev) ? 0 : -1; }
int Event_Reset(OvEvent ev) { return ResetEvent(ev) ? 0 : -1; }
int Event_Wait(OvEvent ev, std::uint32_t ms)
{
    DWORD r = WaitForSingleObject(ev, ms);
    return r == WAIT_OBJECT_0 ? 0 : r == WAIT_TIMEOUT ? 1 : -1;
}
int Event_Close(OvEvent ev) { if (ev) CloseHandle(ev); return 0; }

static thread_local ThreadRecord *Thread_Current = nullptr;

static DWORD WINAPI Thread_Entry(LPVOID param)
{
    ThreadRecord *t = static_cast<ThreadRecord *>(param);
    Thread_Current = t;
    Thread_SuspendCurrent();
    t->Function(t, t->UserData);
    return 0;
}

int Thread_Start(ThreadRecord *t, ThreadFunction function, void *userData)
{
    t->Function = function;
    t->UserData = userData;
    t->Sleeping = 0;
    t->WakeEvent = Event_Create(0, 0);
    if (!t->WakeEvent) return -1;
    DWORD id = 0;
    t->Handle = CreateThread(nullptr, 0, Thread_Entry, t, 0, &id);
    t->ThreadID = id;
    if (!t->Handle) { Event_Close(t->WakeEvent); t->WakeEvent = nullptr; return -1; }
    return 0;
}
int Thread_Wake(ThreadRecord *t)
{
    int wasSleeping = t->Sleeping;
    SetEvent(t->WakeEvent);
    return wasSleeping ? 1 : 0;
}
int Thread_SetPriorityLevel(ThreadRecord *t, int level)
{
    static const int levels[4] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_HIGHEST};
    if (level >= 0 && level < 4) SetThreadPriority(t->Handle, levels[level]);
    return 0;
}
int Thread_Close(ThreadRecord *t)
{
    if (t->Handle) CloseHandle(t->Handle);
    t->Handle = nullptr;
    if (t->WakeEvent) CloseHandle(t->WakeEvent);
    t->WakeEvent = nullptr;
    return 0;
}
int Thread_HasHandle(const ThreadRecord *t) { return t->Handle != nullptr; }
int Thread_SuspendCurrent()
{
    ThreadRecord *t = Thread_Current;
    if (!t) return -1;
    t->Sleeping = 1;
    WaitForSingleObject(t->WakeEvent, INFINITE);
    t->Sleeping = 0;
    return 0;
}
int Thread_Join(ThreadRecord *t, std::uint32_t ms) { return t->Handle && WaitForSingleObject(t->Handle, ms) == WAIT_OBJECT_0 ? 0 : -1; }
void Thread_SleepMs(int ms) { Sleep(ms); }
std::uint32_t Thread_CurrentId() { return GetCurrentThreadId(); }

int Time_MilliCount() { return static_cast<int>(GetTickCount() & 0x7FFFFFFF); }
std::uint64_t Time_PerfCount() { LARGE_INTEGER v; QueryPerformanceCounter(&v); return v.QuadPart; }
std::uint64_t Time_PerfFrequency() { LARGE_INTEGER v; QueryPerformanceFrequency(&v); return v.QuadPart; }
std::uint64_t Time_MulDiv128(std::uint64_t a, std::uint64_t b, std::uint64_t d) { return (std::uint64_t)((unsigned __int128)a * b / d); }
std::uint64_t Time_MilliToPerf(std::uint64_t ms) { return Time_MulDiv128(Time_PerfFrequency(), ms, 1000); }
int Time_LocalDate(DateRecord *d)
{
    SYSTEMTIME st; GetLocalTime(&st);
    d->Year = st.wYear; d->Mon = st.wMonth; d->Day = st.wDay; d->Hour = st.wHour; d->Min = st.wMinute; d->Sec = st.wSecond;
    return 0;
}
int Time_FileTimeToDate(std::uint64_t fileTime, DateRecord *d)
{
    FILETIME ft, lt; SYSTEMTIME st;
    ft.dwLowDateTime = (DWORD)fileTime; ft.dwHighDateTime = (DWORD)(fileTime >> 32);
    FileTimeToLocalFileTime(&ft, &lt); FileTimeToSystemTime(&lt, &st);
    d->Year = st.wYear; d->Mon = st.wMonth; d->Day = st.wDay; d->Hour = st.wHour; d->Min = st.wMinute; d->Sec = st.wSecond;
    return 0;
}
