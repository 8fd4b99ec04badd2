// A million random allocations, reallocations and frees over both policies and both tag
// modes, with the consistency check passing throughout and every block's bytes intact.
#include "HeapTestSupport.h"
#include <gtest/gtest.h>
#include <cstring>

namespace
{

// Runs a seeded random sequence of allocations, reallocations and frees over a table of slots that
// record each block's size and pattern seed. A step picks one slot: an empty one is allocated and
// filled, a live one is either checked and freed, or reallocated, checked for its kept bytes and
// filled anew. At intervals all live slots are compared, which also catches damage to blocks the
// recent steps did not touch. At the end the slots are emptied and the heap must be back to its
// given region.
struct Rng
{
    // Must not start at 0: the shifts and exclusive-ors would then yield 0 for ever.
    std::uint64_t State;
    std::uint32_t Next()
    {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return static_cast<std::uint32_t>(State >> 16);
    }
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

struct Slot
{
    void *Block;
    std::uint64_t Size;
    std::uint8_t Seed;
};

// The pattern goes by 8-byte words (tail bytes from the last word), so that a block moved
// by the wrong offset or a stray write shows, at a cost the million operations can afford.
std::uint64_t PatternWord(std::uint8_t seed, std::uint64_t k) { return (k + 1) * 0x9E3779B97F4A7C15ull ^ (seed * 0x0101010101010101ull); }

// A size of 20 writes words 0 and 1 whole and the first 4 bytes of word 2. memcpy lets the tail be
// any length from 0 to 7.
void FillSlot(const Heap &heap, Slot &slot)
{
    std::uint8_t *p = UserOf(heap, slot.Block);
    std::uint64_t words = slot.Size / 8;
    for (std::uint64_t k = 0; k < words; ++k)
    {
        std::uint64_t w = PatternWord(slot.Seed, k);
        std::memcpy(p + k * 8, &w, 8);
    }
    std::uint64_t w = PatternWord(slot.Seed, words);
    std::memcpy(p + words * 8, &w, slot.Size % 8);
}

// Whether the first n bytes still hold the slot's pattern.
bool Intact(const Heap &heap, const Slot &slot, std::uint64_t n)
{
    const std::uint8_t *p = UserOf(heap, slot.Block);
    std::uint64_t words = n / 8;
    for (std::uint64_t k = 0; k < words; ++k)
    {
        std::uint64_t w;
        std::memcpy(&w, p + k * 8, 8);
        if (w != PatternWord(slot.Seed, k))
            return false;
    }
    // An n that cuts a word still compares: with 20 bytes filled and n of 13, word 0 is compared
    // whole, then the first 5 bytes of word 1.
    std::uint64_t w = PatternWord(slot.Seed, words);
    return std::memcmp(p + words * 8, &w, n % 8) == 0;
}

// About 60 sizes in 100 are at most 256, 38 at most 4096 and 2 at most 70000. The result is at
// least 1, because a reallocation to 0 returns null and would fail the test.
std::uint64_t RandomSize(Rng &rng)
{
    std::uint32_t kind = rng.Below(100);
    if (kind < 60)
        return 1 + rng.Below(256);
    if (kind < 98)
        return 1 + rng.Below(4096);
    return 1 + rng.Below(70000);
}

std::uint64_t RandomAlign(Rng &rng)
{
    static const std::uint64_t aligns[] = {0, 0, 0, 0, 16, 32, 64, 256};
    return aligns[rng.Below(8)];
}

} // namespace

TEST(Heap, RandomOperationsKeepEveryInvariantAndEveryByte)
{
    const int operationsPerSetup = 250000;
    const int slotCount = 600;
    const int checkEvery = 5000;
    alignas(16) static unsigned char given[256 * 1024];

    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, 0x100000, 5, nullptr, 0, 8192);
        ASSERT_TRUE(heap);
        // One region given by the owner beside the ones obtained on demand.
        ASSERT_EQ(0, AddHeapMemory(&heap->H, given + 8, sizeof given - 8));
        Heap &h = heap->H;
        // The seed varies with the set-up but is fixed from run to run, so a rerun draws the same
        // numbers.
        Rng rng = {0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(setup.AllocType * 2 + setup.Separate)};
        std::vector<Slot> slots(slotCount, Slot{nullptr, 0, 0});
        int live = 0;

        for (int op = 0; op < operationsPerSetup; ++op)
        {
            Slot &slot = slots[rng.Below(slotCount)];
            if (!slot.Block)
            {
                std::uint64_t size = RandomSize(rng);
                std::uint64_t align = RandomAlign(rng);
                slot.Block = AllocMemory(&h, size, align, setup.AllocType == HEAP_ALLOCTYPE_SIMPLE ? rng.Below(2) : 0,
                                         "HeapStressTest.cpp", op & 0x3FFFF, 0);
                ASSERT_NE(nullptr, slot.Block) << "op " << op;
                // 0 means no alignment was asked for, and the modulo below would divide by it.
                if (align)
                {
                    ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(UserOf(h, slot.Block)) % align);
                }
                slot.Size = size;
                slot.Seed = static_cast<std::uint8_t>(rng.Next());
                FillSlot(h, slot);
                ++live;
            }
            else if (rng.Below(2))
            {
                ASSERT_TRUE(Intact(h, slot, slot.Size)) << "op " << op;
                ASSERT_EQ(slot.Size, GetAllocSize(slot.Block, setup.Separate));
                FreeBlock(h, slot.Block);
                slot.Block = nullptr;
                --live;
            }
            else
            {
                std::uint64_t size = RandomSize(rng);
                void *block = ReallocMemory(slot.Block, setup.Separate, size, RandomAlign(rng), "HeapStressTest.cpp", op & 0xFFFF);
                ASSERT_NE(nullptr, block) << "op " << op;
                slot.Block = block;
                // Worked out and checked before Size and Seed change, since the surviving bytes
                // carry the old seed. Going from 300 to 100 or from 100 to 300 keeps 100 bytes.
                std::uint64_t kept = size < slot.Size ? size : slot.Size;
                ASSERT_TRUE(Intact(h, slot, kept)) << "op " << op;
                slot.Size = size;
                slot.Seed = static_cast<std::uint8_t>(rng.Next());
                FillSlot(h, slot);
            }

            if (op % checkEvery == 0)
            {
                HeapErrorCheck(&h);
                ASSERT_EQ(live, h.UseTagNum);
                for (const Slot &s : slots)
                {
                    if (s.Block)
                    {
                        ASSERT_TRUE(Intact(h, s, s.Size)) << "op " << op;
                    }
                }
            }
        }

        for (Slot &slot : slots)
            if (slot.Block)
            {
                ASSERT_TRUE(Intact(h, slot, slot.Size));
                FreeBlock(h, slot.Block);
            }
        HeapErrorCheck(&h);
        EXPECT_EQ(0, h.UseTagNum);
        EXPECT_EQ(0u, h.TotalUseSize);
        // Only the given region is left, as one free block.
        EXPECT_EQ(1, h.FreeTagNum);
        // Compared while the heap is still alive, so the on-demand regions must have been given
        // back by the frees and not by ReleaseHeap. The next line makes sure there were some.
        EXPECT_EQ(TestSource(5).Obtained, TestSource(5).Released);
        EXPECT_GT(TestSource(5).Obtained, 0);
    }
}
