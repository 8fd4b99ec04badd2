// Queue throughput: empty work items per second through the loader's worker pool, beside the
// same items (allocated, packed, run and freed) run inline on the calling thread.
// Usage: bench_asyncload.exe [items] [logical processors to assume]
#include "OvASyncLoad.h"
#include "OvMemory.h"
#include "OvThread.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<int> g_Ran{0};

void Bench_Empty(AsyncLoadData *item)
{
    int offset = 0;
    g_Ran.fetch_add(GetAsyncLoadParamInt(item->Data, &offset), std::memory_order_relaxed);
}

AsyncLoadData *Bench_MakeItem()
{
    int size = 0;
    AddAsyncLoadParamInt(nullptr, &size, 1);
    AsyncLoadData *item = AllocAsyncLoadData(size);
    int offset = 0;
    AddAsyncLoadParamInt(item, &offset, 1);
    item->Function = Bench_Empty;
    return item;
}

double Bench_Seconds(std::uint64_t from, std::uint64_t to)
{
    return (double)(to - from) / (double)Time_PerfFrequency();
}

// Keeps the queue topped up to a window of items and serves the main-thread side meanwhile,
// as the message pump would.
double Bench_Pool(int items)
{
    const int window = 16384;
    g_Ran = 0;
    std::uint64_t start = Time_PerfCount();
    int queued = 0;
    while (g_Ran.load(std::memory_order_relaxed) < items)
    {
        while (queued < items && GetAsyncLoadNum() < window)
        {
            AsyncLoadData *item = Bench_MakeItem();
            if (AddAsyncLoadData(item) < 0)
            {
                OV_FREE(item);
                break;
            }
            ++queued;
        }
        ProcessAsyncMainRequests();
        Thread_SleepMs(0);
    }
    while (GetAsyncLoadNum() > 0) Thread_SleepMs(0);
    return Bench_Seconds(start, Time_PerfCount());
}

double Bench_Inline(int items)
{
    g_Ran = 0;
    std::uint64_t start = Time_PerfCount();
    for (int i = 0; i < items; ++i)
    {
        AsyncLoadData *item = Bench_MakeItem();
        item->Function(item);
        OV_FREE(item);
    }
    return Bench_Seconds(start, Time_PerfCount());
}

} // namespace

int main(int argc, char **argv)
{
    int items = argc > 1 ? atoi(argv[1]) : 200000;
    int processors = argc > 2 ? atoi(argv[2]) : (int)std::thread::hardware_concurrency();
    if (items <= 0) items = 200000;
    if (processors <= 0) processors = 1;

    // A running program always has live blocks; an otherwise empty heap would make every
    // item's allocation pay for the heap's empty-to-used transition instead.
    void *keepHeapInUse = OV_ALLOC(64);
    InitializeAsyncLoad(Thread_CurrentId());
    if (StartAsyncLoadThreads(processors) < 0)
    {
        fprintf(stderr, "the loader threads did not start\n");
        return 1;
    }
    int limit = GetAsyncLoadRunLimit();
    double inlineTime = Bench_Inline(items);
    double poolTime = Bench_Pool(items);
    int ranInPool = g_Ran.load();
    CloseAsyncLoadThreads();
    TerminateAsyncLoad();
    OV_FREE(keepHeapInUse);

    printf("empty work items: %d, logical processors %d, workers running at once %d\n", items, processors, limit);
    printf("%-28s %14s %14s\n", "", "pool", "inline");
    printf("%-28s %14.0f %14.0f\n", "items per second", items / poolTime, items / inlineTime);
    printf("%-28s %14.3f %14.3f\n", "microseconds per item", poolTime * 1e6 / items, inlineTime * 1e6 / items);
    printf("%-28s %14.1f\n", "pool / inline time", poolTime / inlineTime);
    return ranInPool == items ? 0 : 1;
}
