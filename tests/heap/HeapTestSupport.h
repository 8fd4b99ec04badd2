// Helpers of the heap tests: region sources that count and refuse, a heap in each of the four
// set-ups (two policies, two tag modes), and access to a block's tag and user bytes.
#pragma once

#include "OvHeap.h"
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// Regions from the C runtime, counted; requests above RefuseAbove fail (0 refuses nothing,
// 1 refuses everything).
struct TestRegionSource
{
    std::uint64_t RefuseAbove = 0;
    int Obtained = 0;
    int Released = 0;
    std::vector<std::uint64_t> Requests;
};

inline TestRegionSource &TestSource(std::uint32_t index)
{
    static TestRegionSource sources[8];
    return sources[index];
}

inline int TestSource_Obtain(std::uint32_t user, HeapPlatformMemory *memory, std::uint64_t size)
{
    TestRegionSource &source = TestSource(user);
    source.Requests.push_back(size);
    if (source.RefuseAbove && size > source.RefuseAbove)
        return -1;
    // One byte more, offset by one: the heap must align a region it is handed itself.
    unsigned char *p = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(size) + 1));
    if (!p)
        return -1;
    memory->Address = p + 1;
    memory->Size = size;
    memory->Reserved[0] = reinterpret_cast<std::uintptr_t>(p);
    source.Obtained++;
    return 0;
}
inline void *TestSource_Address(std::uint32_t, HeapPlatformMemory *memory) { return memory->Address; }
inline std::uint64_t TestSource_Size(std::uint32_t, HeapPlatformMemory *memory) { return memory->Size; }
inline int TestSource_Release(std::uint32_t user, HeapPlatformMemory *memory)
{
    TestSource(user).Released++;
    std::free(reinterpret_cast<void *>(static_cast<std::uintptr_t>(memory->Reserved[0])));
    return 0;
}

struct HeapSetup
{
    const char *Name;
    int AllocType;
    int Separate;
};
static const HeapSetup kHeapSetups[] = {
    {"Tlsf", HEAP_ALLOCTYPE_TLSF, 0},
    {"TlsfSeparate", HEAP_ALLOCTYPE_TLSF, 1},
    {"Simple", HEAP_ALLOCTYPE_SIMPLE, 0},
    {"SimpleSeparate", HEAP_ALLOCTYPE_SIMPLE, 1},
};

// A heap with its separate-info arrays, released when it goes.
struct TestHeap
{
    Heap H;
    std::vector<MemTag> Tags;
    std::vector<HeapMemInfo> Infos;
    ~TestHeap() { ReleaseHeap(&H); }
};

// autoUnit 0: no on-demand regions. `source` picks the TestRegionSource (reset here).
inline std::unique_ptr<TestHeap> MakeTestHeap(const HeapSetup &setup, std::uint64_t autoUnit, std::uint32_t source = 0,
                                              void *memory = nullptr, std::uint64_t memorySize = 0, int tagCount = 4096)
{
    std::unique_ptr<TestHeap> heap(new TestHeap());
    TestSource(source) = TestRegionSource();
    if (setup.Separate)
    {
        heap->Tags.resize(static_cast<std::size_t>(tagCount));
        heap->Infos.resize(64);
    }
    int result = InitializeHeap(&heap->H, setup.AllocType, 16, autoUnit ? 1 : 0, autoUnit, source, TestSource_Obtain,
                                TestSource_Address, TestSource_Size, TestSource_Release, memory, memorySize,
                                setup.Separate, static_cast<int>(heap->Tags.size()), heap->Tags.data(),
                                static_cast<int>(heap->Infos.size()), heap->Infos.data());
    if (result < 0)
        return nullptr;
    return heap;
}

inline MemTag *TagOf(const Heap &heap, void *block) { return Heap_GetTag(block, heap.UseSeparateInfo); }
inline std::uint8_t *UserOf(const Heap &heap, void *block)
{
    return heap.UseSeparateInfo ? static_cast<MemTag *>(block)->UserAddress : static_cast<std::uint8_t *>(block);
}
inline int FreeBlock(const Heap &heap, void *block) { return FreeMemory(block, heap.UseSeparateInfo); }
inline void *ReallocBlock(const Heap &heap, void *block, std::uint64_t size, std::uint64_t align = 0)
{
    return ReallocMemory(block, heap.UseSeparateInfo, size, align, "HeapTest.cpp", 1);
}
inline void *AllocBlock(Heap &heap, std::uint64_t size, std::uint64_t align = 0, int fromTop = 0)
{
    return AllocMemory(&heap, size, align, fromTop, "HeapTest.cpp", 1, 0);
}
