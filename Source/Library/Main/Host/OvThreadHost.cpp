// Host side of the thread layer: recursive POSIX mutexes, events made of a mutex and a
// condition, POSIX threads with wake events, and the monotonic clock. Works before start-up,
// as the Windows side does: the log and the allocation layer lock before anything is started.
#include "OvThread.h"
#include <atomic>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

// Locks, events and threads are built on pthreads, and times are read from the monotonic clock. A
// lock lives in the bytes of its LockRecord, while events and the thread's shared state are heap
// objects behind handles. A thread uses two events: the record's WakeEvent, on which it sleeps,
// and Done, which tells a joiner that its function has returned. A new thread suspends itself
// first, so Thread_Start needs a Thread_Wake before the function runs, and Thread_Join must come
// before Thread_Close, which gives up the handle.
static_assert(sizeof(pthread_mutex_t) <= sizeof(((LockRecord *)0)->Section), "lock storage too small");

static pthread_mutex_t *Lock_Mutex(LockRecord *lock) { return reinterpret_cast<pthread_mutex_t *>(lock->Section); }

int Lock_Initialize(LockRecord *lock)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so the owning thread may enter again; each enter needs its own leave.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int result = pthread_mutex_init(Lock_Mutex(lock), &attributes);
    pthread_mutexattr_destroy(&attributes);
    std::memset(lock->File, 0, sizeof lock->File);
    lock->Line = 0;
    lock->ThreadID = 0;
    return result == 0 ? 0 : -1;
}

int Lock_Delete(LockRecord *lock) { return pthread_mutex_destroy(Lock_Mutex(lock)) == 0 ? 0 : -1; }

int Lock_Enter(LockRecord *lock, const char *file, int line)
{
    // The owner fields are written only once the mutex is held, so the lock itself guards them.
    // Lock_Leave does not clear them: they name the last thread to enter.
    pthread_mutex_lock(Lock_Mutex(lock));
    std::size_t length = 0;
    if (file)
    {
        // The search stops one byte short of the field, so a longer file name is cut and the zero
        // below still fits.
        const void *end = std::memchr(file, 0, sizeof lock->File - 1);
        length = end ? static_cast<std::size_t>(static_cast<const char *>(end) - file) : sizeof lock->File - 1;
        std::memcpy(lock->File, file, length);
    }
    lock->File[length] = 0;
    lock->Line = line;
    lock->ThreadID = Thread_CurrentId();
    return 0;
}

int Lock_Leave(LockRecord *lock) { return pthread_mutex_unlock(Lock_Mutex(lock)) == 0 ? 0 : -1; }

// An event as Windows has it: a flag under a mutex, with a condition for the waiters.
struct HostEvent
{
    pthread_mutex_t Mutex;
    pthread_cond_t Condition;
    int ManualReset;
    int Signalled;
};

OvEvent Event_Create(int manualReset, int initialState)
{
    HostEvent *ev = new (std::nothrow) HostEvent;
    if (!ev) return nullptr;
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Must be the clock that Event_Wait reads for its deadline, or timed waits would compare
    // unrelated times.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_mutex_init(&ev->Mutex, nullptr);
    pthread_cond_init(&ev->Condition, &attributes);
    pthread_condattr_destroy(&attributes);
    ev->ManualReset = manualReset ? 1 : 0;
    ev->Signalled = initialState ? 1 : 0;
    return ev;
}

int Event_Set(OvEvent handle)
{
    HostEvent *ev = static_cast<HostEvent *>(handle);
    if (!ev) return -1;
    pthread_mutex_lock(&ev->Mutex);
    ev->Signalled = 1;
    // An auto-reset event releases one waiter, a manual one all of them.
    if (ev->ManualReset) pthread_cond_broadcast(&ev->Condition);
    else pthread_cond_signal(&ev->Condition);
    pthread_mutex_unlock(&ev->Mutex);
    return 0;
}

int Event_Reset(OvEvent handle)
{
    HostEvent *ev = static_cast<HostEvent *>(handle);
    if (!ev) return -1;
    pthread_mutex_lock(&ev->Mutex);
    ev->Signalled = 0;
    pthread_mutex_unlock(&ev->Mutex);
    return 0;
}

// Returns 0 when signalled, 1 on a timeout and -1 for a null handle. A wait of 0 polls, as its
// deadline has already passed.
int Event_Wait(OvEvent handle, std::uint32_t milliseconds)
{
    HostEvent *ev = static_cast<HostEvent *>(handle);
    if (!ev) return -1;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // The nanoseconds must stay below one second, or the timed wait rejects the deadline. At 5.8 s
    // a wait of 1500 ms gives 6 s and 1300000000 ns, carried to 7.3 s.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&ev->Mutex);
    int timedOut = 0;
    // Condition waits can wake without cause, so the flag decides. A signal that arrives just as
    // the time runs out still counts as success.
    while (!ev->Signalled && !timedOut)
    {
        if (milliseconds == 0xFFFFFFFFu) pthread_cond_wait(&ev->Condition, &ev->Mutex);
        else timedOut = pthread_cond_timedwait(&ev->Condition, &ev->Mutex, &deadline) != 0 && !ev->Signalled;
    }
    // Cleared under the same mutex, so one set of an auto-reset event lets only one waiter
    // through.
    if (ev->Signalled && !ev->ManualReset) ev->Signalled = 0;
    pthread_mutex_unlock(&ev->Mutex);
    return timedOut ? 1 : 0;
}

int Event_Close(OvEvent handle)
{
    HostEvent *ev = static_cast<HostEvent *>(handle);
    // Null is accepted, which the clean-up in Thread_Start relies on. No thread may still be
    // waiting on the event.
    if (!ev) return 0;
    pthread_cond_destroy(&ev->Condition);
    pthread_mutex_destroy(&ev->Mutex);
    delete ev;
    return 0;
}

// The thread behind ThreadRecord::Handle. The thread and the record each hold a reference,
// so that closing the record of a running thread (as Windows allows) frees nothing the thread
// still uses.
struct HostThread
{
    pthread_t Id;
    OvEvent Done;         // manual-reset, set when the function has returned
    std::atomic<int> References;
    // Keeps a second Thread_Join from joining again, and the last release from detaching a joined
    // thread.
    int Joined;
};

static void HostThread_Release(HostThread *host)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // A thread that was not joined is detached, so that the system reclaims it when it ends.
    if (host->References.fetch_sub(1) != 1) return;
    if (!host->Joined) pthread_detach(host->Id);
    Event_Close(host->Done);
    delete host;
}

// Lets a thread find its own record; null on threads not started here, where Thread_SuspendCurrent
// returns -1.
static thread_local ThreadRecord *Thread_Current = nullptr;

static void *Thread_Entry(void *parameter)
{
    ThreadRecord *thread = static_cast<ThreadRecord *>(parameter);
    // Held in a local because Thread_Close may clear thread->Handle while the function runs.
    HostThread *host = static_cast<HostThread *>(thread->Handle);
    // Must precede the first suspension, which would otherwise fail at once and let the function
    // start without a wake.
    Thread_Current = thread;
    thread->ThreadID = Thread_CurrentId();
    // Runs the function only after the creator's first wake, as on Windows.
    Thread_SuspendCurrent();
    thread->Function(thread, thread->UserData);
    // The thread's reference is dropped only after this, so Done still exists while it is being
    // set.
    Event_Set(host->Done);
    HostThread_Release(host);
    return nullptr;
}

int Thread_Start(ThreadRecord *thread, ThreadFunction function, void *userData)
{
    thread->Function = function;
    thread->UserData = userData;
    thread->Sleeping = 0;
    thread->Handle = nullptr;
    // Auto-reset, so a wake that comes before the thread sleeps is kept for its next suspension;
    // several such wakes count as one.
    thread->WakeEvent = Event_Create(0, 0);
    HostThread *host = new (std::nothrow) HostThread;
    if (host) host->Done = Event_Create(1, 0);
    if (!thread->WakeEvent || !host || !host->Done)
    {
        if (host) Event_Close(host->Done);
        delete host;
        Event_Close(thread->WakeEvent);
        thread->WakeEvent = nullptr;
        return -1;
    }
    // Set before pthread_create, as the new thread may use the record and its reference at once.
    host->References = 2;
    host->Joined = 0;
    thread->Handle = host;
    thread->ThreadID = 0;
    if (pthread_create(&host->Id, nullptr, Thread_Entry, thread) != 0)
    {
        // No thread exists to hold the second reference, so the parts are freed directly and not
        // through HostThread_Release.
        Event_Close(host->Done);
        delete host;
        thread->Handle = nullptr;
        Event_Close(thread->WakeEvent);
        thread->WakeEvent = nullptr;
        return -1;
    }
    return 0;
}

int Thread_Wake(ThreadRecord *thread)
{
    // Read before the event is set, because the woken thread clears it.
    int wasSleeping = thread->Sleeping;
    if (thread->WakeEvent) Event_Set(thread->WakeEvent);
    return wasSleeping ? 1 : 0;
}

// Priorities need privileges on the host; the level is accepted and left as it is.
int Thread_SetPriorityLevel(ThreadRecord *, int) { return 0; }

// Neither stops the thread nor waits for it; it gives up the record's reference and wake event. A
// repeated call finds null handles and still returns 0.
int Thread_Close(ThreadRecord *thread)
{
    if (thread->Handle) HostThread_Release(static_cast<HostThread *>(thread->Handle));
    thread->Handle = nullptr;
    Event_Close(thread->WakeEvent);
    thread->WakeEvent = nullptr;
    return 0;
}

int Thread_HasHandle(const ThreadRecord *thread) { return thread->Handle != nullptr ? 1 : 0; }

int Thread_SuspendCurrent()
{
    ThreadRecord *thread = Thread_Current;
    if (!thread || !thread->WakeEvent) return -1;
    thread->Sleeping = 1;
    Event_Wait(thread->WakeEvent, 0xFFFFFFFFu);
    thread->Sleeping = 0;
    return 0;
}

int Thread_Join(ThreadRecord *thread, std::uint32_t milliseconds)
{
    HostThread *host = static_cast<HostThread *>(thread->Handle);
    if (!host) return -1;
    // Waiting on Done gives the join a time limit, which pthread_join lacks; afterwards only the
    // thread's last steps remain. A timeout returns -1, like a missing handle, and the call may be
    // repeated.
    if (Event_Wait(host->Done, milliseconds) != 0) return -1;
    if (!host->Joined)
    {
        pthread_join(host->Id, nullptr);
        host->Joined = 1;
    }
    return 0;
}

void Thread_SleepMs(int milliseconds)
{
    timespec time = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&time, nullptr);
}

std::uint32_t Thread_CurrentId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

static std::uint64_t Time_MonotonicNano()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// The mask keeps the count non-negative in an int; it returns to 0 after 2^31 ms, about 24.8 days.
int Time_MilliCount() { return static_cast<int>((Time_MonotonicNano() / 1000000u) & 0x7FFFFFFF); }
std::uint64_t Time_PerfCount() { return Time_MonotonicNano(); }
std::uint64_t Time_PerfFrequency() { return 1000000000u; }
std::uint64_t Time_MilliToPerf(std::uint64_t milliseconds) { return Time_MulDiv128(Time_PerfFrequency(), milliseconds, 1000); }

std::uint64_t Time_MulDiv128(std::uint64_t a, std::uint64_t b, std::uint64_t divisor)
{
    if (divisor == 0) return 0;
    // The 128-bit product cannot overflow: 1500 ms at 1000000000 per second gives 1500000000
    // ticks. Only the quotient is cut to 64 bits.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b / divisor);
}

static void Time_CopyDate(DateRecord *date, const tm *time)
{
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    date->Year = time->tm_year + 1900;
    date->Mon = time->tm_mon + 1;
    date->Day = time->tm_mday;
    date->Hour = time->tm_hour;
    date->Min = time->tm_min;
    date->Sec = time->tm_sec;
}

int Time_LocalDate(DateRecord *date)
{
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    Time_CopyDate(date, &local);
    return 0;
}

// A Windows file time counts 100 ns steps from 1601-01-01 (UTC).
int Time_FileTimeToDate(std::uint64_t fileTime, DateRecord *date)
{
    const std::uint64_t secondsTo1970 = 11644473600u;
    std::uint64_t seconds = fileTime / 10000000u;
    // Times before 1970 become 1970, since the unsigned subtraction would wrap; fractions of a
    // second were dropped above.
    time_t when = static_cast<time_t>(seconds > secondsTo1970 ? seconds - secondsTo1970 : 0);
    tm local;
    if (!localtime_r(&when, &local)) return -1;
    Time_CopyDate(date, &local);
    return 0;
}
