// Tracked allocation: the small- and large-block heaps, running totals, the logging switches
// and the allocation report. Every allocation of the library comes here (OV_ALLOC and friends);
// start-up needs nothing, shutdown calls MemDumpAlloc and MemTerminate.
#include "OvMemory.h"
#include "OvHeap.h"
#include "OvLog.h"
#include "OvMemoryPlatform.h"
#include "OvThread.h"
#include <atomic>
#include <cstring>

// Routes each request by size to one of two growing heaps and keeps byte, peak and count totals,
// all in one static state record behind one lock. Each operation enters the lock, which creates it
// on first use, and allocation then sets up the heaps if needed. Public functions call one
// another, and the log allocates, while the lock is held, so the lock must be re-entrant for its
// owning thread. The Logging flag stops the recursion that this nesting would otherwise cause.
// Once a heap is stopping, allocations come from a fixed static reserve and stay out of the
// totals.
static const std::uint64_t MEMORY_SMALL_LIMIT = 0x10000;
static const std::uint64_t MEMORY_SMALL_UNIT = 0x400000;
static const std::uint64_t MEMORY_LARGE_UNIT = 0x2000000;

// Serves the log while a damaged heap stops the process: the heaps must not be touched then.
static const std::size_t MEMORY_STOP_RESERVE = 256 * 1024;
alignas(16) static unsigned char Memory_StopReserve[MEMORY_STOP_RESERVE];

static struct MemoryState
{
    LockRecord MemLock;
    // Relies on static storage being zero at start, so an allocation made by another file's static
    // constructor already finds a valid "none" state.
    std::atomic<int> MemLockInitialized; // 0 none, 1 being created, 2 ready
    int HeapsInitialized;
    Heap SmallHeap;
    Heap LargeHeap;
    Heap StopHeap;
    int StopHeapInitialized;
    std::uint64_t TotalAllocSize;
    std::uint64_t PeakAllocSize; // highest TotalAllocSize since the last MemResetPeakAllocSize
    int TotalAllocNum;
    // This switch and the next two take effect only at exactly 1; other non-zero values leave them
    // off.
    int AllocLogAll;
    int AllocLogTotals;
    int AllocCheckHeaps;
    std::int64_t AllocLogSize;
    int HeapTimeBase;
    // 1 while this layer writes to the log: the log allocates, and its blocks must neither be
    // logged (that would never end) nor trigger another report.
    int Logging;
} Memory;

// Start-up step 1: the lock exists (made once, whichever thread comes first) and is held.
static void Memory_Enter()
{
    // The acquire load pairs with the release store of 2 below: a thread that sees 2 also sees the
    // finished lock.
    if (OV_UNLIKELY(Memory.MemLockInitialized.load(std::memory_order_acquire) != 2))
    {
        int expected = 0;
        if (Memory.MemLockInitialized.compare_exchange_strong(expected, 1))
        {
            Lock_Initialize(&Memory.MemLock);
            Memory.MemLockInitialized.store(2, std::memory_order_release);
        }
        // A thread that lost the exchange waits here until the winner has stored 2; the winner
        // itself passes straight through.
        while (Memory.MemLockInitialized.load(std::memory_order_acquire) != 2)
            Thread_SleepMs(0);
    }
    LOCK_ENTER(&Memory.MemLock);
}

static void Memory_Leave() { Lock_Leave(&Memory.MemLock); }

// Start-up step 2, under the lock.
static void Memory_InitializeHeaps()
{
    if (Memory.HeapsInitialized)
        return;
    LOCK_ENTER(&Memory.MemLock);
    if (!Memory.HeapsInitialized)
    {
        // Set before the heaps are built, so a nested call on this thread returns at the top
        // instead of initializing them again.
        Memory.HeapsInitialized = 1;
        InitializeHeap(&Memory.SmallHeap, HEAP_ALLOCTYPE_TLSF, 16, 1, MEMORY_SMALL_UNIT, 0, Memory_Page_Obtain,
                       Memory_Page_GetAddress, Memory_Page_GetSize, Memory_Page_Release, nullptr, 0, 0, 0, nullptr, 0, nullptr);
        InitializeHeap(&Memory.LargeHeap, HEAP_ALLOCTYPE_TLSF, 16, 1, MEMORY_LARGE_UNIT, 0, Memory_Page_Obtain,
                       Memory_Page_GetAddress, Memory_Page_GetSize, Memory_Page_Release, nullptr, 0, 0, 0, nullptr, 0, nullptr);
    }
    Lock_Leave(&Memory.MemLock);
}

// Builds the emergency heap over the static reserve. It gets no page callbacks, so it cannot grow
// past those 256 KiB, and the caller must hold the lock.
static Heap *Memory_StopHeap()
{
    if (!Memory.StopHeapInitialized)
    {
        Memory.StopHeapInitialized = 1;
        InitializeHeap(&Memory.StopHeap, HEAP_ALLOCTYPE_TLSF, 16, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                       Memory_StopReserve, sizeof Memory_StopReserve, 0, 0, nullptr, 0, nullptr);
    }
    return &Memory.StopHeap;
}

// A negative AllocLogSize, such as -1, selects every block, and a positive one such as 256 selects
// blocks of exactly 256 bytes. The start value 0 matches no allocation, because a request for 0
// bytes has become 1 by then.
static int Memory_ShouldLog(std::uint64_t size)
{
    return static_cast<std::int32_t>(Memory.AllocLogSize) < 0 || static_cast<std::uint64_t>(Memory.AllocLogSize) == size ||
           Memory.AllocLogAll == 1;
}

static void Memory_LogBlock(const OvWChar *label, void *block)
{
    if (Memory.Logging)
        return;
    Memory.Logging = 1;
    Log_AddText(label);
    PrintMemTag(block, 0);
    Memory.Logging = 0;
}

static void Memory_WriteTotals()
{
    Log_Printf(OV_T("\tTotal size:%d(%.3fkb)  Alloc num:%d"), static_cast<int>(Memory.TotalAllocSize),
               static_cast<double>(Memory.TotalAllocSize) / 1024.0, Memory.TotalAllocNum);
}

static void Memory_LogTotals()
{
    if (Memory.Logging)
        return;
    Memory.Logging = 1;
    Memory_WriteTotals();
    Memory.Logging = 0;
}

// After every operation: the totals line and the heap check, when switched on.
static void Memory_AfterOperation()
{
    if (Memory.AllocLogTotals == 1)
        Memory_LogTotals();
    if (Memory.AllocCheckHeaps == 1)
        MemHeapErrorCheck();
}

// A failure inside a log write must not start a dump: the dump writes to the log too, and could
// fail and come back here without end.
static void Memory_ReportFailure()
{
    if (Memory.Logging)
        return;
    MemDumpAlloc();
}

void *MemAlloc(std::uint64_t size, const char *file, int line) { return MemAllocBase(size, 0, file, line, 0); }

// Returns null on failure, after a dump and a heap check. A request for 0 bytes is served as 1
// byte.
void *MemAllocBase(std::uint64_t size, std::uint64_t align, const char *file, int line, int noDump)
{
    Memory_Enter();
    Memory_InitializeHeaps();
    if (size == 0)
        size = 1;

    if (OV_UNLIKELY(Heap_IsStopping()))
    {
        // Taken whatever the size, and without logging or counting; MemFree recognizes such a
        // block by its owner heap and leaves the totals alone.
        void *block = AllocMemory(Memory_StopHeap(), size, align, 0, file, line, 1);
        Memory_Leave();
        return block;
    }

    // The limit itself is still small: 65536 bytes go to the small heap, 65537 to the large one.
    Heap *heap = size > MEMORY_SMALL_LIMIT ? &Memory.LargeHeap : &Memory.SmallHeap;
    void *block = AllocMemory(heap, size, align, 0, file, line, noDump);
    if (block)
    {
        if (Memory_ShouldLog(size))
            Memory_LogBlock(OV_T("mem alloc  "), block);
        Memory.TotalAllocSize += GetAllocSize(block, 0);
        if (Memory.TotalAllocSize > Memory.PeakAllocSize) Memory.PeakAllocSize = Memory.TotalAllocSize;
        Memory.TotalAllocNum += 1;
        Memory_AfterOperation();
    }
    else
    {
        Memory_ReportFailure();
        // Runs even with AllocCheckHeaps off, since heap damage may be what made the allocation
        // fail.
        MemHeapErrorCheck();
    }
    Memory_Leave();
    return block;
}

void *MemCalloc(std::uint64_t size, const char *file, int line)
{
    void *block = MemAllocBase(size, 0, file, line, 0);
    if (block)
        std::memset(block, 0, static_cast<std::size_t>(size));
    return block;
}

void *MemRealloc(void *ptr, std::uint64_t size, const char *file, int line) { return MemReallocBase(ptr, size, 0, file, line); }

void *MemReallocBase(void *ptr, std::uint64_t size, std::uint64_t align, const char *file, int line)
{
    if (!ptr)
        return MemAllocBase(size, align, file, line, 0);

    Memory_Enter();
    // Has to be read before the call below, after which ptr may no longer be a valid block.
    std::uint64_t old = GetAllocSize(ptr, 0);
    void *block = ReallocMemory(ptr, 0, size, align, file, line);
    if (block)
    {
        // The old size is swapped for the new one before the peak is compared, so growing 100
        // bytes to 150 raises the total by 50 and never shows as 250. The block count stays as it
        // is, and a failed call changes no total.
        Memory.TotalAllocSize -= old;
        Memory.TotalAllocSize += GetAllocSize(block, 0);
        if (Memory.TotalAllocSize > Memory.PeakAllocSize) Memory.PeakAllocSize = Memory.TotalAllocSize;
        if (Memory_ShouldLog(size))
            Memory_LogBlock(OV_T("mem realloc  "), block);
        Memory_AfterOperation();
    }
    else
        Memory_ReportFailure();
    Memory_Leave();
    return block;
}

void MemFree(void *ptr)
{
    if (!ptr)
        return;

    Memory_Enter();
    // The check comes before the free, so damage is found while the block is still in place. That
    // is why only the totals line follows the free, not Memory_AfterOperation.
    if (Memory.AllocCheckHeaps == 1 && !Heap_IsStopping())
        MemHeapErrorCheck();
    // Measured before the heap's own checks, so a second free is reported by the size query.
    std::uint64_t size = GetAllocSize(ptr, 0);
    // The tag and the log line both need the block intact, so they come before FreeMemory.
    MemTag *tag = Heap_GetTag(ptr, 0);
    // Blocks served while a heap stops were never counted.
    if (tag->OwnerHeap != &Memory.StopHeap)
    {
        Memory.TotalAllocSize -= size;
        Memory.TotalAllocNum -= 1;
        if (Memory_ShouldLog(size))
            Memory_LogBlock(OV_T("mem free  "), ptr);
    }
    FreeMemory(ptr, 0);
    if (Memory.AllocLogTotals == 1)
        Memory_LogTotals();
    Memory_Leave();
}

int MemDumpAlloc()
{
    Memory_Enter();
    // Saved and put back rather than cleared, so a dump started during a log write leaves that
    // outer write still marked.
    int logging = Memory.Logging;
    Memory.Logging = 1;
    Log_AddText(OV_T("\n"));
    Log_AddText(OV_T("Alloc memory dump\n"));
    if (Memory.HeapsInitialized)
    {
        DumpHeap(&Memory.SmallHeap);
        DumpHeap(&Memory.LargeHeap);
    }
    Memory_WriteTotals();
    Log_AddText(OV_T("\n"));
    Memory.Logging = logging;
    Memory_Leave();
    return 0;
}

int MemHeapErrorCheck()
{
    Memory_Enter();
    int result = 0;
    if (Memory.HeapsInitialized)
    {
        // Both heaps are checked even if the first is damaged; the result is -1 if either fails,
        // and 0 when no heap exists yet.
        if (HeapErrorCheck(&Memory.SmallHeap) < 0)
            result = -1;
        if (HeapErrorCheck(&Memory.LargeHeap) < 0)
            result = -1;
    }
    Memory_Leave();
    return result;
}

int MemUpdateHeapTime()
{
    Memory_Enter();
    int now = Time_MilliCount();
    int elapsed = now - Memory.HeapTimeBase;
    if (now < Memory.HeapTimeBase)
        elapsed += 0x7FFFFFFF;
    // Whole seconds kept in 16 bits, so the stamp wraps after 65535: 70000 seconds become 4464.
    int time = static_cast<std::uint16_t>(elapsed / 1000);
    if (Memory.HeapsInitialized)
    {
        SetHeapTime(&Memory.SmallHeap, time);
        SetHeapTime(&Memory.LargeHeap, time);
    }
    Memory_Leave();
    return 0;
}

// The lock and the totals are kept, so later calls can still enter, and a later allocation builds
// both heaps again. Blocks from the released heaps must not be used or freed afterwards.
int MemTerminate()
{
    Memory_Enter();
    if (Memory.HeapsInitialized)
    {
        Memory.HeapsInitialized = 0;
        ReleaseHeap(&Memory.SmallHeap);
        ReleaseHeap(&Memory.LargeHeap);
    }
    Memory_Leave();
    return 0;
}

std::uint64_t MemGetTotalAllocSize() { return Memory.TotalAllocSize; }

// With a peak of 500 and a current total of 300 this returns 500, and the next peak starts from
// 300.
std::uint64_t MemResetPeakAllocSize()
{
    Memory_Enter();
    std::uint64_t peak = Memory.PeakAllocSize;
    Memory.PeakAllocSize = Memory.TotalAllocSize;
    Memory_Leave();
    return peak;
}

int MemGetTotalAllocNum() { return Memory.TotalAllocNum; }

void MemSetLogSettings(const MemLogSettings *settings)
{
    Memory_Enter();
    Memory.AllocLogAll = settings->AllocLogAll;
    Memory.AllocLogTotals = settings->AllocLogTotals;
    Memory.AllocCheckHeaps = settings->AllocCheckHeaps;
    Memory.AllocLogSize = settings->AllocLogSize;
    Memory_Leave();
}

// The heap records are static, so the address stays the same, but the lock is already released on
// return and does not cover what the caller does with the heap.
Heap *MemGetHeap(int large)
{
    Memory_Enter();
    Memory_InitializeHeaps();
    Memory_Leave();
    return large ? &Memory.LargeHeap : &Memory.SmallHeap;
}
