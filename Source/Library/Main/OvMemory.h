// Tracked allocation: every allocation of the library carries its source file and line and
// comes from one of two heaps (small blocks up to 64 KiB, large blocks above). The report of
// every live block is written to the log at shutdown.
#pragma once

#include "OvCompiler.h"

void *MemAlloc(std::uint64_t size, const char *file, int line);
void *MemAllocBase(std::uint64_t size, std::uint64_t align, const char *file, int line, int noDump);
void *MemCalloc(std::uint64_t size, const char *file, int line);
void *MemRealloc(void *ptr, std::uint64_t size, const char *file, int line);
void *MemReallocBase(void *ptr, std::uint64_t size, std::uint64_t align, const char *file, int line);
void MemFree(void *ptr);
int MemDumpAlloc();
int MemHeapErrorCheck();
int MemUpdateHeapTime();
int MemTerminate();

// Totals of the live blocks (user sizes and count).
std::uint64_t MemGetTotalAllocSize();
// The highest total since the previous call (or start-up); the count starts again from the current total.
std::uint64_t MemResetPeakAllocSize();
int MemGetTotalAllocNum();

// Logging switches (all 0 at start; the library itself never changes them).
struct MemLogSettings
{
    int AllocLogAll;
    int AllocLogTotals;
    int AllocCheckHeaps;
    std::int64_t AllocLogSize;
};
void MemSetLogSettings(const MemLogSettings *settings);

// The small-block (large 0) or large-block heap, set up on first use; for tests and tools.
struct Heap;
Heap *MemGetHeap(int large);

#define OV_ALLOC(size) MemAlloc((size), __FILE__, __LINE__)
#define OV_CALLOC(size) MemCalloc((size), __FILE__, __LINE__)
#define OV_REALLOC(ptr, size) MemRealloc((ptr), (size), __FILE__, __LINE__)
#define OV_FREE(ptr) MemFree(ptr)
