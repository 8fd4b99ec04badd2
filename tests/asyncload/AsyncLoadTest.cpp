// Asynchronous loader: parameter packing, run order and run limit, main-thread requests served
// by the pump side and by wait loops, cancelling and waiting on handle deletion, the on-demand
// thread, a full queue, and a large batch that leaves no block behind.
#include <gtest/gtest.h>
#include "OvASyncLoad.h"
#include "OvHandle.h"
#include "OvMemory.h"
#include "OvThread.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A unit of test work: the queued item carries a pointer to it.
struct Job
{
    void (*Body)(Job *job) = nullptr;
    void *Context = nullptr;
    int Id = 0;
    int Handle = -1;
    std::atomic<int> Started{0};
    std::atomic<int> Done{0};
    std::atomic<int> Release{0};
    std::atomic<std::uint32_t> Thread{0};
    int Result = 0;
};

void Job_Run(AsyncLoadData *item)
{
    int offset = 0;
    Job *job;
    memcpy(&job, GetAsyncLoadParamStruct(item->Data, &offset), sizeof job);
    job->Thread = Thread_CurrentId();
    job->Started = 1;
    if (job->Body) job->Body(job);
    job->Done = 1;
}

// Queues the job; itemOut (optional) receives the block, which the caller may look at only
// while no thread can have started it.
int QueueJob(Job *job, AsyncLoadData **itemOut = nullptr)
{
    int size = 0;
    EXPECT_EQ(0, AddAsyncLoadParamStruct(nullptr, &size, &job, sizeof job));
    AsyncLoadData *item = AllocAsyncLoadData(size);
    int offset = 0;
    AddAsyncLoadParamStruct(item, &offset, &job, sizeof job);
    item->Function = Job_Run;
    int number = AddAsyncLoadData(item);
    if (number < 0) OV_FREE(item);
    if (itemOut) *itemOut = number < 0 ? nullptr : item;
    return number;
}

// Holds its worker until released.
void Body_Block(Job *job)
{
    while (!job->Release) Thread_SleepMs(1);
}

template <class F> bool ServeUntil(F done, int timeoutMs = 20000)
{
    int start = Time_MilliCount();
    while (!done())
    {
        if (Time_MilliCount() - start > timeoutMs) return false;
        ProcessAsyncMainRequests();
        Thread_SleepMs(1);
    }
    return true;
}

bool Drain()
{
    return ServeUntil([] { return GetAsyncLoadNum() == 0; });
}

struct TestRecord
{
    HandleHeader Header;
    int Value;
    std::uint32_t SetOn;
};
const int TestType = 2;

class AsyncLoadTest : public ::testing::Test
{
protected:
    int AllocStart = 0;
    std::uint32_t MainId = 0;

    void SetUp() override
    {
        AllocStart = MemGetTotalAllocNum();
        MainId = Thread_CurrentId();
        ASSERT_EQ(0, InitializeAsyncLoad(MainId));
        ASSERT_EQ(0, InitHandleType(TestType, sizeof(TestRecord), 16384, nullptr, nullptr, OV_T("Test")));
    }
    void Start(int processors) { ASSERT_EQ(0, StartAsyncLoadThreads(processors)); }
    void TearDown() override
    {
        EXPECT_TRUE(Drain());
        EXPECT_EQ(0, CloseAsyncLoadThreads());
        EXPECT_EQ(0, TermHandleType(TestType));
        EXPECT_EQ(0, TerminateAsyncLoad());
        EXPECT_EQ(-1, TerminateAsyncLoad());
        EXPECT_EQ(AllocStart, MemGetTotalAllocNum());
    }
    // A handle whose load is queued: marked pending first, then tied to its queue entry.
    int QueueHandleJob(Job *job)
    {
        job->Handle = CreateHandle(TestType, 1, -1);
        int number = QueueJob(job);
        SetHandleLoadQueueNumber(job->Handle, number);
        return number;
    }
};

TEST(AsyncLoadParams, Params_MeasuredThenPackedThenReadBack)
{
    const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    int size = 0;
    AddAsyncLoadParamInt(nullptr, &size, -77);
    EXPECT_EQ(0, AddAsyncLoadParamStruct(nullptr, &size, bytes, sizeof bytes));
    EXPECT_EQ(12, size);

    AsyncLoadData *item = AllocAsyncLoadData(size);
    ASSERT_NE(nullptr, item);
    int offset = 0;
    AddAsyncLoadParamInt(item, &offset, -77);
    AddAsyncLoadParamStruct(item, &offset, bytes, sizeof bytes);
    EXPECT_EQ(12, offset);
    offset = 0;
    EXPECT_EQ(-77, GetAsyncLoadParamInt(item->Data, &offset));
    EXPECT_EQ(0, memcmp(bytes, GetAsyncLoadParamStruct(item->Data, &offset), sizeof bytes));
    EXPECT_EQ(12, offset);
    OV_FREE(item);

    // The length field is 16 bits and counts itself: larger structures are refused, not cut.
    const struct { int Size; int Result; int Advance; } cases[] = {
        {0, 0, 2}, {65533, 0, 65535}, {65534, -1, 0}, {70000, -1, 0}, {-1, -1, 0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.Size);
        int at = 8;
        EXPECT_EQ(c.Result, AddAsyncLoadParamStruct(nullptr, &at, bytes, c.Size));
        EXPECT_EQ(8 + c.Advance, at);
    }
    std::vector<unsigned char> big(65533, 0x5A);
    size = 0;
    AddAsyncLoadParamStruct(nullptr, &size, big.data(), (int)big.size());
    item = AllocAsyncLoadData(size);
    offset = 0;
    AddAsyncLoadParamStruct(item, &offset, big.data(), (int)big.size());
    offset = 0;
    EXPECT_EQ(0, memcmp(big.data(), GetAsyncLoadParamStruct(item->Data, &offset), big.size()));
    EXPECT_EQ(size, offset);
    OV_FREE(item);
    EXPECT_EQ(nullptr, AllocAsyncLoadData(-1));
}

// Counts the item bodies running at the same moment.
std::atomic<int> g_Active{0};
std::atomic<int> g_MaxActive{0};
void Body_Overlap(Job *)
{
    int now = ++g_Active;
    for (int seen = g_MaxActive; now > seen && !g_MaxActive.compare_exchange_weak(seen, now);) {}
    Thread_SleepMs(2);
    --g_Active;
}

TEST_F(AsyncLoadTest, Loader_NoMoreWorkersRunThanTheLimit)
{
    const struct { int Processors; int Limit; } cases[] = {{1, 1}, {2, 1}, {4, 3}, {64, 32}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.Processors);
        Start(c.Processors);
        EXPECT_EQ(c.Limit, GetAsyncLoadRunLimit());
        g_Active = 0;
        g_MaxActive = 0;
        std::vector<Job> jobs(60);
        for (Job &job : jobs)
        {
            job.Body = Body_Overlap;
            ASSERT_GE(QueueJob(&job), 0);
        }
        ASSERT_TRUE(Drain());
        for (Job &job : jobs) EXPECT_EQ(1, job.Done.load());
        EXPECT_LE(g_MaxActive.load(), c.Limit);
        if (c.Limit > 1)
        {
            EXPECT_GE(g_MaxActive.load(), 2); // they do run side by side
        }
        ASSERT_EQ(0, CloseAsyncLoadThreads());
        ASSERT_EQ(0, TerminateAsyncLoad()); // the limit is run-time state, chosen afresh
        ASSERT_EQ(0, InitializeAsyncLoad(MainId));
    }
}

std::mutex g_OrderLock;
std::vector<int> g_Order;
void Body_RecordOrder(Job *job)
{
    std::lock_guard<std::mutex> guard(g_OrderLock);
    g_Order.push_back(job->Id);
}

TEST_F(AsyncLoadTest, Loader_OldestItemsRunFirstLaterSlotOnEqualTimes)
{
    Start(2); // one worker
    Job blocker;
    blocker.Body = Body_Block;
    QueueJob(&blocker);
    ASSERT_TRUE(ServeUntil([&] { return blocker.Started.load() == 1; }));

    // Three groups queued 6 ms apart while the only worker is held; inside a group the items
    // are queued back to back, mostly within one millisecond.
    struct Queued { int Id, Slot, Time; };
    std::vector<Queued> queued;
    std::vector<Job> jobs(9);
    g_Order.clear();
    for (int i = 0; i < 9; ++i)
    {
        if (i && i % 3 == 0) Thread_SleepMs(6);
        jobs[i].Id = i;
        jobs[i].Body = Body_RecordOrder;
        AsyncLoadData *item;
        int slot = QueueJob(&jobs[i], &item);
        ASSERT_GE(slot, 0);
        queued.push_back({i, slot, item->QueueTime});
    }
    EXPECT_LT(queued[2].Time, queued[3].Time);
    EXPECT_LT(queued[5].Time, queued[6].Time);

    std::vector<Queued> expected = queued;
    std::sort(expected.begin(), expected.end(), [](const Queued &a, const Queued &b) {
        return a.Time != b.Time ? a.Time < b.Time : a.Slot > b.Slot;
    });
    blocker.Release = 1;
    ASSERT_TRUE(Drain());
    ASSERT_EQ(9u, g_Order.size());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i].Id, g_Order[i]) << "position " << i;
}

struct Ask
{
    MainThreadRequest Header;
    std::uint32_t RanOn;
};
int Request_Answer(MainThreadRequest *request)
{
    reinterpret_cast<Ask *>(request)->RanOn = Thread_CurrentId();
    return 42;
}
void Body_AskMain(Job *job)
{
    Ask ask = {};
    ask.Header.Function = Request_Answer;
    job->Result = RequestMainThread(&ask.Header);
    job->Context = reinterpret_cast<void *>((std::uintptr_t)ask.RanOn);
}

TEST_F(AsyncLoadTest, Loader_MainThreadRequestCarriedOutByProcess)
{
    Start(2);
    Job job;
    job.Body = Body_AskMain;
    QueueJob(&job);
    // Nothing serves the request until the main thread asks for requests.
    Thread_SleepMs(30);
    EXPECT_EQ(0, job.Done.load());
    ASSERT_TRUE(ServeUntil([&] { return job.Done.load() == 1; }));
    EXPECT_EQ(42, job.Result);
    EXPECT_EQ(MainId, (std::uint32_t)(std::uintptr_t)job.Context);
    EXPECT_NE(MainId, job.Thread.load());

    // From the main thread itself (or any other thread of ours) a request is refused.
    Ask ask = {};
    ask.Header.Function = Request_Answer;
    EXPECT_EQ(-1, RequestMainThread(&ask.Header));
    EXPECT_EQ(0u, ask.RanOn);
    // Only the main thread serves requests.
    int fromOther = 0;
    std::thread other([&] { fromOther = ProcessAsyncMainRequests(); });
    other.join();
    EXPECT_EQ(-1, fromOther);
}

struct Fill
{
    MainThreadRequest Header;
    int Handle;
};
int Request_FillRecord(MainThreadRequest *request)
{
    TestRecord *record = reinterpret_cast<TestRecord *>(GetHandleRecord(reinterpret_cast<Fill *>(request)->Handle));
    record->SetOn = Thread_CurrentId();
    record->Value = 7;
    return 0;
}
// A load that needs the main thread halfway, then finishes its handle.
void Body_LoadThroughMain(Job *job)
{
    Thread_SleepMs(20);
    Fill fill = {};
    fill.Header.Function = Request_FillRecord;
    fill.Handle = job->Handle;
    job->Result = RequestMainThread(&fill.Header);
    FinishPendingLoad(job->Handle);
}

TEST_F(AsyncLoadTest, Loader_WaitLoopsServeMainThreadRequests)
{
    Start(2);
    // Waiting for a handle's load, and deleting a handle whose load runs: both must carry out
    // the worker's request, or they would wait for ever.
    const struct { const char *Name; int (*Wait)(int); int StaysValid; } cases[] = {
        {"wait", WaitHandleLoad, 1},
        {"delete", DeleteHandle, 0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.Name);
        Job job;
        job.Body = Body_LoadThroughMain;
        QueueHandleJob(&job);
        while (!job.Started) Thread_SleepMs(1);
        TestRecord *record = reinterpret_cast<TestRecord *>(GetHandleRecord(job.Handle));
        if (c.StaysValid)
        {
            ASSERT_EQ(0, c.Wait(job.Handle));
            EXPECT_EQ(7, record->Value);
            EXPECT_EQ(MainId, record->SetOn);
            EXPECT_EQ(0, record->Header.PendingLoadCount);
        }
        else
        {
            ASSERT_EQ(0, c.Wait(job.Handle));
            EXPECT_EQ(nullptr, GetHandleRecord(job.Handle));
        }
        EXPECT_EQ(0, job.Result);
        ASSERT_TRUE(ServeUntil([&] { return job.Done.load() == 1; }));
    }
}

int g_DeletedValue = -1;
int RememberValue(HandleHeader *record)
{
    g_DeletedValue = reinterpret_cast<TestRecord *>(record)->Value;
    return 0;
}
void Body_SlowFill(Job *job)
{
    Thread_SleepMs(50);
    reinterpret_cast<TestRecord *>(GetHandleRecord(job->Handle))->Value = 5;
    FinishPendingLoad(job->Handle);
}

TEST_F(AsyncLoadTest, Loader_DeleteCancelsQueuedLoadAndWaitsForRunningOne)
{
    ASSERT_EQ(0, TermHandleType(TestType));
    ASSERT_EQ(0, InitHandleType(TestType, sizeof(TestRecord), 64, nullptr, RememberValue, OV_T("Test")));
    Start(2);
    Job running, queued, blocker;
    running.Body = Body_SlowFill;
    QueueHandleJob(&running);
    ASSERT_TRUE(ServeUntil([&] { return running.Started.load() == 1; }));
    // The blocker is the older of the two waiting items, so it runs next.
    blocker.Body = Body_Block;
    QueueJob(&blocker);
    Thread_SleepMs(3);
    queued.Body = Body_SlowFill;
    QueueHandleJob(&queued);

    // Running: the delete returns only once the load has finished the record.
    g_DeletedValue = -1;
    ASSERT_EQ(0, DeleteHandle(running.Handle));
    EXPECT_EQ(5, g_DeletedValue);

    // Queued behind the blocker: cancelled and deleted at once; its work never runs.
    ASSERT_TRUE(ServeUntil([&] { return blocker.Started.load() == 1; }));
    int before = GetAsyncLoadNum();
    g_DeletedValue = -1;
    ASSERT_EQ(0, DeleteHandle(queued.Handle));
    EXPECT_EQ(0, g_DeletedValue);
    EXPECT_EQ(before - 1, GetAsyncLoadNum());
    blocker.Release = 1;
    ASSERT_TRUE(Drain());
    EXPECT_EQ(0, queued.Started.load());
}

TEST_F(AsyncLoadTest, Loader_CancelResults)
{
    Start(2);
    Job blocker, waiting;
    blocker.Body = Body_Block;
    int running = QueueJob(&blocker);
    ASSERT_TRUE(ServeUntil([&] { return blocker.Started.load() == 1; }));
    int queued = QueueJob(&waiting);

    EXPECT_EQ(-2, CancelAsyncLoad(running, 1));
    EXPECT_EQ(-2, CancelAsyncLoad(running, 0)); // a running item's block is never pulled away
    EXPECT_EQ(0, CancelAsyncLoad(queued, 1));
    EXPECT_EQ(-1, CancelAsyncLoad(queued, 1));
    EXPECT_EQ(-1, CancelAsyncLoad(-1, 1));
    EXPECT_EQ(-1, CancelAsyncLoad(ASYNCLOAD_QUEUE_MAX, 1));
    EXPECT_EQ(1, GetAsyncLoadNum());
    blocker.Release = 1;
    ASSERT_TRUE(Drain());
    EXPECT_EQ(0, waiting.Started.load());
}

TEST_F(AsyncLoadTest, Loader_LoadNowRunsAQueuedItemOnTheOnDemandThread)
{
    Start(2);
    Job blocker, urgent, urgentAsking;
    blocker.Body = Body_Block;
    int held = QueueJob(&blocker);
    ASSERT_TRUE(ServeUntil([&] { return blocker.Started.load() == 1; }));

    int number = QueueJob(&urgent);
    ASSERT_EQ(0, LoadAsyncDataNow(number));
    EXPECT_EQ(1, urgent.Done.load());
    EXPECT_NE(blocker.Thread.load(), urgent.Thread.load());
    EXPECT_EQ(0, blocker.Done.load());
    EXPECT_EQ(-1, LoadAsyncDataNow(number)); // gone

    // Its wait carries out the on-demand thread's own request.
    urgentAsking.Body = Body_AskMain;
    ASSERT_EQ(0, LoadAsyncDataNow(QueueJob(&urgentAsking)));
    EXPECT_EQ(42, urgentAsking.Result);

    // On an item a worker runs: waits until the worker has removed it.
    std::thread releaser([&] { Thread_SleepMs(40); blocker.Release = 1; });
    ASSERT_EQ(0, LoadAsyncDataNow(held));
    EXPECT_EQ(1, blocker.Done.load());
    releaser.join();
    EXPECT_EQ(-1, LoadAsyncDataNow(-1));
    int fromOther = 0;
    Job late;
    int lateNumber = QueueJob(&late);
    std::thread other([&] { fromOther = LoadAsyncDataNow(lateNumber); });
    other.join();
    EXPECT_EQ(-1, fromOther);
    // The item stays queued for a worker: it lives on this frame, so wait until it has run.
    ASSERT_TRUE(ServeUntil([&] { return late.Done.load() == 1; }));
}

TEST_F(AsyncLoadTest, Loader_FullQueueRefusesAndReusesFreedSlots)
{
    Start(2);
    Job blocker;
    blocker.Body = Body_Block;
    QueueJob(&blocker);
    ASSERT_TRUE(ServeUntil([&] { return blocker.Started.load() == 1; }));
    std::vector<Job> jobs(ASYNCLOAD_QUEUE_MAX);
    for (int i = 1; i < ASYNCLOAD_QUEUE_MAX; ++i) ASSERT_EQ(i, QueueJob(&jobs[i]));
    EXPECT_EQ(ASYNCLOAD_QUEUE_MAX, GetAsyncLoadNum());
    EXPECT_EQ(-1, QueueJob(&jobs[0])); // refused; the caller keeps (here: frees) its block
    ASSERT_EQ(0, CancelAsyncLoad(5, 1));
    EXPECT_EQ(5, QueueJob(&jobs[5]));
    blocker.Release = 1;
    ASSERT_TRUE(Drain());
    EXPECT_EQ(0, jobs[0].Started.load());
    EXPECT_EQ(1, jobs[5].Done.load());
}

void Body_FillFromParams(AsyncLoadData *item)
{
    int offset = 0;
    int handle = GetAsyncLoadParamInt(item->Data, &offset);
    int value;
    memcpy(&value, GetAsyncLoadParamStruct(item->Data, &offset), sizeof value);
    reinterpret_cast<TestRecord *>(GetHandleRecord(handle))->Value = value;
    FinishPendingLoad(handle);
}

TEST_F(AsyncLoadTest, Loader_TenThousandItemsCompleteAndLeaveNoBlock)
{
    Start(4);
    const int count = 10000;
    std::vector<int> handles(count);
    for (int i = 0; i < count; ++i)
    {
        int handle = CreateHandle(TestType, 1, -1);
        ASSERT_GE(handle, 0);
        handles[i] = handle;
        int value = i * 3 + 1;
        int size = 0;
        AddAsyncLoadParamInt(nullptr, &size, handle);
        AddAsyncLoadParamStruct(nullptr, &size, &value, sizeof value);
        AsyncLoadData *item = AllocAsyncLoadData(size);
        int offset = 0;
        AddAsyncLoadParamInt(item, &offset, handle);
        AddAsyncLoadParamStruct(item, &offset, &value, sizeof value);
        item->Function = Body_FillFromParams;
        int number = AddAsyncLoadData(item);
        ASSERT_GE(number, 0);
        SetHandleLoadQueueNumber(handle, number);
    }
    ASSERT_TRUE(Drain());
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ(0, WaitHandleLoad(handles[i]));
        const TestRecord *record = reinterpret_cast<const TestRecord *>(GetHandleRecord(handles[i]));
        ASSERT_EQ(i * 3 + 1, record->Value) << i;
        ASSERT_EQ(0, record->Header.PendingLoadCount);
    }
    EXPECT_EQ(0, DeleteAllHandles(TestType, nullptr));
    // TearDown ends everything and compares the allocation count with the start.
}

// Every fourth load needs the main thread; the main thread meanwhile deletes, waits for and
// pulls forward loads in no particular order.
void Body_Mixed(Job *job)
{
    if (job->Id % 4 == 0)
    {
        Fill fill = {};
        fill.Header.Function = Request_FillRecord;
        fill.Handle = job->Handle;
        job->Result = RequestMainThread(&fill.Header);
    }
    FinishPendingLoad(job->Handle);
}

TEST_F(AsyncLoadTest, Loader_MixedTrafficSettles)
{
    Start(4);
    const int count = 2000;
    std::vector<Job> jobs(count);
    std::vector<int> numbers(count);
    for (int i = 0; i < count; ++i)
    {
        jobs[i].Id = i;
        jobs[i].Body = Body_Mixed;
        numbers[i] = QueueHandleJob(&jobs[i]);
        ASSERT_GE(numbers[i], 0);
    }
    for (int i = count - 1; i >= 0; --i)
    {
        if (i % 7 == 0)
            EXPECT_EQ(0, DeleteHandle(jobs[i].Handle));
        else if (i % 11 == 0)
            LoadAsyncDataNow(numbers[i]); // -1 once the item is gone already
        else
            EXPECT_EQ(0, WaitHandleLoad(jobs[i].Handle));
    }
    ASSERT_TRUE(Drain());
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(i);
        const TestRecord *record = reinterpret_cast<const TestRecord *>(GetHandleRecord(jobs[i].Handle));
        if (i % 7 == 0)
        {
            EXPECT_EQ(nullptr, record);
            EXPECT_EQ(jobs[i].Started.load(), jobs[i].Done.load()); // cancelled, or finished first
            continue;
        }
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(1, jobs[i].Done.load());
        EXPECT_EQ(0, record->Header.PendingLoadCount);
        if (i % 4 == 0)
        {
            EXPECT_EQ(MainId, record->SetOn);
        }
    }
}

TEST_F(AsyncLoadTest, Loader_CloseServesAWorkerWaitingForTheMainThread)
{
    Start(2);
    Job job;
    job.Body = Body_AskMain;
    QueueJob(&job);
    while (!job.Started) Thread_SleepMs(1);
    Thread_SleepMs(10);
    ASSERT_EQ(0, CloseAsyncLoadThreads());
    EXPECT_EQ(1, job.Done.load());
    EXPECT_EQ(42, job.Result);
    // Items left in the queue stay for a restart.
    Job later;
    QueueJob(&later);
    Thread_SleepMs(20);
    EXPECT_EQ(0, later.Started.load());
    Start(2);
    ASSERT_TRUE(ServeUntil([&] { return later.Done.load() == 1; }));
}

TEST_F(AsyncLoadTest, Loader_TerminateFreesItemsNobodyRan)
{
    Start(2);
    ASSERT_EQ(0, CloseAsyncLoadThreads());
    Job never;
    ASSERT_GE(QueueJob(&never), 0);
    ASSERT_EQ(0, TerminateAsyncLoad());
    EXPECT_EQ(0, never.Started.load());
    ASSERT_EQ(0, InitializeAsyncLoad(MainId)); // TearDown ends it again and counts blocks
}

} // namespace
