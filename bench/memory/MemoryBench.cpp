// Speed of the tracked allocation layer beside the process heap and the C runtime on the same
// sequence, its cost with many live blocks against few, and its bytes per small block.
#include "OvHeap.h"
#include "OvMemory.h"
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The allocators are all called through the same pair of pointers, so each pays for the same
// indirect call and the figures stay comparable.
struct Allocator
{
    const char *Name;
    void *(*Alloc)(std::size_t size);
    void (*Free)(void *p);
};

void *Tracked_Alloc(std::size_t size) { return OV_ALLOC(size); }
void Tracked_Free(void *p) { OV_FREE(p); }
void *Process_Alloc(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void Process_Free(void *p) { HeapFree(GetProcessHeap(), 0, p); }
void *Runtime_Alloc(std::size_t size) { return std::malloc(size); }
void Runtime_Free(void *p) { std::free(p); }

// The order matters: main divides the time of entry 0 by that of entry 1, and runs the
// constant-time test on these two alone.
const Allocator kAllocators[] = {
    {"MemAlloc/MemFree", Tracked_Alloc, Tracked_Free},
    {"HeapAlloc/HeapFree", Process_Alloc, Process_Free},
    {"malloc/free", Runtime_Alloc, Runtime_Free},
};

// Sizes from 16 B to 64 KiB, evenly spread over the powers of two (small blocks dominate, as
// in a program's real traffic).
std::vector<std::size_t> MakeSizes(std::size_t count)
{
    std::vector<std::size_t> sizes(count);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i)
    {
        state = state * 1664525u + 1013904223u;
        int bits = 4 + static_cast<int>((state >> 8) % 13); // 16 .. 65536
        std::size_t low = static_cast<std::size_t>(1) << bits;
        // A power of two plus a remainder below it: bits = 5 gives 32..63. state >> 20 is at most
        // 4095, so from 8 KiB up the sizes stay within 4 KiB of the power.
        sizes[i] = low + (state >> 20) % low;
        // bits = 16 already starts at 65536, so the remainder would carry it past the upper limit.
        if (sizes[i] > 65536)
            sizes[i] = 65536;
    }
    return sizes;
}

// Each step frees the oldest of `live` blocks and allocates the next size in its place.
double RingNanoseconds(const Allocator &allocator, const std::vector<std::size_t> &sizes, std::size_t live)
{
    // sizes must hold more than live entries: the first live of them fill the ring untimed, and
    // the average divides by the number left.
    std::vector<void *> ring(live);
    for (std::size_t i = 0; i < live; ++i)
        ring[i] = allocator.Alloc(sizes[i]);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (std::size_t i = live; i < sizes.size(); ++i)
    {
        // Slots are reused in turn, so this one holds the block made live steps earlier: with 1000
        // live, step 2500 frees the block of step 1500.
        void *&slot = ring[i % live];
        allocator.Free(slot);
        slot = allocator.Alloc(sizes[i]);
        // The write brings the first touch of the block's memory into the measured time.
        static_cast<unsigned char *>(slot)[0] = 1;
    }
    QueryPerformanceCounter(&end);
    for (void *p : ring)
        allocator.Free(p);
    return Seconds(start, end) * 1e9 / static_cast<double>(sizes.size() - live);
}

// An allocate/free pair on a heap holding `live` 64-byte blocks with every fourth freed.
double PairNanoseconds(const Allocator &allocator, std::size_t live, const std::vector<std::size_t> &sizes)
{
    std::vector<void *> blocks(live);
    for (std::size_t i = 0; i < live; ++i)
        blocks[i] = allocator.Alloc(64);
    // This leaves holes between live blocks: of 1000, 750 stay live. The null marks keep the
    // clean-up from freeing a block twice.
    for (std::size_t i = 0; i < live; i += 4)
    {
        allocator.Free(blocks[i]);
        blocks[i] = nullptr;
    }
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    // Each block is freed before the next request, so the number of live blocks is the same at the
    // start of each pair.
    for (std::size_t size : sizes)
    {
        void *p = allocator.Alloc(size);
        static_cast<unsigned char *>(p)[0] = 1;
        allocator.Free(p);
    }
    QueryPerformanceCounter(&end);
    for (void *p : blocks)
        if (p)
            allocator.Free(p);
    return Seconds(start, end) * 1e9 / static_cast<double>(sizes.size());
}

} // namespace

int main()
{
    std::vector<std::size_t> sizes = MakeSizes(2000000);
    std::printf("Allocate/free pairs, sizes 16 B..64 KiB, 1000 live blocks (ns per pair):\n");
    double ns[3];
    for (int i = 0; i < 3; ++i)
    {
        ns[i] = RingNanoseconds(kAllocators[i], sizes, 1000);
        std::printf("  %-20s %8.1f\n", kAllocators[i].Name, ns[i]);
    }
    std::printf("  MemAlloc / HeapAlloc: %.2f (target: at most 1.00)\n\n", ns[0] / ns[1]);

    std::vector<std::size_t> pairSizes(sizes.begin(), sizes.begin() + 1000000);
    // Folds the sizes into 16..4095: 65536 % 4080 is 256, so 65536 becomes 272.
    for (std::size_t &size : pairSizes)
        size = 16 + size % 4080;
    std::printf("Constant time: allocate/free pair, sizes 16 B..4 KiB (ns per pair):\n");
    for (int i = 0; i < 2; ++i)
    {
        const Allocator &allocator = kAllocators[i];
        // Both calls use the same sizes and differ in the number of live blocks, so a ratio near 1
        // means the cost does not grow with it.
        double few = PairNanoseconds(allocator, 1000, pairSizes);
        double many = PairNanoseconds(allocator, 1000000, pairSizes);
        std::printf("  %-20s 1,000 live: %7.1f   1,000,000 live: %7.1f   ratio %.2f%s\n", allocator.Name, few, many,
                    many / few, i == 0 ? " (target: at most 1.30)" : "");
    }

    // The vector is built before the first reading of the heap's use, so its own storage stays out
    // of the difference.
    std::vector<void *> blocks(100000);
    std::uint64_t usedBefore = MemGetHeap(0)->TotalUseSize;
    for (void *&p : blocks)
        p = OV_ALLOC(64);
    std::uint64_t used = MemGetHeap(0)->TotalUseSize - usedBefore;
    std::printf("\nHeap bytes per live block for 64-byte requests: %.1f (request 64)\n",
                static_cast<double>(used) / static_cast<double>(blocks.size()));
    for (void *p : blocks)
        OV_FREE(p);
    // The tracked layer is shut down last, once the blocks taken from it have been freed.
    MemTerminate();
    return 0;
}
