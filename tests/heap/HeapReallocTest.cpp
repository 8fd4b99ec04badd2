// Reallocation: same size, in place (growing and shrinking), by moving, and its refusals.
#include "HeapTestSupport.h"
#include <gtest/gtest.h>
#include <cstring>

// Drives ReallocMemory on real heaps and checks what becomes of a block's address, bytes, tag and
// the heap's counters. A fresh heap is built for one set-up at a time and released as the pass
// ends, so no pass inherits blocks. Where contents matter, a seeded pattern is written first and
// the part that must survive is compared afterwards. With separate tags a block pointer is the tag
// itself, so equal pointers there mean the same tag, and bytes are reached through UserOf.
static const std::uint64_t MiB = 0x100000;

// Byte i gets seed + 7 * i cut to 8 bits: seed 1 gives 1, 8, 15, and byte 37 wraps from 260 to 4.
// The pattern repeats after 256 bytes, so a shift by less than that shows.
static void Fill(std::uint8_t *p, std::uint64_t n, std::uint8_t seed)
{
    for (std::uint64_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(seed + i * 7);
}

static bool Holds(const std::uint8_t *p, std::uint64_t n, std::uint8_t seed)
{
    for (std::uint64_t i = 0; i < n; ++i)
        if (p[i] != static_cast<std::uint8_t>(seed + i * 7))
            return false;
    return true;
}

TEST(Heap, ReallocToTheSameSizeKeepsTheBlockWithAFreshStamp)
{
    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, MiB, 0);
        void *block = AllocMemory(&heap->H, 100, 0, 0, "First.cpp", 10, 1);
        MemTag *tag = TagOf(heap->H, block);
        std::uint32_t id = MemTag_GetID(tag);
        void *again = ReallocMemory(block, setup.Separate, 100, 0, "Second.cpp", 20);
        EXPECT_EQ(block, again);
        EXPECT_NE(id, MemTag_GetID(tag));
        EXPECT_STREQ("Second.cpp", tag->FileName);
        EXPECT_EQ(20, MemTag_GetLine(tag));
        EXPECT_EQ(0, tag->Flags & MEMTAG_FLAG_NODUMP);
        HeapErrorCheck(&heap->H);
        FreeBlock(heap->H, again);
    }
}

TEST(Heap, ReallocGrowsIntoFreeNeighbour)
{
    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, MiB, 0);
        void *a = AllocBlock(heap->H, 100);
        void *b = AllocBlock(heap->H, 1000);
        // c is still live when a grows, but a's own 100 bytes and the 1000 freed from b are enough
        // for 900.
        void *c = AllocBlock(heap->H, 100);
        Fill(UserOf(heap->H, a), 100, 1);
        FreeBlock(heap->H, b);
        void *grown = ReallocBlock(heap->H, a, 900);
        EXPECT_EQ(a, grown);
        EXPECT_EQ(900u, GetAllocSize(grown, setup.Separate));
        EXPECT_TRUE(Holds(UserOf(heap->H, grown), 100, 1));
        EXPECT_EQ(2, heap->H.UseTagNum);
        HeapErrorCheck(&heap->H);
        FreeBlock(heap->H, grown);
        FreeBlock(heap->H, c);
    }
}

TEST(Heap, ReallocShrinksInPlaceAndFreesTheRest)
{
    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, MiB, 0);
        void *a = AllocBlock(heap->H, 4000);
        void *b = AllocBlock(heap->H, 100);
        Fill(UserOf(heap->H, a), 4000, 2);
        void *shrunk = ReallocBlock(heap->H, a, 100);
        EXPECT_EQ(a, shrunk);
        EXPECT_TRUE(Holds(UserOf(heap->H, shrunk), 100, 2));
        MemTag *tag = TagOf(heap->H, shrunk);
        // Next may be followed only when this flag is set, hence the fatal assertion ahead of the
        // two checks that use it.
        ASSERT_TRUE(tag->Flags & MEMTAG_FLAG_NEXT);
        EXPECT_FALSE(tag->Next->Flags & MEMTAG_FLAG_USE);
        // Cutting 4000 to 100 frees 3900 bytes; the bound of 3800 leaves up to 100 for a tag kept
        // inside the region and for rounding.
        EXPECT_GE(tag->Next->Size, 3800u);
        HeapErrorCheck(&heap->H);
        FreeBlock(heap->H, shrunk);
        FreeBlock(heap->H, b);
    }
}

TEST(Heap, ReallocMovesWhenThereIsNoRoom)
{
    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, MiB, 0);
        void *a = AllocBlock(heap->H, 100);
        void *b = AllocBlock(heap->H, 100);
        Fill(UserOf(heap->H, a), 100, 3);
        MemTag *oldTag = TagOf(heap->H, a);
        void *moved = ReallocBlock(heap->H, a, 5000);
        ASSERT_NE(nullptr, moved);
        EXPECT_NE(a, moved);
        EXPECT_TRUE(Holds(UserOf(heap->H, moved), 100, 3));
        EXPECT_FALSE(oldTag->Flags & MEMTAG_FLAG_USE);
        // Still a's successor and b: the reallocation frees the old block itself, so the test must
        // not free a again.
        EXPECT_EQ(2, heap->H.UseTagNum);
        HeapErrorCheck(&heap->H);
        FreeBlock(heap->H, moved);
        FreeBlock(heap->H, b);
    }
}

TEST(Heap, ReallocToZeroOrToAnotherAlignmentKeepsTheOldBlockValid)
{
    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, MiB, 0);
        void *a = AllocBlock(heap->H, 100);
        Fill(UserOf(heap->H, a), 100, 4);
        // A size of 0 returns null without freeing, so a is still owned here and can be
        // reallocated below.
        EXPECT_EQ(nullptr, ReallocBlock(heap->H, a, 0));
        EXPECT_EQ(100u, GetAllocSize(a, setup.Separate));
        EXPECT_TRUE(Holds(UserOf(heap->H, a), 100, 4));

        // Room enough in place, but the address does not honour 4096: the block moves.
        void *aligned = ReallocBlock(heap->H, a, 50, 4096);
        ASSERT_NE(nullptr, aligned);
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(UserOf(heap->H, aligned)) % 4096);
        EXPECT_TRUE(Holds(UserOf(heap->H, aligned), 50, 4));
        HeapErrorCheck(&heap->H);
        FreeBlock(heap->H, aligned);
    }
}

TEST(Heap, SeparateReallocWithoutSpareTagsFailsAndKeepsTheBlock)
{
    // Four tags: the region's, then a, b and c each split one off; none is spare afterwards.
    for (int setup : {1, 3})
    {
        SCOPED_TRACE(kHeapSetups[setup].Name);
        // Static, so both passes use the same memory; the first heap is released before the second
        // is built over it.
        alignas(16) static unsigned char region[65536];
        auto heap = MakeTestHeap(kHeapSetups[setup], 0, 0, region, sizeof region, 4);
        void *a = AllocBlock(heap->H, 100);
        void *b = AllocBlock(heap->H, 1000);
        void *c = AllocBlock(heap->H, 100);
        ASSERT_TRUE(a && b && c);
        ASSERT_EQ(4, heap->H.SepTagArrayUseNum);
        Fill(UserOf(heap->H, b), 1000, 5);
        // Shrinking from 1000 to 200 would leave a free rest that needs a tag of its own. With
        // none to spare the call must fail before it changes b.
        EXPECT_EQ(nullptr, ReallocBlock(heap->H, b, 200));
        EXPECT_TRUE(TagOf(heap->H, b)->Flags & MEMTAG_FLAG_USE);
        EXPECT_EQ(1000u, GetAllocSize(b, 1));
        EXPECT_TRUE(Holds(UserOf(heap->H, b), 1000, 5));
        HeapErrorCheck(&heap->H);
        FreeBlock(heap->H, a);
        FreeBlock(heap->H, b);
        FreeBlock(heap->H, c);
        HeapErrorCheck(&heap->H);
    }
}
