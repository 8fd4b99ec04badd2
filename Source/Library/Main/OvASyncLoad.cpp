// Asynchronous load queue: 32 workers (of which only the run limit work at once) and one
// on-demand thread take queued items oldest first; what must run on the main thread comes
// back as requests served by ProcessAsyncMainRequests from the pump and from every wait.
#include "OvASyncLoad.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvSystem.h"
#include "OvThread.h"
#include <cstddef>
#include <cstring>

static_assert(offsetof(AsyncLoadData, Data) <= ASYNCLOAD_HEADER_BYTES, "item header outgrew its room");

// Longest structure parameter: its 16-bit length field holds the size plus the field itself.
#define ASYNCLOAD_STRUCT_MAX (0xFFFF - 2)
// Time the main thread gives to requests per call before leaving the rest for the next one.
#define ASYNCLOAD_REQUEST_BUDGET_MS 2

struct AsyncThread
{
    ThreadRecord Thread;
    int EndFlag;
    int Busy;               // running an item
    int WaitingMainRequest; // its request has not been carried out yet
    int MainRequestPosted;  // asleep because of such a request
    int Suspended;
    int SuspendTime;
    AsyncLoadData *CurrentData;
};

static struct
{
    LockRecord AsyncLock;
    int AsyncInitialized;
    std::uint32_t AsyncMainThreadId;
    int AsyncThreadCount;
    int AsyncRunLimit;
    int AsyncRunningCount; // threads not asleep (the on-demand thread included)
    AsyncThread Threads[ASYNCLOAD_THREAD_NUM];

    AsyncLoadData *AsyncDataTable[ASYNCLOAD_QUEUE_MAX];
    int AsyncDataArea; // one past the highest slot used
    int AsyncDataCount;
    // Items not started yet, as a binary heap ordered oldest first, so that taking the next
    // item does not walk the whole table. WaitPos is a slot's place in it, -1 when absent.
    int WaitHeap[ASYNCLOAD_QUEUE_MAX];
    int WaitPos[ASYNCLOAD_QUEUE_MAX];
    int WaitCount;

    // At most one request per thread waits at a time (its thread sleeps until it is served), so
    // the queue's own limit is never what stops a request.
    MainThreadRequest *MainRequestQueue[ASYNCLOAD_MAIN_REQUEST_MAX];
    int MainRequestCount;
    int SuspendedForMainCount;
    std::uint64_t RequestBudget; // performance-counter ticks

    int LoadNowFlag;
    int LoadNowNumber;
    int AsyncCloseRequest;
} AsyncLoad;

#define ASYNC_LOCK() LOCK_ENTER(&AsyncLoad.AsyncLock)
#define ASYNC_UNLOCK() Lock_Leave(&AsyncLoad.AsyncLock)

// ---------------------------------------------------------------------------------------------
// Order of waiting items: earlier queue time first; on equal times the later slot first.
// The clock wraps at 31 bits, so times are compared by their difference.

static int AsyncLoad_TimeBefore(int a, int b)
{
    std::uint32_t d = ((std::uint32_t)a - (std::uint32_t)b) & 0x7FFFFFFF;
    return d >= 0x40000000;
}

static int AsyncLoad_Older(int slotA, int slotB)
{
    int a = AsyncLoad.AsyncDataTable[slotA]->QueueTime;
    int b = AsyncLoad.AsyncDataTable[slotB]->QueueTime;
    return a != b ? AsyncLoad_TimeBefore(a, b) : slotA > slotB;
}

static void AsyncLoad_HeapSet(int index, int slot)
{
    AsyncLoad.WaitHeap[index] = slot;
    AsyncLoad.WaitPos[slot] = index;
}

static void AsyncLoad_HeapUp(int index)
{
    int slot = AsyncLoad.WaitHeap[index];
    while (index > 0)
    {
        int parent = (index - 1) / 2;
        if (!AsyncLoad_Older(slot, AsyncLoad.WaitHeap[parent])) break;
        AsyncLoad_HeapSet(index, AsyncLoad.WaitHeap[parent]);
        index = parent;
    }
    AsyncLoad_HeapSet(index, slot);
}

static void AsyncLoad_HeapDown(int index)
{
    int slot = AsyncLoad.WaitHeap[index];
    for (;;)
    {
        int child = index * 2 + 1;
        if (child >= AsyncLoad.WaitCount) break;
        if (child + 1 < AsyncLoad.WaitCount && AsyncLoad_Older(AsyncLoad.WaitHeap[child + 1], AsyncLoad.WaitHeap[child])) ++child;
        if (!AsyncLoad_Older(AsyncLoad.WaitHeap[child], slot)) break;
        AsyncLoad_HeapSet(index, AsyncLoad.WaitHeap[child]);
        index = child;
    }
    AsyncLoad_HeapSet(index, slot);
}

static void AsyncLoad_HeapPush(int slot)
{
    AsyncLoad_HeapSet(AsyncLoad.WaitCount++, slot);
    AsyncLoad_HeapUp(AsyncLoad.WaitCount - 1);
}

static void AsyncLoad_HeapRemove(int slot)
{
    int index = AsyncLoad.WaitPos[slot];
    if (index < 0) return;
    AsyncLoad.WaitPos[slot] = -1;
    int last = AsyncLoad.WaitHeap[--AsyncLoad.WaitCount];
    if (index < AsyncLoad.WaitCount)
    {
        AsyncLoad_HeapSet(index, last);
        AsyncLoad_HeapUp(index);
        AsyncLoad_HeapDown(AsyncLoad.WaitPos[last]);
    }
}

// ---------------------------------------------------------------------------------------------
// Queue bookkeeping, under the lock.

// Takes an item out of the queue for good: its waiter is told and its block freed.
static void AsyncLoad_RemoveItem(int number)
{
    AsyncLoadData *item = AsyncLoad.AsyncDataTable[number];
    if (item->DoneFlag) *item->DoneFlag = 1;
    AsyncLoad_HeapRemove(number);
    AsyncLoad.AsyncDataTable[number] = nullptr;
    --AsyncLoad.AsyncDataCount;
    if (number == AsyncLoad.AsyncDataArea - 1)
    {
        int area = number;
        while (area > 0 && !AsyncLoad.AsyncDataTable[area - 1]) --area;
        AsyncLoad.AsyncDataArea = area;
    }
    OV_FREE(item);
}

static int AsyncLoad_ThreadExists(int t)
{
    const AsyncThread *th = &AsyncLoad.Threads[t];
    return Thread_HasHandle(&th->Thread) && !th->EndFlag;
}

// Workers running at the moment; the on-demand thread does not count against the limit.
static int AsyncLoad_RunningWorkers()
{
    const AsyncThread *onDemand = &AsyncLoad.Threads[ASYNCLOAD_ONDEMAND_THREAD];
    int onDemandRunning = AsyncLoad_ThreadExists(ASYNCLOAD_ONDEMAND_THREAD) && !onDemand->Suspended;
    return AsyncLoad.AsyncRunningCount - onDemandRunning;
}

// The thread's own wake event keeps a wake that comes before it reaches its sleep, so a
// resume is never lost and never has to be retried.
static void AsyncLoad_Resume(int t)
{
    AsyncThread *th = &AsyncLoad.Threads[t];
    th->Suspended = 0;
    ++AsyncLoad.AsyncRunningCount;
    Thread_Wake(&th->Thread);
}

// Wakes first a thread whose main-thread request has been carried out, then, while fewer
// than the run limit (plus the extra allowance) are running, one more worker. Returns the
// number of threads woken.
static int AsyncLoad_WakeThreads(int extra)
{
    int woken = 0;
    for (int t = 0; t < ASYNCLOAD_THREAD_NUM; ++t)
    {
        AsyncThread *th = &AsyncLoad.Threads[t];
        if (AsyncLoad_ThreadExists(t) && th->Suspended && th->Busy && th->MainRequestPosted && !th->WaitingMainRequest)
        {
            th->MainRequestPosted = 0;
            --AsyncLoad.SuspendedForMainCount;
            AsyncLoad_Resume(t);
            ++woken;
            break;
        }
    }
    if (AsyncLoad.AsyncRunningCount >= AsyncLoad.AsyncRunLimit + extra) return woken;

    // A worker put to sleep in the middle of an item goes before an idle one; among those,
    // the one holding the oldest item, else the one asleep longest.
    int busyPick = -1, idlePick = -1;
    for (int t = 0; t < ASYNCLOAD_WORKER_NUM; ++t)
    {
        const AsyncThread *th = &AsyncLoad.Threads[t];
        if (!AsyncLoad_ThreadExists(t) || !th->Suspended || th->WaitingMainRequest || th->MainRequestPosted) continue;
        if (th->Busy && th->CurrentData)
        {
            if (busyPick < 0 || AsyncLoad_TimeBefore(th->CurrentData->QueueTime, AsyncLoad.Threads[busyPick].CurrentData->QueueTime)) busyPick = t;
        }
        else if (idlePick < 0 || AsyncLoad_TimeBefore(th->SuspendTime, AsyncLoad.Threads[idlePick].SuspendTime))
            idlePick = t;
    }
    int pick = busyPick >= 0 ? busyPick : idlePick;
    if (pick < 0) return woken;
    AsyncLoad_Resume(pick);
    return woken + 1;
}

// Marks the calling thread asleep, releases the lock, sleeps until woken, retakes the lock.
static void AsyncLoad_Sleep(AsyncThread *self)
{
    self->Suspended = 1;
    self->SuspendTime = Time_MilliCount();
    --AsyncLoad.AsyncRunningCount;
    ASYNC_UNLOCK();
    Thread_SuspendCurrent();
    ASYNC_LOCK();
}

// ---------------------------------------------------------------------------------------------
// The threads.

// The next item for thread t, marked started, or null when it should sleep.
static AsyncLoadData *AsyncLoad_TakeItem(int t)
{
    if (t == ASYNCLOAD_ONDEMAND_THREAD)
    {
        if (!AsyncLoad.LoadNowFlag) return nullptr;
        AsyncLoadData *item = AsyncLoad.AsyncDataTable[AsyncLoad.LoadNowNumber];
        if (!item) AsyncLoad.LoadNowFlag = 0;
        return item;
    }
    if (AsyncLoad.AsyncDataArea == 0 || AsyncLoad.WaitCount == 0) return nullptr;
    // A worker resumed past the limit (its main-thread request came back while a stand-in
    // ran) steps aside at the end of its item.
    if (AsyncLoad_RunningWorkers() > AsyncLoad.AsyncRunLimit) return nullptr;
    int slot = AsyncLoad.WaitHeap[0];
    AsyncLoad_HeapRemove(slot);
    AsyncLoadData *item = AsyncLoad.AsyncDataTable[slot];
    item->Started = 1;
    return item;
}

static void AsyncLoad_ThreadMain(ThreadRecord *, void *userData)
{
    int t = (int)(std::intptr_t)userData;
    AsyncThread *self = &AsyncLoad.Threads[t];
    ASYNC_LOCK();
    while (!AsyncLoad.AsyncCloseRequest)
    {
        AsyncLoadData *item = AsyncLoad_TakeItem(t);
        if (!item)
        {
            AsyncLoad_Sleep(self);
            continue;
        }
        item->Started = 1;
        self->Busy = 1;
        self->CurrentData = item;
        ASYNC_UNLOCK();
        item->Function(item);
        ASYNC_LOCK();
        AsyncLoad_RemoveItem(item->QueueNumber);
        self->Busy = 0;
        self->CurrentData = nullptr;
        if (t == ASYNCLOAD_ONDEMAND_THREAD) AsyncLoad.LoadNowFlag = 0;
    }
    self->EndFlag = 1;
    --AsyncLoad.AsyncRunningCount;
    ASYNC_UNLOCK();
}

static int AsyncLoad_FindThread(std::uint32_t threadId)
{
    for (int t = 0; t < ASYNCLOAD_THREAD_NUM; ++t)
        if (Thread_HasHandle(&AsyncLoad.Threads[t].Thread) && AsyncLoad.Threads[t].Thread.ThreadID == threadId) return t;
    return -1;
}

static int AsyncLoad_OnMainThread()
{
    return AsyncLoad.AsyncInitialized && Thread_CurrentId() == AsyncLoad.AsyncMainThreadId;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle.

int InitializeAsyncLoad(std::uint32_t mainThreadId)
{
    if (AsyncLoad.AsyncInitialized) return -1;
    Log_AddText(OV_T("非同期読み込み処理の初期化..."));
    memset(&AsyncLoad, 0, sizeof AsyncLoad);
    memset(AsyncLoad.WaitPos, 0xFF, sizeof AsyncLoad.WaitPos);
    Lock_Initialize(&AsyncLoad.AsyncLock);
    AsyncLoad.AsyncMainThreadId = mainThreadId;
    AsyncLoad.RequestBudget = Time_MilliToPerf(ASYNCLOAD_REQUEST_BUDGET_MS);
    AsyncLoad.AsyncInitialized = 1;
    Log_AddText(OV_T("成功\n"));
    return 0;
}

int StartAsyncLoadThreads(int logicalProcessorCount)
{
    if (!AsyncLoad.AsyncInitialized) return -1;
    ASYNC_LOCK();
    for (int t = 0; t < ASYNCLOAD_THREAD_NUM; ++t)
        if (Thread_HasHandle(&AsyncLoad.Threads[t].Thread))
        {
            ASYNC_UNLOCK();
            return 0;
        }
    AsyncLoad.AsyncThreadCount = ASYNCLOAD_WORKER_NUM;
    // One processor is left to the main thread.
    int limit = AsyncLoad.AsyncRunLimit ? AsyncLoad.AsyncRunLimit : logicalProcessorCount - 1;
    AsyncLoad.AsyncRunLimit = limit < 1 ? 1 : limit > ASYNCLOAD_WORKER_NUM ? ASYNCLOAD_WORKER_NUM : limit;
    AsyncLoad.AsyncRunningCount = 0;
    memset(AsyncLoad.Threads, 0, sizeof AsyncLoad.Threads);
    for (int t = 0; t < ASYNCLOAD_THREAD_NUM; ++t)
    {
        AsyncThread *th = &AsyncLoad.Threads[t];
        // Every thread starts asleep and runs only once the waking procedure picks it.
        th->Suspended = 1;
        th->SuspendTime = Time_MilliCount();
        if (Thread_Start(&th->Thread, AsyncLoad_ThreadMain, (void *)(std::intptr_t)t) < 0)
        {
            ASYNC_UNLOCK();
            return -1;
        }
        Thread_SetPriorityLevel(&th->Thread, t == ASYNCLOAD_ONDEMAND_THREAD ? 2 : 1);
    }
    ASYNC_UNLOCK();
    Thread_SleepMs(16);
    return 0;
}

int CloseAsyncLoadThreads()
{
    if (!AsyncLoad.AsyncInitialized) return 0;
    ASYNC_LOCK();
    AsyncLoad.AsyncCloseRequest = 1;
    ASYNC_UNLOCK();
    // Every sleeping thread is woken to see the request; a worker inside an item finishes it
    // first, and may still need the main thread for that.
    for (;;)
    {
        int remaining = 0;
        ASYNC_LOCK();
        for (int t = 0; t < ASYNCLOAD_THREAD_NUM; ++t)
        {
            AsyncThread *th = &AsyncLoad.Threads[t];
            if (!AsyncLoad_ThreadExists(t)) continue;
            ++remaining;
            if (th->Suspended && !th->WaitingMainRequest && !th->MainRequestPosted) AsyncLoad_Resume(t);
        }
        ASYNC_UNLOCK();
        if (!remaining) break;
        ProcessAsyncMainRequests();
        Thread_SleepMs(1);
    }
    for (int t = 0; t < ASYNCLOAD_THREAD_NUM; ++t)
    {
        AsyncThread *th = &AsyncLoad.Threads[t];
        if (!Thread_HasHandle(&th->Thread)) continue;
        Thread_Join(&th->Thread, 0xFFFFFFFFu);
        Thread_Close(&th->Thread);
    }
    ASYNC_LOCK();
    AsyncLoad.AsyncCloseRequest = 0;
    AsyncLoad.AsyncRunningCount = 0;
    ASYNC_UNLOCK();
    return 0;
}

int TerminateAsyncLoad()
{
    if (!AsyncLoad.AsyncInitialized) return -1;
    CloseAsyncLoadThreads();
    // Items nobody will run any more must not stay behind in the allocation report.
    ASYNC_LOCK();
    for (int number = AsyncLoad.AsyncDataArea - 1; number >= 0; --number)
        if (AsyncLoad.AsyncDataTable[number]) AsyncLoad_RemoveItem(number);
    ASYNC_UNLOCK();
    Lock_Delete(&AsyncLoad.AsyncLock);
    AsyncLoad.AsyncInitialized = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Items and their parameters.

AsyncLoadData *AllocAsyncLoadData(int parameterBytes)
{
    if (parameterBytes < 0 || parameterBytes > 0x7FFFFFFF - ASYNCLOAD_HEADER_BYTES) return nullptr;
    int bytes = parameterBytes + ASYNCLOAD_HEADER_BYTES;
    AsyncLoadData *item = static_cast<AsyncLoadData *>(OV_ALLOC((std::size_t)bytes));
    if (!item)
    {
        Log_PrintfError(-1, OV_T("非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました"), bytes);
        return nullptr;
    }
    memset(item, 0, offsetof(AsyncLoadData, Data));
    item->QueueNumber = -1;
    return item;
}

int AddAsyncLoadParamInt(AsyncLoadData *item, int *offset, int value)
{
    if (item) memcpy(item->Data + *offset, &value, sizeof value);
    *offset += (int)sizeof value;
    return 0;
}

int AddAsyncLoadParamStruct(AsyncLoadData *item, int *offset, const void *data, int size)
{
    if (size < 0 || size > ASYNCLOAD_STRUCT_MAX) return -1;
    std::uint16_t length = (std::uint16_t)(size + 2);
    if (item)
    {
        memcpy(item->Data + *offset, &length, 2);
        if (size) memcpy(item->Data + *offset + 2, data, (std::size_t)size);
    }
    *offset += length;
    return 0;
}

int GetAsyncLoadParamInt(const void *area, int *offset)
{
    int value;
    memcpy(&value, static_cast<const unsigned char *>(area) + *offset, sizeof value);
    *offset += (int)sizeof value;
    return value;
}

const void *GetAsyncLoadParamStruct(const void *area, int *offset)
{
    const unsigned char *at = static_cast<const unsigned char *>(area) + *offset;
    std::uint16_t length;
    memcpy(&length, at, 2);
    *offset += length < 2 ? 2 : length;
    return at + 2;
}

// ---------------------------------------------------------------------------------------------
// The queue.

int AddAsyncLoadData(AsyncLoadData *item)
{
    if (!item || !AsyncLoad.AsyncInitialized) return -1;
    ASYNC_LOCK();
    if (AsyncLoad.AsyncDataCount >= ASYNCLOAD_QUEUE_MAX)
    {
        ASYNC_UNLOCK();
        Log_PrintfError(-1, OV_T("非同期読み込みデータの数が許容量を越えました終了します"));
        return -1;
    }
    int slot = AsyncLoad.AsyncDataArea;
    if (slot >= ASYNCLOAD_QUEUE_MAX)
        for (slot = 0; AsyncLoad.AsyncDataTable[slot]; ++slot) {}
    item->QueueNumber = slot;
    item->Started = 0;
    item->DoneFlag = nullptr;
    item->QueueTime = Time_MilliCount();
    if (slot == AsyncLoad.AsyncDataArea) ++AsyncLoad.AsyncDataArea;
    AsyncLoad.AsyncDataTable[slot] = item;
    ++AsyncLoad.AsyncDataCount;
    AsyncLoad_HeapPush(slot);
    AsyncLoad_WakeThreads(0);
    ASYNC_UNLOCK();
    // The number is returned rather than read back by the caller: a worker may already have
    // run and freed the item by the time the caller looks at it.
    return slot;
}

int CancelAsyncLoad(int queueNumber, int notStartedOnly)
{
    (void)notStartedOnly;
    if (!AsyncLoad.AsyncInitialized || queueNumber < 0 || queueNumber >= ASYNCLOAD_QUEUE_MAX) return -1;
    ASYNC_LOCK();
    AsyncLoadData *item = AsyncLoad.AsyncDataTable[queueNumber];
    int result = 0;
    if (!item)
        result = -1;
    else if (item->Started)
        // A running item's block is in use by its thread, so it is never taken away, with or
        // without the flag; it leaves the queue when its thread is done with it.
        result = -2;
    else
        AsyncLoad_RemoveItem(queueNumber);
    ASYNC_UNLOCK();
    return result;
}

// Waits, serving main-thread requests, until *flag (written under the lock) is set.
static void AsyncLoad_WaitFlag(const int *flag)
{
    for (;;)
    {
        ASYNC_LOCK();
        int done = *flag;
        ASYNC_UNLOCK();
        if (done) return;
        ProcessAsyncMainRequests();
        Thread_SleepMs(0);
    }
}

int LoadAsyncDataNow(int queueNumber)
{
    if (!AsyncLoad_OnMainThread() || queueNumber < 0 || queueNumber >= ASYNCLOAD_QUEUE_MAX) return -1;
    ASYNC_LOCK();
    AsyncLoadData *item = AsyncLoad.AsyncDataTable[queueNumber];
    if (!item)
    {
        ASYNC_UNLOCK();
        return -1;
    }
    AsyncThread *onDemand = &AsyncLoad.Threads[ASYNCLOAD_ONDEMAND_THREAD];
    int onDemandFree = AsyncLoad_ThreadExists(ASYNCLOAD_ONDEMAND_THREAD) && onDemand->Suspended && !onDemand->Busy && !AsyncLoad.LoadNowFlag;
    if (item->Started || !onDemandFree)
    {
        // Running already (or the on-demand thread is busy, when a request served by an
        // outer wait asks again): wait until the item has left the queue. An outer waiter's
        // flag is shared rather than replaced, so both see the end.
        int done = 0;
        if (!item->DoneFlag) item->DoneFlag = &done;
        const int *flag = item->DoneFlag;
        if (!item->Started) AsyncLoad_WakeThreads(0);
        ASYNC_UNLOCK();
        AsyncLoad_WaitFlag(flag);
        return 0;
    }
    AsyncLoad_HeapRemove(queueNumber);
    item->Started = 1;
    AsyncLoad.LoadNowNumber = queueNumber;
    AsyncLoad.LoadNowFlag = 1;
    AsyncLoad_Resume(ASYNCLOAD_ONDEMAND_THREAD);
    ASYNC_UNLOCK();

    // Once the pump reports that the application must end, messages are no longer pumped,
    // but the wait goes on: the item is half done and its thread still uses it.
    int pumping = 1;
    for (;;)
    {
        ASYNC_LOCK();
        int running = AsyncLoad.LoadNowFlag || !onDemand->Suspended;
        ASYNC_UNLOCK();
        if (!running) return 0;
        if (pumping && Window_ProcessMessages() != 0) pumping = 0;
        ProcessAsyncMainRequests();
        Thread_SleepMs(1);
    }
}

int ProcessAsyncMainRequests()
{
    if (!AsyncLoad_OnMainThread()) return -1;
    ASYNC_LOCK();
    std::uint64_t start = 0;
    int served = 0;
    while (AsyncLoad.MainRequestCount > 0)
    {
        if (served > 0 && Time_PerfCount() - start > AsyncLoad.RequestBudget) break;
        if (served == 0) start = Time_PerfCount();
        MainThreadRequest *request = AsyncLoad.MainRequestQueue[0];
        --AsyncLoad.MainRequestCount;
        memmove(&AsyncLoad.MainRequestQueue[0], &AsyncLoad.MainRequestQueue[1], sizeof(MainThreadRequest *) * (std::size_t)AsyncLoad.MainRequestCount);
        // Run without the lock: the request may take handle locks, and a thread holding one
        // of those may be waiting for this lock.
        ASYNC_UNLOCK();
        int result = request->Function(request);
        ASYNC_LOCK();
        request->Result = result;
        AsyncLoad.Threads[request->ThreadNumber].WaitingMainRequest = 0;
        AsyncLoad_WakeThreads(0);
        ++served;
    }
    if (AsyncLoad.AsyncDataCount > 0)
    {
        int limit = AsyncLoad.AsyncRunLimit == 1 ? 1 : AsyncLoad.AsyncRunLimit - 1;
        int wanted = AsyncLoad.AsyncDataCount < limit ? AsyncLoad.AsyncDataCount : limit;
        for (int missing = wanted - AsyncLoad.AsyncRunningCount; missing > 0; --missing)
            if (!AsyncLoad_WakeThreads(0)) break;
    }
    ASYNC_UNLOCK();
    return 0;
}

int RequestMainThread(MainThreadRequest *request)
{
    if (!AsyncLoad.AsyncInitialized || !request) return -1;
    ASYNC_LOCK();
    if (AsyncLoad.MainRequestCount >= ASYNCLOAD_MAIN_REQUEST_MAX)
    {
        ASYNC_UNLOCK();
        Log_PrintfError(-1, OV_T("非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します"));
        return -1;
    }
    int t = AsyncLoad_FindThread(Thread_CurrentId());
    if (t < 0)
    {
        ASYNC_UNLOCK();
        Log_PrintfError(-1, OV_T("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"));
        return -1;
    }
    AsyncThread *self = &AsyncLoad.Threads[t];
    request->Result = 0;
    request->ThreadNumber = t;
    AsyncLoad.MainRequestQueue[AsyncLoad.MainRequestCount++] = request;
    self->WaitingMainRequest = 1;
    // Another worker may run while this one waits.
    AsyncLoad_WakeThreads(1);
    self->MainRequestPosted = 1;
    ++AsyncLoad.SuspendedForMainCount;
    AsyncLoad_Sleep(self);
    int result = request->Result;
    ASYNC_UNLOCK();
    return result;
}

int GetAsyncLoadNum()
{
    if (!AsyncLoad.AsyncInitialized) return 0;
    ASYNC_LOCK();
    int count = AsyncLoad.AsyncDataCount;
    ASYNC_UNLOCK();
    return count;
}

int GetAsyncLoadRunLimit()
{
    return AsyncLoad.AsyncRunLimit;
}

int IsAsyncLoadThread()
{
    if (!AsyncLoad.AsyncInitialized) return 0;
    ASYNC_LOCK();
    int t = AsyncLoad_FindThread(Thread_CurrentId());
    ASYNC_UNLOCK();
    return t >= 0;
}
