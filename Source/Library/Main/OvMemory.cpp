// Tracked allocation. Provisional: passes through to the C runtime until the heap is in place.
#include "OvMemory.h"
#include <cstdlib>
#include <cstring>

void *MemAlloc(std::uint64_t size, const char *, int) { return malloc(size ? size : 1); }
void *MemAllocBase(std::uint64_t size, std::uint64_t, const char *, int, int) { return malloc(size ? size : 1); }
void *MemCalloc(std::uint64_t size, const char *, int) { return calloc(1, size ? size : 1); }
void *MemRealloc(void *p, std::uint64_t size, const char *, int) { return size ? realloc(p, size) : nullptr; }
void *MemReallocBase(void *p, std::uint64_t size, std::uint64_t, const char *, int) { return size ? realloc(p, size) : nullptr; }
void MemFree(void *p) { free(p); }
int MemDumpAlloc() { return 0; }
int MemHeapErrorCheck() { return 0; }
int MemUpdateHeapTime() { return 0; }
int MemTerminate() { return 0; }
std::uint64_t MemGetTotalAllocSize() { return 0; }
int MemGetTotalAllocNum() { return 0; }
void MemSetLogSettings(const MemLogSettings *) {}
