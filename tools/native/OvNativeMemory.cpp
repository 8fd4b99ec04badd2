// The tracked-allocation calls of OvMemory.h over the C library's malloc, for programs that
// must not carry the library heap: ovarc, and the fuzz targets, where the sanitizer has to see
// the end of every block a parser fills. Source tags are dropped; the totals are kept in a
// 16-byte prefix. The natural alignment (16) is the only one served.
#include "OvMemory.h"
#include "OvNativeMemory.h"
#include <atomic>
#include <cstdlib>
#include <cstring>

static struct
{
    std::atomic<std::int64_t> Bytes;
    std::atomic<int> Blocks;
    std::atomic<std::uint64_t> Limit;
} NativeMemory;

void NativeMemory_SetLimit(std::uint64_t bytes) { NativeMemory.Limit = bytes; }

static const std::uint64_t NATIVE_PREFIX = 16;

static void *NativeMemory_Place(void *raw, std::uint64_t size)
{
    if (!raw) return nullptr;
    *static_cast<std::uint64_t *>(raw) = size;
    NativeMemory.Bytes += static_cast<std::int64_t>(size);
    ++NativeMemory.Blocks;
    return static_cast<unsigned char *>(raw) + NATIVE_PREFIX;
}

static std::uint64_t NativeMemory_Size(void *ptr) { return *reinterpret_cast<std::uint64_t *>(static_cast<unsigned char *>(ptr) - NATIVE_PREFIX); }

void *MemAllocBase(std::uint64_t size, std::uint64_t align, const char *, int, int)
{
    // Far beyond any real request (or the limit set), and an alignment malloc does not promise:
    // refused.
    const std::uint64_t limit = NativeMemory.Limit.load();
    if (size > (std::uint64_t(1) << 40) || (limit && size > limit) || align > NATIVE_PREFIX) return nullptr;
    return NativeMemory_Place(std::malloc(static_cast<std::size_t>(size + NATIVE_PREFIX)), size);
}

void *MemAlloc(std::uint64_t size, const char *file, int line) { return MemAllocBase(size, 16, file, line, 0); }

void *MemCalloc(std::uint64_t size, const char *file, int line)
{
    void *block = MemAlloc(size, file, line);
    if (block) std::memset(block, 0, static_cast<std::size_t>(size));
    return block;
}

void MemFree(void *ptr)
{
    if (!ptr) return;
    NativeMemory.Bytes -= static_cast<std::int64_t>(NativeMemory_Size(ptr));
    --NativeMemory.Blocks;
    std::free(static_cast<unsigned char *>(ptr) - NATIVE_PREFIX);
}

void *MemReallocBase(void *ptr, std::uint64_t size, std::uint64_t align, const char *file, int line)
{
    if (!ptr) return MemAllocBase(size, align, file, line, 0);
    void *block = MemAllocBase(size, align, file, line, 0);
    if (!block) return nullptr; // the old block stays valid, as with the library heap
    const std::uint64_t old = NativeMemory_Size(ptr);
    std::memcpy(block, ptr, static_cast<std::size_t>(old < size ? old : size));
    MemFree(ptr);
    return block;
}

void *MemRealloc(void *ptr, std::uint64_t size, const char *file, int line) { return MemReallocBase(ptr, size, 16, file, line); }

int MemDumpAlloc() { return 0; }
int MemHeapErrorCheck() { return 0; }
int MemUpdateHeapTime() { return 0; }
int MemTerminate() { return 0; }
std::uint64_t MemGetTotalAllocSize() { return static_cast<std::uint64_t>(NativeMemory.Bytes.load()); }
int MemGetTotalAllocNum() { return NativeMemory.Blocks.load(); }
void MemSetLogSettings(const MemLogSettings *) {}
Heap *MemGetHeap(int) { return nullptr; }
