// The heap: tagged blocks carved out of large regions, placed by two-level segregated fit
// (TLSF) or by a first-fit list, with guards and a full consistency check. The tracked
// allocation layer (OvMemory.cpp) owns the library's heaps; tests drive a heap directly.
#pragma once

#include "OvCompiler.h"
#include "OvThread.h"

struct Heap;
struct HeapMemInfo;

#define MEMTAG_MAGIC 0x4D454D4Fu // the bytes "OMEM" in memory order

// MemTag.Flags
#define MEMTAG_FLAG_LINE_HIGH 0x03 // bits 16-17 of the source line
#define MEMTAG_FLAG_USE 0x04       // the block is handed out
#define MEMTAG_FLAG_NEXT 0x08      // another tag follows in the same region
#define MEMTAG_FLAG_PREV 0x10      // another tag precedes in the same region
#define MEMTAG_FLAG_NODUMP 0x20    // never listed by dumps

// One per block, free or used. In tag-in-region mode it sits in front of its block.
struct MemTag
{
    std::uint32_t MagicID;
    char FileName[18];
    std::uint8_t Flags;
    std::uint8_t FLI;
    std::uint8_t SLI;
    std::uint8_t IDHigh;
    std::uint16_t IDLow;
    std::uint16_t Time;
    std::uint16_t Line;
    std::uint64_t Size;
    std::uint8_t *AllocAddress;
    std::uint8_t *UserAddress;
    std::uint64_t UserSize;
    MemTag *Prev, *Next;         // the heap's tag chain
    MemTag *ListPrev, *ListNext; // used list, a TLSF class list, the simple list or the spare list
    Heap *OwnerHeap;
    HeapMemInfo *UseHeapMem;
};

// The record the memory callbacks fill for a region they obtain; the heap keeps it opaque.
struct HeapPlatformMemory
{
    void *Address;
    std::uint64_t Size;
    std::uint64_t Reserved[2];
};

#define HEAPMEM_FLAG_AUTO 0x01 // obtained through the memory callbacks

// One per region. In tag-in-region mode it sits at the region's first 16-byte boundary.
struct HeapMemInfo
{
    std::uint8_t *Address;
    std::uint64_t Size;
    std::uint8_t *AlignedAddress;
    std::uint64_t AlignedSize;
    std::uint8_t *UseAddress;
    std::uint64_t UseSize;
    std::uint64_t UseMemTagCount;
    MemTag *FirstTag;
    HeapMemInfo *Prev, *Next;
    std::uint32_t Flags;
    HeapPlatformMemory PlatformMemory;
};

static_assert(sizeof(MemTag) == 112, "the block layout counts on a 112-byte tag");
static_assert(sizeof(HeapMemInfo) == 120, "the region layout counts on a 120-byte region record");

typedef int (*HeapAllocCallback)(std::uint32_t userData, HeapPlatformMemory *memory, std::uint64_t size);
typedef void *(*HeapGetAddressCallback)(std::uint32_t userData, HeapPlatformMemory *memory);
typedef std::uint64_t (*HeapGetSizeCallback)(std::uint32_t userData, HeapPlatformMemory *memory);
typedef int (*HeapFreeCallback)(std::uint32_t userData, HeapPlatformMemory *memory);

enum
{
    HEAP_ALLOCTYPE_SIMPLE = 0, // first fit over one free list
    HEAP_ALLOCTYPE_TLSF = 1,   // two-level segregated fit
};

#define HEAP_TLSF_FLI_NUM 64
#define HEAP_TLSF_SLI_NUM 32

struct Heap
{
    std::int32_t AutoAlloc;
    std::uint64_t AutoAllocUnitSize;
    std::uint32_t CallbackUserData;
    HeapAllocCallback AllocCallback;
    HeapGetAddressCallback GetAddressCallback;
    HeapGetSizeCallback GetSizeCallback;
    HeapFreeCallback FreeCallback;
    std::int32_t AllocType;
    std::uint64_t Aligned;
    std::uint32_t IDCounter;
    std::uint16_t Time;
    std::int32_t UseSeparateInfo;
    int SepTagArrayLength, SepTagArrayUseNum;
    MemTag *SepTagArray;
    MemTag *SepTagSpareFirst;
    int SepHeapMemArrayLength, SepHeapMemArrayUseNum;
    HeapMemInfo *SepHeapMemArray;
    HeapMemInfo *SepHeapMemSpareFirst;
    HeapMemInfo *HeapMemList;
    int FreeTagNum;
    std::uint64_t TotalFreeSize;
    MemTag *FirstTag, *LastTag;
    int UseTagNum;
    std::uint64_t TotalUseSize;
    MemTag *UseTagFirst, *UseTagLast;
    LockRecord Lock;
    std::uint64_t FLIBitmap;
    std::uint32_t SLIBitmap[HEAP_TLSF_FLI_NUM];
    MemTag *FreeTagList[HEAP_TLSF_FLI_NUM][HEAP_TLSF_SLI_NUM];
    MemTag *SimpleFreeFirst, *SimpleFreeLast;
    int Initialized; // 1 between InitializeHeap and ReleaseHeap (the lock exists)
    int Reporting;   // a message of this heap is being logged (the log allocates in turn)
};

// Requests above this many bytes, or alignments above HEAP_ALIGN_LIMIT, are refused: no
// region could hold them, and the size arithmetic must never wrap.
#define HEAP_SIZE_LIMIT (static_cast<std::uint64_t>(1) << 62)
#define HEAP_ALIGN_LIMIT (static_cast<std::uint64_t>(1) << 30)

int InitializeHeap(Heap *heap, int allocType, std::uint64_t aligned, int autoAlloc, std::uint64_t autoAllocUnitSize,
                   std::uint32_t callbackUserData, HeapAllocCallback allocCallback,
                   HeapGetAddressCallback getAddressCallback, HeapGetSizeCallback getSizeCallback,
                   HeapFreeCallback freeCallback, void *memoryAddress, std::uint64_t memorySize,
                   int useSeparateInfo, int sepTagArrayLength, MemTag *sepTagArray,
                   int sepHeapMemArrayLength, HeapMemInfo *sepHeapMemArray);
// A null address asks the callbacks for a region of at least `size` bytes.
int AddHeapMemory(Heap *heap, void *address, std::uint64_t size);
int SubHeapMemory(Heap *heap, void *address);
// The block is the user address in tag-in-region mode and the MemTag in separate-info mode.
void *AllocMemory(Heap *heap, std::uint64_t size, std::uint64_t align, int fromTop, const char *file, int line, int noDump);
// isTag: the block is a MemTag rather than a user address (the same for the next three).
int FreeMemory(void *block, int isTag);
void *ReallocMemory(void *block, int isTag, std::uint64_t size, std::uint64_t align, const char *file, int line);
std::uint64_t GetAllocSize(void *block, int isTag);
int PrintMemTag(void *block, int isTag);
int DumpHeap(Heap *heap);
int HeapErrorCheck(Heap *heap);
int SetHeapTime(Heap *heap, int time);
int ReleaseHeap(Heap *heap);

// The MemTag of a block (a user address, or the tag itself when isTag); null when the stored
// distance cannot lead to a tag. Reads only, no checks of the tag.
MemTag *Heap_GetTag(void *block, int isTag);
// Bits 0-23 of a tag's ID and bits 0-17 of its line.
inline std::uint32_t MemTag_GetID(const MemTag *tag) { return (static_cast<std::uint32_t>(tag->IDHigh) << 16) | tag->IDLow; }
inline int MemTag_GetLine(const MemTag *tag) { return ((tag->Flags & MEMTAG_FLAG_LINE_HIGH) << 16) | tag->Line; }
// 1 once a heap has begun its fatal stop: the allocation layer then serves the log from a
// reserve of its own, since the damaged heap must not be touched again.
int Heap_IsStopping();
