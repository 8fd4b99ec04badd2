// Handle manager: handle bits, slot choice, limits, rejection of stale and foreign handles,
// record resizing, delete callbacks and pending-load waits (without the loader running).
#include <gtest/gtest.h>
#include "OvHandle.h"
#include "OvMemory.h"
#include "OvThread.h"
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct TestRecord
{
    HandleHeader Header;
    int Value;
};

// Each test owns a type id, so that check counters carried across re-initialisation do not
// leak from one test into the next.
class HandleTest : public ::testing::Test
{
protected:
    int Type = -1;
    int AllocStart = 0;

    void Init(int type, int maxCount, HandleCreateCallback create = nullptr, HandleDeleteCallback del = nullptr)
    {
        Type = type;
        AllocStart = MemGetTotalAllocNum();
        ASSERT_EQ(0, InitHandleType(type, sizeof(TestRecord), maxCount, create, del, OV_T("Test")));
    }
    void TearDown() override
    {
        if (Type < 0) return;
        TermHandleType(Type);
        EXPECT_EQ(AllocStart, MemGetTotalAllocNum());
    }
    HandleTypeInfo Info()
    {
        HandleTypeInfo info;
        GetHandleTypeInfo(Type, &info);
        return info;
    }
};

TEST_F(HandleTest, Handle_FirstHandlesCarryTypeCheckAndSlotBits)
{
    Init(HANDLETYPE_GRAPH, HANDLEMAX_GRAPH);
    int first = CreateHandle(Type, 0, -1);
    int second = CreateHandle(Type, 0, -1);
    EXPECT_EQ(0x04040000, first);
    EXPECT_EQ((1 << 26) | (2 << 18) | 1, second);

    HandleHeader *record = GetHandleRecord(first);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(first, record->Handle);
    EXPECT_EQ(1, record->CheckValue);
    EXPECT_EQ((int)sizeof(TestRecord), record->AllocSize);
    EXPECT_EQ(0, record->PendingLoadCount);
    EXPECT_EQ(-1, record->LoadQueueNumber);
    EXPECT_EQ(0, static_cast<TestRecord *>(static_cast<void *>(record))->Value); // zero-filled

    // Newest first in the type's list.
    HandleTypeInfo info = Info();
    EXPECT_EQ(second, info.ListHead->Next->Handle);
    EXPECT_EQ(first, info.ListHead->Next->Next->Handle);
    EXPECT_EQ(info.ListTail, info.ListHead->Next->Next->Next);
    EXPECT_EQ(record, info.ListHead->Next->Next->Record);
}

TEST_F(HandleTest, Handle_SlotsTakenAboveThenBelowThenFromTheFirstGap)
{
    Init(2, 4);
    int h[4];
    for (int i = 0; i < 4; ++i) h[i] = CreateHandle(Type, 0, -1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i, HANDLE_GET_SLOT(h[i]));

    ASSERT_EQ(0, DeleteHandle(h[0]));
    EXPECT_EQ(1, Info().AreaMin);
    ASSERT_EQ(0, DeleteHandle(h[2]));
    EXPECT_EQ(1, Info().AreaMin);
    EXPECT_EQ(3, Info().AreaMax);

    // Nothing above slot 3 (the limit is 4), and slot 0 is not "below the area" (AreaMin - 1
    // must be above 0): the gap search from slot 0 finds it first, then slot 2.
    EXPECT_EQ(0, HANDLE_GET_SLOT(CreateHandle(Type, 0, -1)));
    EXPECT_EQ(2, HANDLE_GET_SLOT(CreateHandle(Type, 0, -1)));
    EXPECT_EQ(4, Info().Count);

    // With the area starting at 2, slot 1 is just below it.
    ASSERT_EQ(0, DeleteAllHandles(Type, nullptr));
    for (int i = 0; i < 4; ++i) h[i] = CreateHandle(Type, 0, -1);
    ASSERT_EQ(0, DeleteHandle(h[0]));
    ASSERT_EQ(0, DeleteHandle(h[1]));
    EXPECT_EQ(2, Info().AreaMin);
    EXPECT_EQ(1, HANDLE_GET_SLOT(CreateHandle(Type, 0, -1)));
    EXPECT_EQ(0, HANDLE_GET_SLOT(CreateHandle(Type, 0, -1)));
}

TEST_F(HandleTest, Handle_DeletingTheLastRecordEmptiesTheArea)
{
    Init(3, 16);
    int a = CreateHandle(Type, 0, -1);
    int b = CreateHandle(Type, 0, -1);
    int c = CreateHandle(Type, 0, -1);
    ASSERT_EQ(0, DeleteHandle(c));
    EXPECT_EQ(1, Info().AreaMax);
    ASSERT_EQ(0, DeleteHandle(a));
    EXPECT_EQ(1, Info().AreaMin);
    ASSERT_EQ(0, DeleteHandle(b));
    EXPECT_EQ(0, Info().Count);
    EXPECT_EQ(0, Info().AreaMin);
    EXPECT_EQ(0, Info().AreaMax);

    int d = CreateHandle(Type, 0, -1);
    EXPECT_EQ(0, HANDLE_GET_SLOT(d));
    EXPECT_EQ(4, HANDLE_GET_CHECK(d));
}

TEST_F(HandleTest, Handle_PerTypeLimitHolds)
{
    Init(4, 4);
    std::vector<int> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(CreateHandle(Type, 0, -1));
    EXPECT_EQ(-1, CreateHandle(Type, 0, -1));
    EXPECT_EQ(-1, CreateHandle(Type, 0, handles[1])); // a wanted slot does not bypass the limit
    EXPECT_EQ(4, Info().Count);
    ASSERT_EQ(0, DeleteHandle(handles[1]));
    int again = CreateHandle(Type, 0, -1);
    EXPECT_EQ(1, HANDLE_GET_SLOT(again));
    EXPECT_EQ(-1, CreateHandle(Type, 0, -1));
}

TEST_F(HandleTest, Handle_StaleDeletedAndForeignHandlesRejectedByEveryOperation)
{
    Init(5, 8);
    ASSERT_EQ(0, InitHandleType(6, sizeof(TestRecord), 8, nullptr, nullptr, OV_T("Other")));
    int foreign = CreateHandle(6, 0, -1);

    int stale = CreateHandle(Type, 0, -1);
    ASSERT_EQ(0, DeleteHandle(stale));
    int reused = CreateHandle(Type, 0, -1); // same slot 0, new check value
    ASSERT_EQ(HANDLE_GET_SLOT(stale), HANDLE_GET_SLOT(reused));
    int live = CreateHandle(Type, 0, -1);
    int deleted = CreateHandle(Type, 0, -1);
    ASSERT_EQ(0, DeleteHandle(deleted)); // its slot stays empty
    HandleHeader *liveRecord = GetHandleRecord(live);

    const struct { const char *Name; int Handle; } cases[] = {
        {"stale", stale},
        {"deleted", deleted},
        {"negative", -5},
        {"no handle", -1},
        {"slot at the limit", (live & ~HANDLE_SLOT_MASK) | 8},
        {"slot far beyond the limit", (live & ~HANDLE_SLOT_MASK) | HANDLE_SLOT_MASK},
        {"type not initialised", (live & ~HANDLE_TYPE_MASK) | (9 << HANDLE_TYPE_SHIFT)},
        {"right slot, wrong check", live ^ (1 << HANDLE_CHECK_SHIFT)},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(nullptr, GetHandleRecord(c.Handle));
        EXPECT_EQ(nullptr, GetHandleRecordOfType(c.Handle, Type));
        EXPECT_EQ(-1, ResizeHandleRecord(c.Handle, 256));
        EXPECT_EQ(-1, AddPendingLoad(c.Handle, 3));
        EXPECT_EQ(-1, SetHandleLoadQueueNumber(c.Handle, 3));
        EXPECT_EQ(-1, FinishPendingLoad(c.Handle));
        EXPECT_EQ(-1, WaitHandleLoad(c.Handle));
        EXPECT_EQ(-1, DeleteHandle(c.Handle));
    }
    // A live handle of one type does not pass for another.
    EXPECT_NE(nullptr, GetHandleRecord(foreign));
    EXPECT_EQ(nullptr, GetHandleRecordOfType(foreign, Type));
    EXPECT_EQ(nullptr, GetHandleRecordOfType(live, 6));
    // None of the rejected calls touched the live records.
    EXPECT_EQ(liveRecord, GetHandleRecord(live));
    EXPECT_EQ(0, liveRecord->PendingLoadCount);
    EXPECT_NE(nullptr, GetHandleRecord(reused));
    EXPECT_EQ(2, Info().Count);
    TermHandleType(6);
}

TEST_F(HandleTest, Handle_WantedHandleRevivesItsSlotAndCheckValue)
{
    Init(7, 8);
    int old = CreateHandle(Type, 0, -1);
    CreateHandle(Type, 0, -1);
    ASSERT_EQ(0, DeleteHandle(old));
    int counter = Info().CheckCounter;
    EXPECT_EQ(old, CreateHandle(Type, 0, old));
    EXPECT_EQ(counter, Info().CheckCounter);
    // Wanted slot taken: any other slot, with a fresh check value.
    int other = CreateHandle(Type, 0, old);
    EXPECT_NE(HANDLE_GET_SLOT(old), HANDLE_GET_SLOT(other));
    EXPECT_EQ(counter + 1, HANDLE_GET_CHECK(other));
}

TEST_F(HandleTest, Handle_CheckValueWrapsFrom254ToZero)
{
    Init(8, 8);
    while (Info().CheckCounter != 253) DeleteHandle(CreateHandle(Type, 0, -1));
    const int expected[] = {254, 0, 1};
    for (int check : expected)
    {
        int h = CreateHandle(Type, 0, -1);
        EXPECT_EQ(check, HANDLE_GET_CHECK(h));
        EXPECT_EQ(check, GetHandleRecord(h)->CheckValue);
        DeleteHandle(h);
    }
}

TEST_F(HandleTest, Handle_CheckCounterOutlivesTheType)
{
    Init(10, 8);
    int before = CreateHandle(Type, 0, -1);
    ASSERT_EQ(0, TermHandleType(Type));
    EXPECT_EQ(-1, TermHandleType(Type));
    EXPECT_EQ(nullptr, GetHandleRecord(before));
    ASSERT_EQ(0, InitHandleType(Type, sizeof(TestRecord), 8, nullptr, nullptr, OV_T("Test")));
    EXPECT_EQ(-1, InitHandleType(Type, sizeof(TestRecord), 8, nullptr, nullptr, OV_T("Test")));
    int after = CreateHandle(Type, 0, -1);
    EXPECT_EQ(HANDLE_GET_SLOT(before), HANDLE_GET_SLOT(after));
    EXPECT_EQ(HANDLE_GET_CHECK(before) + 1, HANDLE_GET_CHECK(after));
    EXPECT_EQ(nullptr, GetHandleRecord(before));
}

TEST_F(HandleTest, Handle_InitRefusesRecordsSmallerThanTheHeader)
{
    EXPECT_EQ(-1, InitHandleType(11, (int)sizeof(HandleHeader) - 1, 8, nullptr, nullptr, OV_T("Small")));
    EXPECT_EQ(-1, InitHandleType(11, sizeof(TestRecord), 0, nullptr, nullptr, OV_T("Empty")));
    EXPECT_EQ(-1, InitHandleType(11, sizeof(TestRecord), HANDLE_SLOT_LIMIT + 1, nullptr, nullptr, OV_T("Huge")));
    EXPECT_EQ(-1, InitHandleType(32, sizeof(TestRecord), 8, nullptr, nullptr, OV_T("Out of range")));
    EXPECT_EQ(-1, CreateHandle(11, 0, -1));
}

TEST_F(HandleTest, Handle_ResizeMovesTheRecordAndKeepsTheList)
{
    Init(12, 8);
    int a = CreateHandle(Type, 0, -1);
    int b = CreateHandle(Type, 0, -1);
    int c = CreateHandle(Type, 0, -1);
    reinterpret_cast<TestRecord *>(GetHandleRecord(b))->Value = 1234;

    ASSERT_EQ(0, ResizeHandleRecord(b, 1 << 20)); // large enough to move
    HandleHeader *moved = GetHandleRecord(b);
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(1234, reinterpret_cast<TestRecord *>(moved)->Value);
    EXPECT_EQ(1 << 20, moved->AllocSize);
    static_cast<unsigned char *>(static_cast<void *>(moved))[(1 << 20) - 1] = 0xAB;
    EXPECT_EQ(0, ResizeHandleRecord(b, 1 << 20)); // same size: nothing to do
    EXPECT_EQ(-1, ResizeHandleRecord(b, (int)sizeof(HandleHeader) - 1));

    // The list, walked both ways, still reaches every record through the moved node.
    HandleTypeInfo info = Info();
    const int order[] = {c, b, a};
    const HandleListNode *node = info.ListHead->Next;
    for (int h : order)
    {
        EXPECT_EQ(h, node->Handle);
        EXPECT_EQ(GetHandleRecord(h), node->Record);
        EXPECT_EQ(node, node->Next->Prev);
        node = node->Next;
    }
    EXPECT_EQ(info.ListTail, node);
    EXPECT_EQ(0, DeleteHandle(b));
    EXPECT_EQ(info.ListHead->Next->Next->Handle, a);
}

// A delete that is inside its callback holds the type's lock; a resize of the same handle on
// another thread must wait for it and then find the handle gone, never reallocate the freed
// record.
std::atomic<int> g_InDeleteCallback{0};
std::atomic<int> g_ReleaseDeleteCallback{0};
int BlockingDeleteCallback(HandleHeader *)
{
    g_InDeleteCallback = 1;
    while (!g_ReleaseDeleteCallback) Thread_SleepMs(1);
    return 0;
}

TEST_F(HandleTest, Handle_ResizeValidatesUnderTheTypeLock)
{
    Init(13, 8, nullptr, BlockingDeleteCallback);
    int h = CreateHandle(Type, 0, -1);
    std::thread deleter([h] { DeleteHandle(h); });
    while (!g_InDeleteCallback) Thread_SleepMs(1);
    std::atomic<int> resizeResult{1};
    std::thread resizer([&] { resizeResult = ResizeHandleRecord(h, 1 << 16); });
    Thread_SleepMs(50); // let the resizer reach the lock
    EXPECT_EQ(1, resizeResult.load()); // still blocked behind the delete
    g_ReleaseDeleteCallback = 1;
    deleter.join();
    resizer.join();
    EXPECT_EQ(-1, resizeResult.load());
    EXPECT_EQ(0, Info().Count);
}

int g_KeepOdd = 0;
int KeepOddValues(HandleHeader *record)
{
    return g_KeepOdd && (reinterpret_cast<TestRecord *>(record)->Value & 1) ? 1 : 0;
}
int SelectBelowFive(HandleHeader *record)
{
    return reinterpret_cast<TestRecord *>(record)->Value < 5 ? 0 : 1;
}

TEST_F(HandleTest, Handle_DeleteCallbackFilterAndFlagTarget)
{
    Init(14, 16, nullptr, KeepOddValues);
    int handles[8];
    static int flags[8]; // written again when the type ends after the test body
    for (int i = 0; i < 8; ++i)
    {
        handles[i] = CreateHandle(Type, 0, -1);
        TestRecord *r = reinterpret_cast<TestRecord *>(GetHandleRecord(handles[i]));
        r->Value = i;
        flags[i] = 0;
        r->Header.DeleteFlagTarget = &flags[i];
    }
    // The filter picks values 0-4; of those the callback keeps 1 and 3.
    g_KeepOdd = 1;
    ASSERT_EQ(0, DeleteAllHandles(Type, SelectBelowFive));
    const int expectAlive[8] = {0, 1, 0, 1, 0, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expectAlive[i], GetHandleRecord(handles[i]) != nullptr);
        EXPECT_EQ(expectAlive[i] ? 0 : -1, flags[i]);
    }
    EXPECT_EQ(0, DeleteHandle(handles[1])); // kept again, still a valid delete
    EXPECT_NE(nullptr, GetHandleRecord(handles[1]));
    // TearDown ends the type with kept records still there: they must not leak.
    EXPECT_EQ(-1, DeleteAllHandles(31, nullptr));
}

std::atomic<int> g_FinishCallbackHandle{0};
void RecordFinish(int handle, void *data)
{
    g_FinishCallbackHandle = handle;
    *static_cast<int *>(data) += 1;
}

TEST_F(HandleTest, Handle_FinishingTheLastLoadCallsBackOrDeletes)
{
    Init(15, 8);
    int calls = 0;
    int h = CreateHandle(Type, 1, -1);
    HandleHeader *r = GetHandleRecord(h);
    EXPECT_EQ(1, r->PendingLoadCount);
    r->LoadFinishCallback = RecordFinish;
    r->LoadFinishCallbackData = &calls;
    ASSERT_EQ(0, AddPendingLoad(h, 7));
    EXPECT_EQ(2, r->PendingLoadCount);
    EXPECT_EQ(7, r->LoadQueueNumber);
    ASSERT_EQ(0, FinishPendingLoad(h));
    EXPECT_EQ(0, calls);
    ASSERT_EQ(0, FinishPendingLoad(h));
    EXPECT_EQ(1, calls);
    EXPECT_EQ(h, g_FinishCallbackHandle.load());
    EXPECT_EQ(-1, r->LoadQueueNumber); // the finished entry's number is not kept
    // An extra finish leaves the count at 0 instead of making every later wait endless.
    ASSERT_EQ(0, FinishPendingLoad(h));
    EXPECT_EQ(0, r->PendingLoadCount);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(0, WaitHandleLoad(h));
    // Recording a queue number after the load finished would tie the record to a stranger.
    EXPECT_EQ(0, SetHandleLoadQueueNumber(h, 9));
    EXPECT_EQ(-1, r->LoadQueueNumber);

    int d = CreateHandle(Type, 1, -1);
    GetHandleRecord(d)->DeleteWhenLoaded = 1;
    ASSERT_EQ(0, FinishPendingLoad(d));
    EXPECT_EQ(nullptr, GetHandleRecord(d));
}

TEST_F(HandleTest, Handle_DeleteAndWaitBlockUntilAnotherThreadFinishesTheLoad)
{
    Init(16, 8);
    const struct { const char *Name; int (*Op)(int); int ExpectValid; } cases[] = {
        {"wait", WaitHandleLoad, 1},
        {"delete", DeleteHandle, 0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.Name);
        int h = CreateHandle(Type, 1, -1); // pending, no queue entry: must wait
        std::atomic<int> finished{0};
        std::thread loader([&] {
            Thread_SleepMs(40);
            reinterpret_cast<TestRecord *>(GetHandleRecord(h))->Value = 99;
            finished = 1;
            FinishPendingLoad(h);
        });
        EXPECT_EQ(0, c.Op(h));
        EXPECT_EQ(1, finished.load());
        loader.join();
        EXPECT_EQ(c.ExpectValid, GetHandleRecord(h) != nullptr);
    }
    // A handle deleted while someone waits for it makes the wait fail.
    int h = CreateHandle(Type, 1, -1);
    std::thread deleter([h] {
        Thread_SleepMs(40);
        GetHandleRecord(h)->DeleteWhenLoaded = 1;
        FinishPendingLoad(h);
    });
    EXPECT_EQ(-1, WaitHandleLoad(h));
    deleter.join();
}

} // namespace
